// The motion of the mixer's level meters.
#include "dialogs/mixer_meters.h"

#include <algorithm>
#include <cmath>

namespace velmox::dialogs {

namespace {

constexpr float kRest = 0.5f;  // closer than half a unit draws the same

float Ms(platform::TimePoint::duration d) {
  return std::chrono::duration<float, std::milli>(d).count();
}

}  // namespace

void MeterBallistics::Place(int meter, int level) {
  if (meter < 0 || meter >= kMeters) return;
  Meter& m = meters_[static_cast<std::size_t>(meter)];
  if (m.moving) --moving_;
  m = Meter{};
  m.shown = m.from = static_cast<float>(level);
  m.target = level;
}

bool MeterBallistics::SetTarget(int meter, int level, platform::TimePoint now) {
  if (meter < 0 || meter >= kMeters) return false;
  // Motion is counted from the last step; after a still spell it starts now.
  if (moving_ == 0) last_ = now;
  Meter& m = meters_[static_cast<std::size_t>(meter)];
  const float to = static_cast<float>(level);
  if (to < m.shown && !m.moving) {
    // A peak is held from the moment the level first drops below it.
    m.peak_at = now + kHold;
  } else if (to < m.shown && now > m.peak_at) {
    // Quieter still during a fall: the fall starts again from here.
    m.peak_at = now;
  }
  m.from = m.shown;
  m.target = level;
  // A louder level is shown at once.
  const bool moving = m.shown - to >= kRest;
  if (!moving) m.shown = m.from = to;
  if (moving != m.moving) moving_ += moving ? 1 : -1;
  m.moving = moving;
  return moving;
}

bool MeterBallistics::Step(platform::TimePoint now) {
  if (now <= last_) return moving_ > 0;
  last_ = now;
  if (moving_ == 0) return false;
  const float fall = static_cast<float>(kFall.count());
  for (Meter& m : meters_) {
    if (!m.moving || now <= m.peak_at) continue;
    // Ease-out: the meter covers most of its way early, then settles.
    const float x = std::min(Ms(now - m.peak_at) / fall, 1.0f);
    const float left = (1.0f - x) * (1.0f - x);
    const float target = static_cast<float>(m.target);
    m.shown = target + (m.from - target) * left;
    if (x >= 1.0f || m.shown - target < kRest) {
      m.shown = m.from = target;
      m.moving = false;
      --moving_;
    }
  }
  return moving_ > 0;
}

platform::Millis MeterBallistics::NextFrame(platform::TimePoint now) const {
  const float fall = static_cast<float>(kFall.count());
  float next = -1;
  for (const Meter& m : meters_) {
    if (!m.moving) continue;
    // When the shown value crosses the next half unit below what it shows
    // (or the rest threshold above the level).
    const float target = static_cast<float>(m.target);
    const float edge = std::max(std::round(m.shown) - kRest, target + kRest);
    const float span = m.from - target;
    const float left = span > 0 ? std::clamp((edge - target) / span, 0.0f, 1.0f) : 0.0f;
    const float x = 1.0f - std::sqrt(left);
    const float at = Ms(m.peak_at - now) + x * fall + 1.0f;
    if (next < 0 || at < next) next = at;
  }
  const auto wait = platform::Millis(static_cast<long long>(std::ceil(std::max(next, 0.0f))));
  return std::max(wait, kFrame);
}

int MeterBallistics::Shown(int meter) const {
  if (meter < 0 || meter >= kMeters) return 0;
  return static_cast<int>(std::lround(meters_[static_cast<std::size_t>(meter)].shown));
}

int MeterBallistics::Target(int meter) const {
  if (meter < 0 || meter >= kMeters) return 0;
  return meters_[static_cast<std::size_t>(meter)].target;
}

bool MeterBallistics::Moving() const {
  return moving_ > 0;
}

void MeterBallistics::Stop() {
  for (Meter& m : meters_) {
    m.shown = m.from = std::round(m.shown);
    m.target = static_cast<int>(m.shown);
    m.moving = false;
  }
  moving_ = 0;
}

}  // namespace velmox::dialogs
