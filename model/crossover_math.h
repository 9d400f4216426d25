// Design and response of a channel's high-pass and low-pass filters: up to
// four cascaded sections at 48000 Hz for one of five filter families.
#pragma once

#include <array>
#include <span>

#include "model/filter_math.h"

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
// 3 Bessel, 4 Chebyshev type I with 0.5 dB ripple (-0.5 dB at the corner);
// other types give sections with 1/Q = 0 (a pole pair on the unit circle,
// unbounded only exactly at the corner). With `off` set every section is
// off. fc is held within 0.0025..22000 Hz. The table carries no gain: an
// even-order Chebyshev also needs PassbandLevel.
void Filter2Coeff(int kind, int off, double fc, int slope, int type, SectionTable& table);

// Responses (dB and radians, summed over the sections) of the high-pass or
// low-pass at `freq`. `fs` is accepted and not used: the design is always
// at 48000 Hz. Any stored corner and type is drawn as Filter2Coeff designs it.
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

// Linear passband level of a design: 10^(-0.5/20) for an even-order
// Chebyshev (its ripple starts at the bottom), else 1.
double PassbandLevel(int type, int slope);

// The sections (at most four) of a high-pass or low-pass as drawn, the
// passband level folded into the first; returns how many there are.
int DesignPassSections(int kind, double fc, int slope, int type, std::array<Biquad, 4>& out);

}  // namespace velmox::model
