// Values the program writes with their units: the same way in every window,
// so a distance, a gain or a time reads alike wherever it shows. A value is
// rounded to its unit's precision (half away from zero; a rounded "-0" reads
// "0"), written with a point, and followed by a thin space (U+2009) and the
// unit's symbol ("0.62 m", "-3 dB", "120 ms"); "%", "°" and a ratio's ":1"
// join the number ("50%", "180°", "4.0:1"). Windows show these texts in the
// tabular face, so columns line up. A text that reads these back takes the
// leading number and ignores the gap and the unit.
#pragma once

#include <string>
#include <string_view>

namespace velmox::model {

enum class Unit {
  kNone,
  kHertz,
  kDecibel,
  kDecibelMicrovolt,  // an input level against 0.775 V, "dBu"
  kMilliseconds,
  kSeconds,
  kMetres,
  kCentimetres,
  kInches,
  kPercent,
  kDegrees,
  kRatio,  // a compressor's ratio, "4.0:1"
};

// The unit's symbol ("Hz", "dB", "dBu", "ms", "s", "m", "cm", "in", "%", "°", ":1"; ""
// for kNone) and the decimals a person needs of it.
std::string_view UnitSymbol(Unit unit);
int UnitDecimals(Unit unit);

// `value` with a zero made +0: zero has no sign in this program. This is
// the one place that decides it: the typed-value readers give zero through
// it, so does what rounds a typed value before storing it (-0.04 rounded to
// tenths is -0), and so does FixedText for a number that shows as zero.
double WithoutSignOfZero(double value);

// `value` with `decimals` decimals (held to 0..9), rounded as printf's
// "%.*f" rounds it, except that a number that shows as zero is zero, shown
// without a sign (WithoutSignOfZero: "0.0", never "-0.0"). The bare numbers with decimals that windows
// show (gains, Q, delays) are written through here, and ValueWithUnit
// writes its number through it.
std::string FixedText(double value, int decimals);

// `value` with `decimals` decimals (held to 0..6) and the unit. A value that
// is not a number shows "–" and the unit.
std::string ValueWithUnit(double value, Unit unit, int decimals);
// The same with the unit's own decimals.
std::string ValueWithUnit(double value, Unit unit);

// The gap between a number and a unit that does not join it.
inline constexpr std::string_view kUnitGap = "\u2009";

// The unit of the main page's delay unit choice (0 ms, 1 cm, 2 in; any other
// choice reads as ms, as the delays themselves do).
Unit DelayUnit(int delay_unit);

}  // namespace velmox::model
