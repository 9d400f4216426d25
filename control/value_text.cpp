/*
 * Turns the numbers behind the value fields into display strings, keeping no state between calls.
 * Volume, ACC and Q texts read the current model's settings on each call, so one number can read
 * differently under another model. The caller supplies the off text, which is copied out
 * unchanged.
 */
#include "control/value_text.h"

#include <cmath>

#include "control/channel_editing.h"
#include "model/conversions.h"
#include "model/model_config.h"
#include "model/unit_text.h"

namespace velmox::control {

std::string ChannelVolumeText(int tenths, int slider_minimum, std::string_view off_text) {
  if (tenths == slider_minimum) return std::string(off_text);
  // The shift comes after the off test: with a difference of 10, -125 tenths is formatted from
  // -2.5 dB.
  return FormatTrimDb(static_cast<float>(tenths) * 0.1f + model::CurrentModel().mChVolumeEditDiff);
}

std::string MainVolumeText(double volume, std::string_view off_text) {
  const model::ModelConfig& m = model::CurrentModel();
  // Rounded before the off test, so 0.4 above the minimum already counts as the minimum.
  const long whole = std::lround(volume);
  if (m.mVOLUME_SHOW_NO_OFF && whole == m.mMAIN_VOLUME_SLIDER_MIN) return std::string(off_text);
  // The unit's volume steps have no physical unit: a bare number, unless
  // the model says they are dB.
  if (m.mVOLUME_SHOW_NO_DB) return std::to_string(whole);
  return model::ValueWithUnit(static_cast<double>(whole), model::Unit::kDecibel, 0);
}

std::string AccText(int value, int slider_minimum, std::string_view off_text) {
  if (value == slider_minimum && !model::CurrentModel().mNO_OFF_FOR_ACC) {
    return std::string(off_text);
  }
  return std::to_string(value);
}

std::string ChannelDelayText(int unit, float delay_ms) {
  return model::FormatDelayText(unit, delay_ms);
}

std::string CrossoverFrequencyText(int hz) {
  return model::ValueWithUnit(hz, model::Unit::kHertz);
}

std::string EqFrequencyText(int hz) {
  return std::to_string(hz);
}

std::string EqQText(float q) {
  return model::FixedText(q, model::CurrentModel().mEQ_FACTOR_PRECISION);
}

std::string EqGainText(float gain_db) {
  return model::FixedText(gain_db, 1);
}

}  // namespace velmox::control
