// Frequency steps, delay conversions and texts, time texts, hex bytes,
// phase wrap and the vehicle Profile check.
#include "model/conversions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "model/channel_records.h"
#include "model/model_config.h"
#include "model/profile.h"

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

// Units per millisecond of a delay unit (0 for a model without a delay range).
double UnitsPerMs(int unit) {
  const ModelConfig& m = CurrentModel();
  if (m.mMAX_DELAY_MS <= 0.0f) return 0.0;
  return (unit == kDelayCm ? m.mMAX_DELAY_CM : m.mMAX_DELAY_INCH) / m.mMAX_DELAY_MS;
}

bool IsLengthUnit(int unit) {
  return unit == kDelayCm || unit == kDelayInch;
}

std::string MsText(float ms) {
  const ModelConfig& m = CurrentModel();
  if (m.mENABLE_VERTICAL_SLIDER) return Format("%.3f", ms);
  return Format(m.mOUT_CHANNEL_NUMBER >= 32 ? "%.3fms" : "%.3f ms", ms);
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
  ms = std::clamp(ms, 0.0f, std::max(m.mMAX_DELAY_MS, 0.0f));
  if (!IsLengthUnit(unit)) return MsText(ms);
  const double value = ms * UnitsPerMs(unit);
  const bool vertical = m.mENABLE_VERTICAL_SLIDER;
  const bool fractional = m.mFLOAT_DELAY;
  if (vertical && fractional) return Format(unit == kDelayCm ? "%.2f" : "%.3f", value);
  if (fractional) return Format(unit == kDelayCm ? "%.2f cm" : "%.2f in", value);
  if (vertical) return Format("%ld", Nearest(value));
  return Format(unit == kDelayCm ? "%ld cm" : "%ld in", Nearest(value));
}

float ConvertDelayUnit(int unit, float ms) {
  const ModelConfig& m = CurrentModel();
  ms = std::clamp(ms, 0.0f, std::max(m.mMAX_DELAY_MS, 0.0f));
  if (!IsLengthUnit(unit)) return ms;
  const double perMs = UnitsPerMs(unit);
  if (perMs <= 0.0) return ms;
  if (m.mFLOAT_DELAY && !m.mENABLE_VERTICAL_SLIDER) {
    return static_cast<float>(ms * perMs / perMs);
  }
  return static_cast<float>(static_cast<double>(Nearest(ms * perMs)) / perMs);
}

float ClampFormatDelay(int unit, float value, std::string* text) {
  const ModelConfig& m = CurrentModel();
  if (!(value >= 0.0f)) value = 0.0f;
  if (!IsLengthUnit(unit)) {
    value = std::min(value, m.mMAX_DELAY_MS);
    if (text) *text = MsText(value);
    return value;
  }
  const float maxUnits = unit == kDelayCm ? m.mMAX_DELAY_CM : m.mMAX_DELAY_INCH;
  const float perUnit = maxUnits > 0.0f ? m.mMAX_DELAY_MS / maxUnits : 0.0f;
  if (!m.mFLOAT_DELAY || m.mENABLE_VERTICAL_SLIDER) {
    const long n = value > maxUnits ? Nearest(maxUnits) : Nearest(value);
    if (text) {
      if (m.mENABLE_VERTICAL_SLIDER) {
        *text = Format("%ld", n);
      } else {
        *text = Format(unit == kDelayCm ? "%ld cm" : "%ld in", n);
      }
    }
    return static_cast<float>(n) * perUnit;
  }
  if (text) *text = Format(unit == kDelayCm ? "%.2f cm" : "%.2f in", value);
  return perUnit * value;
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
