// Frequency steps, delay conversions and texts, time texts, hex bytes,
// phase wrap and the vehicle Profile check.
#include "model/conversions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "model/channel_records.h"
#include "model/delay_resolution.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/unit_text.h"

namespace velmox::model {
namespace {

// Nearest integer, halves away from zero; non-finite values give 0.
long Nearest(double v) {
  return std::isfinite(v) ? std::lround(v) : 0;
}

template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The model's largest delay in a length unit (centimetres or inches).
float MaxDelayUnits(int unit) {
  const ModelConfig& m = CurrentModel();
  return unit == kDelayCm ? m.mMAX_DELAY_CM : m.mMAX_DELAY_INCH;
}

// A delay range the conversions can divide by (no range: no conversion).
bool HasDelayRange(int unit) {
  return CurrentModel().mMAX_DELAY_MS > 0.0f && MaxDelayUnits(unit) > 0.0f;
}

// Milliseconds to the unit and back, in float and in the order
// ms * units / mMAX_DELAY_MS and units * mMAX_DELAY_MS / max units, so a
// value snapped to whole units is the same float wherever it is computed.
float MsToUnits(int unit, float ms) {
  return ms * MaxDelayUnits(unit) / CurrentModel().mMAX_DELAY_MS;
}
float UnitsToMs(int unit, float units) {
  return units * CurrentModel().mMAX_DELAY_MS / MaxDelayUnits(unit);
}

// `v` held at 0 from below, a NaN too: no delay is negative. (Zero's sign is
// the texts' to drop: FixedText and the microseconds the delays show.)
float NonNegative(float v) {
  return v > 0.0f ? v : 0.0f;
}

bool IsLengthUnit(int unit) {
  return unit == kDelayCm || unit == kDelayInch;
}

// Milliseconds at the unit's resolution, the number as the delay triple
// carries it.
std::string MsText(float ms) {
  const ModelConfig& m = CurrentModel();
  const std::string digits = DelayMsDigits(ms);
  if (m.mENABLE_VERTICAL_SLIDER) return digits;
  return digits + (m.mOUT_CHANNEL_NUMBER >= 32 ? "ms" : " ms");
}

}  // namespace

int StepFrequencyLog(int freq, bool up) {
  const ModelConfig& m = CurrentModel();
  const int fmin = m.mEQ_FREQ_MIN;
  if (m.mENABLE_FREQ_ADJUST_SMALL) return up ? std::min(freq + 1, 20000) : std::max(freq - 1, fmin);
  const double lo = std::log10(static_cast<double>(std::max(fmin, 1)));
  const double span = std::log10(20000.0) - lo;
  // A frequency of 0 or less has no logarithm; it steps from the bottom.
  const double lf = freq > 0 ? std::log10(static_cast<double>(freq)) : lo;
  const long index = Nearest((lf - lo) * 200.0 / span);
  auto step = [&](long move) {
    const long i = std::clamp(index + move, 0L, 200L);
    return static_cast<int>(Nearest(std::pow(10.0, static_cast<double>(i) * span / 200.0 + lo)));
  };
  const int result = step(up ? 1 : -1);
  if (result != freq) return result;
  return step(up ? 2 : -2);
}

std::string FormatDelayText(int unit, float ms) {
  const ModelConfig& m = CurrentModel();
  ms = NonNegative(std::min(ms, m.mMAX_DELAY_MS));
  if (!IsLengthUnit(unit)) return MsText(ms);
  const double value = HasDelayRange(unit) ? MsToUnits(unit, ms) : 0.0;
  const bool vertical = m.mENABLE_VERTICAL_SLIDER;
  const bool fractional = m.mFLOAT_DELAY;
  if (vertical && fractional) return FixedText(value, unit == kDelayCm ? 2 : 3);
  if (fractional) return FixedText(value, 2) + (unit == kDelayCm ? " cm" : " in");
  if (vertical) return Format("%ld", Nearest(value));
  return Format(unit == kDelayCm ? "%ld cm" : "%ld in", Nearest(value));
}

float ConvertDelayUnit(int unit, float ms) {
  const ModelConfig& m = CurrentModel();
  ms = std::clamp(ms, 0.0f, std::max(m.mMAX_DELAY_MS, 0.0f));
  // Whatever the unit shown, the unit holds whole microseconds.
  if (!IsLengthUnit(unit) || !HasDelayRange(unit)) return DelayOnWire(ms);
  if (m.mFLOAT_DELAY && !m.mENABLE_VERTICAL_SLIDER)
    return DelayOnWire(UnitsToMs(unit, MsToUnits(unit, ms)));
  return DelayOnWire(UnitsToMs(unit, static_cast<float>(Nearest(MsToUnits(unit, ms)))));
}

float ClampFormatDelay(int unit, float value, std::string* text) {
  const ModelConfig& m = CurrentModel();
  value = NonNegative(value);
  if (!IsLengthUnit(unit)) {
    value = DelayOnWire(std::min(value, m.mMAX_DELAY_MS));
    if (text) *text = MsText(value);
    return value;
  }
  const float maxUnits = MaxDelayUnits(unit);
  const bool range = HasDelayRange(unit);
  if (!m.mFLOAT_DELAY || m.mENABLE_VERTICAL_SLIDER) {
    const long n = value > maxUnits ? Nearest(maxUnits) : Nearest(value);
    if (text) {
      if (m.mENABLE_VERTICAL_SLIDER) {
        *text = Format("%ld", n);
      } else {
        *text = Format(unit == kDelayCm ? "%ld cm" : "%ld in", n);
      }
    }
    return range ? DelayOnWire(UnitsToMs(unit, static_cast<float>(n))) : 0.0f;
  }
  if (text) *text = FixedText(value, 2) + (unit == kDelayCm ? " cm" : " in");
  return range ? DelayOnWire(UnitsToMs(unit, value)) : 0.0f;
}

std::string FormatAutoSaveStem(const std::tm& t) {
  return Format("%02d%02d", t.tm_hour, t.tm_min);
}

std::string FormatAutoSaveLabel(const std::tm& t) {
  return Format("%02d:%02d", t.tm_hour, t.tm_min);
}

namespace {
std::tm LocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
}  // namespace

std::string FormatAutoSaveStem() {
  return FormatAutoSaveStem(LocalNow());
}
std::string FormatAutoSaveLabel() {
  return FormatAutoSaveLabel(LocalNow());
}

std::uint8_t ParseHexByte(const char* text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text == nullptr || digit(text[0]) < 0) return 0;
  int value = digit(text[0]);
  if (digit(text[1]) >= 0) value = value * 16 + digit(text[1]);
  return static_cast<std::uint8_t>(value);
}

double WrapPhase(double x) {
  constexpr double pi = std::numbers::pi;
  double r = std::fmod(x + pi, 2.0 * pi) - pi;
  if (r < -pi) r += 2.0 * pi;
  if (r > pi) r -= 2.0 * pi;
  return r;
}

bool ValidateVehicleProfile(const Profile& p) {
  const ModelConfig& m = CurrentModel();
  if (m.mFwModelID != 200 && m.mFwModelID != 201) return false;
  if (m.mOUT_CHANNEL_NUMBER < 1 || m.mOUT_CHANNEL_NUMBER > 32) return false;
  if (m.mOUTPUT_EQ_NUMBER < 1 || m.mOUTPUT_EQ_NUMBER > 31) return false;
  for (int ch = 0; ch < m.mOUT_CHANNEL_NUMBER; ++ch) {
    if (p.outputs[ch] < 0 || p.outputs[ch] > 32) return false;
    if (p.outputs_bk[ch] < 0 || p.outputs_bk[ch] > 32) return false;
    const ChannelSettings& c = p.outChannels[ch];
    if (c.eqSize != m.mOUTPUT_EQ_NUMBER) return false;
    if (c.crossover.bpType < 0 || c.crossover.bpType > 3) return false;
    if (!IsValidPassFilter(c.crossover.hp) || !IsValidPassFilter(c.crossover.lp)) return false;
  }
  return true;
}

}  // namespace velmox::model
