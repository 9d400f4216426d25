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
  m = Meter{static_cast<float>(level), level, false, {}};
}

bool MeterBallistics::SetTarget(int meter, int level, platform::TimePoint now) {
  if (meter < 0 || meter >= kMeters) return false;
  // Motion is counted from the last step; after a still spell it starts now.
  if (moving_ == 0) last_ = now;
  Meter& m = meters_[static_cast<std::size_t>(meter)];
  const float to = static_cast<float>(level);
  // A peak is held from the moment the level first drops below it.
  if (to < m.shown && !m.moving) m.peak_at = now + kHold;
  m.target = level;
  // A louder level is shown at once.
  const bool moving = m.shown - to >= kRest;
  if (!moving) m.shown = to;
  if (moving != m.moving) moving_ += moving ? 1 : -1;
  m.moving = moving;
  return moving;
}

bool MeterBallistics::Step(platform::TimePoint now) {
  if (now <= last_) return moving_ > 0;
  const platform::TimePoint from = last_;
  last_ = now;
  if (moving_ == 0) return false;
  for (Meter& m : meters_) {
    if (!m.moving) continue;
    // Only falls move: a fall waits out the hold, then eases down.
    const float target = static_cast<float>(m.target);
    if (now <= m.peak_at) continue;
    const float dt = Ms(now - std::max(from, m.peak_at));
    m.shown += (target - m.shown) * (1.0f - std::exp(-dt / static_cast<float>(kDecay.count())));
    if (std::fabs(m.shown - target) < kRest) {
      m.shown = target;
      m.moving = false;
      --moving_;
    }
  }
  return moving_ > 0;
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
    m.shown = std::round(m.shown);
    m.target = static_cast<int>(m.shown);
    m.moving = false;
  }
  moving_ = 0;
}

}  // namespace velmox::dialogs
