// The texts of the main page's value fields. The editing handlers and the
// main window's refresh after a read write each field only through its
// function here, so a value shows the same text whichever way it arrived.
#pragma once

#include <string>
#include <string_view>

namespace velmox::control {

// edit_ch_volume and edit_ch_volume_%d: a channel volume in tenths of a dB.
// At the volume slider's minimum the field shows `off_text`; otherwise the
// dB text of FormatTrimDb, shifted by the model's edit difference.
std::string ChannelVolumeText(int tenths, int slider_minimum, std::string_view off_text);

// edit_main_volume: the main volume rounded to a whole step: a step of the
// unit's volume scale, a bare number ("60"), or "60 dB" where the model says
// its steps are dB; `off_text` at the slider minimum when the model shows
// "off" there.
std::string MainVolumeText(double volume, std::string_view off_text);

// edit_acc: the ACC level, "%d", or `off_text` at the slider minimum unless
// the model never shows "off" for ACC.
std::string AccText(int value, int slider_minimum, std::string_view off_text);

// edit_ch_delay_%d: a delay in the display unit (0 ms, 1 cm, 2 in).
std::string ChannelDelayText(int unit, float delay_ms);

// hp_freq and lp_freq: whole hertz with the unit ("3500 Hz").
std::string CrossoverFrequencyText(int hz);

// eq_freq_%d: whole hertz; eq_q_%d: the model's Q decimals; eq_gain_%d: dB
// with one decimal.
std::string EqFrequencyText(int hz);
std::string EqQText(float q);
std::string EqGainText(float gain_db);

}  // namespace velmox::control
