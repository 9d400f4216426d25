// Where a frequency and a gain land on the EQ chart: a logarithmic frequency
// axis from the model's lowest frequency to 20000 Hz across the chart's
// width, and a gain axis from +12 dB at the top edge through the zero line
// (twelve thirtieths down) to -18 dB at the bottom edge. The curve control
// draws and hit-tests with it; the axis labels beside the chart are placed
// with the same numbers, so a label always sits on its grid line.
//
// The phase curve has a scale of its own: 18 degrees to the decibel, so
// +-180 degrees fall on the +-10 dB grid lines and 0 degrees on the zero
// line, well inside the plot (the phase field itself holds +-12 for +-180
// degrees).
#pragma once

#include "kit/geometry.h"

namespace velmox::ui {

struct EqChartScale {
  static constexpr float kTopGain = 12.0f;
  static constexpr float kBottomGain = 18.0f;
  // The phase field's value for half a turn (180 degrees), and the degrees
  // the phase scale gives one decibel of the gain scale.
  static constexpr float kPhaseHalfTurn = 12.0f;
  static constexpr float kDegreesPerDecibel = 18.0f;
  // The gain a phase field value shares its height with.
  static constexpr double kGainPerPhase = 180.0 / kPhaseHalfTurn / kDegreesPerDecibel;

  kit::Rect chart;  // the plot, in client pixels
  int fmin = 20;    // the frequency at the left edge (Hz)
  float y0 = 0.0f;  // the zero-dB line

  // The scale of a plot at `chart`: the zero line at top + (height * 12) / 30
  // in integer arithmetic.
  static EqChartScale For(const kit::Rect& chart, int fmin);

  // left + W * (log10 f - log10 fmin) / (log10 20000 - log10 fmin); a
  // frequency that is not positive maps to the left edge.
  float FrequencyToX(float frequency) const;
  // The inverse, rounded half away from zero (fmin on a chart with no width).
  int XToFrequency(int x) const;
  // Above zero: y0 - round((y0 - top) * g) / 12; below: y0 - round((bottom -
  // y0) * g) / 18 (the product is rounded before the division).
  float GainToY(float gain) const;
  // The inverse (0 on a chart with no height on that side).
  float YToGain(int y) const;
  // Where a phase in degrees lands on the phase scale.
  float DegreesToY(float degrees) const;
  // The chart's phase field (+-12 for +-180 degrees) on the phase scale.
  float PhaseToY(float phase) const;
};

}  // namespace velmox::ui
