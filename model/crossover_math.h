// Design and response of a channel's high-pass and low-pass filters: up to
// four cascaded sections at 48000 Hz for one of five filter families.
#pragma once

#include <array>
#include <span>

namespace velmox::model {

// Filter2Coeff kinds.
inline constexpr int kHighPass = 0;
inline constexpr int kLowPass = 1;

// Section kinds in row 2 of a SectionTable.
inline constexpr double kSectionSecondOrder = 1.0;
inline constexpr double kSectionFirstOrder = 0.0;
inline constexpr double kSectionOff = -1.0;

// Three rows of four columns, one column per section: row 0 p0 (a2 of a
// second-order section, a1 of a first-order one), row 1 p1 (cos of the
// section's angular frequency), row 2 the section kind.
using SectionTable = std::array<std::array<double, 4>, 3>;

// Designs a high-pass (kind 0) or low-pass (kind 1) of order `slope` (type 0
// forces 2; type 2 rounds an odd order up; then 1..8) at corner `fc` Hz for
// filter type 0 (second order, Q 1), 1 Butterworth, 2 Linkwitz-Riley,
// 3 Bessel, 4 Chebyshev (0.5 dB ripple); other types give sections with
// 1/Q = 0. With `off` set every section is off. fc is held within
// 0.0025..22000 Hz.
void Filter2Coeff(int kind, int off, double fc, int slope, int type, SectionTable& table);

// Responses (dB and radians, summed over the sections) of the high-pass or
// low-pass at `freq`. `fs` is accepted and not used: the design is always
// at 48000 Hz. Before the design fc is held within mEQ_FREQ_MIN..20000 Hz
// and a type outside 1..4 is held to that range, so data from files or the
// device never gives an unbounded response.
void HighPassResponse(double fc, double fs, int slope, int type, std::span<const double> freq,
                      std::span<double> mag, std::span<double> phase);
void LowPassResponse(double fc, double fs, int slope, int type, std::span<const double> freq,
                     std::span<double> mag, std::span<double> phase);
// kind 1: LowPassResponse; any other kind: HighPassResponse.
void PassFilterResponse(int kind, double fs, double fc, int slope, int type,
                        std::span<const double> freq, std::span<double> mag,
                        std::span<double> phase);

// The section coefficients (b, a) of column `s` of a designed table for a
// high-pass or low-pass; false for a section that is off.
bool PassSectionCoefficients(const SectionTable& table, int s, int kind, std::array<double, 3>& b,
                             std::array<double, 3>& a);

// fc and type as the response functions hold them before the design.
double ClampPassFrequency(double fc);
int ClampPassType(int type);

}  // namespace velmox::model
