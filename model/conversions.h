// Small conversions and text formats shared by the editing controller, the
// autosave, the hex debug command and the vehicle defaults: frequency steps,
// delay units and texts, autosave time texts, a hex byte, the phase wrap and
// the check of a vehicle Profile.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace velmox::model {

class Profile;

// Delay units.
inline constexpr int kDelayMs = 0;
inline constexpr int kDelayCm = 1;
inline constexpr int kDelayInch = 2;  // any other value counts as milliseconds

// The next frequency up or down: 1 Hz steps with mENABLE_FREQ_ADJUST_SMALL,
// else one of 200 logarithmic steps between mEQ_FREQ_MIN and 20000 Hz (two
// when one step vanishes in the integer).
int StepFrequencyLog(int freq, bool up);

// The text of a delay (milliseconds, held within 0..mMAX_DELAY_MS) in `unit`;
// milliseconds at the unit's resolution (model/delay_resolution.h).
std::string FormatDelayText(int unit, float ms);

// The delay in ms after snapping to whole centimetres or inches (unless the
// model keeps fractional delays), held in range and at the unit's
// resolution (whole microseconds, model/delay_resolution.h).
float ConvertDelayUnit(int unit, float ms);

// A delay entered as `value` in `unit`, held in range: the result in ms, at
// the unit's resolution; writes its text into `text` when given.
float ClampFormatDelay(int unit, float value, std::string* text);

// Local time as "%02d%02d" (hour, minute) and "%02d:%02d". Each call returns
// its own text (no shared buffer).
std::string FormatAutoSaveStem();
std::string FormatAutoSaveLabel();
std::string FormatAutoSaveStem(const std::tm& localTime);
std::string FormatAutoSaveLabel(const std::tm& localTime);

// At most two hex digits from the start of `text`; 0 when it does not start
// with a hex digit (or is null).
std::uint8_t ParseHexByte(const char* text);

// The angle wrapped into -pi..pi.
double WrapPhase(double radians);

// True when the Profile may serve as a vehicle default: only for models with
// firmware id 200 or 201 and only when its channels are in range.
bool ValidateVehicleProfile(const Profile& profile);

}  // namespace velmox::model
