// The EQ chart's frequency and gain mapping.
#include "ui/controls/eq_chart_scale.h"

#include <cmath>

#include "model/channel_records.h"

namespace velmox::ui {

EqChartScale EqChartScale::For(const kit::Rect& chart, int fmin) {
  EqChartScale s;
  s.chart = chart;
  s.fmin = fmin;
  s.y0 = static_cast<float>(chart.top + (chart.Height() * 12) / 30);
  return s;
}

float EqChartScale::FrequencyToX(float frequency) const {
  if (!(frequency > 0.0f)) return static_cast<float>(chart.left);
  const float lmin = std::log10(static_cast<float>(fmin));
  const float lmax = std::log10(static_cast<float>(model::kEqFreqMax));
  // From 20 to 20000 Hz is three decades, so 200 Hz lands a third of the way across.
  return chart.left + chart.Width() * (std::log10(frequency) - lmin) / (lmax - lmin);
}

int EqChartScale::XToFrequency(int x) const {
  // A chart never laid out has no width to divide by.
  if (chart.Width() <= 0) return fmin;
  const double lmin = std::log10(static_cast<double>(fmin));
  const double lmax = std::log10(static_cast<double>(model::kEqFreqMax));
  const double e = static_cast<double>(x - chart.left) * (lmax - lmin) / chart.Width() + lmin;
  return static_cast<int>(std::lround(std::pow(10.0, e)));
}

float EqChartScale::GainToY(float gain) const {
  if (gain > 0) return y0 - std::round((y0 - chart.top) * gain) / kTopGain;
  // The gain is negative here, so the subtraction moves down: -6 dB with 180 pixels below the line
  // gives y0 + 60.
  if (gain < 0) return y0 - std::round((chart.bottom - y0) * gain) / kBottomGain;
  return y0;
}

float EqChartScale::YToGain(int y) const {
  const float fy = static_cast<float>(y);
  if (fy < y0) {
    if (chart.top == y0) return 0.0f;
    // Both differences are negative above the line, so the gain is positive: 50 pixels up out of
    // 120 gives 5 dB.
    return ((fy - y0) * 100.0f / (chart.top - y0)) * kTopGain / 100.0f;
  }
  if (fy > y0) {
    if (chart.bottom == y0) return 0.0f;
    return ((y0 - fy) * 100.0f / (chart.bottom - y0)) * kBottomGain / 100.0f;
  }
  return 0.0f;
}

float EqChartScale::DegreesToY(float degrees) const {
  return GainToY(degrees / kDegreesPerDecibel);
}

float EqChartScale::PhaseToY(float phase) const {
  // A field value of 12 (180 degrees) becomes 10 dB.
  return GainToY(static_cast<float>(phase * kGainPerPhase));
}

}  // namespace velmox::ui
