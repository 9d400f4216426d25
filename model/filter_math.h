// The EQ's filter math in double precision: the chart's logarithmic
// frequency grid, biquad coefficients of one EQ band, and the frequency
// response of a cascade of sections in dB (or linear) and phase.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmox::model {

// Every caller computes at this rate; the chart uses kChartPoints points.
inline constexpr double kFilterSampleRate = 48000.0;
inline constexpr int kChartPoints = 512;

// CascadeFrequencyResponse modes.
inline constexpr int kResponseLinear = 1;
inline constexpr int kResponseDb = 2;

// A second-order section H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2);
// a[0] is always 1.
struct Biquad {
  std::array<double, 3> a{1.0, 0.0, 0.0};
  std::array<double, 3> b{1.0, 0.0, 0.0};
};

// Fills `freq` (n = freq.size() >= 2): element i-1 = 10^(L i / (n-1)) for
// i = 1..n-1 with L = log10(fs/2), and the last element = fs. For fs 48000
// and n 512 the grid runs from 1.0199 Hz to 24000 Hz, then 48000 Hz.
void LogFrequencyGrid(double fs, std::span<double> freq);

// Response of `sections` sections of order `order` (each numerator and
// denominator group order+1 coefficients, the denominator's first element
// not read) at the frequencies of `freq`, normalised by its second-last
// element (fs/2 on the grid above). Mode kResponseLinear: |H| and arg H;
// kResponseDb: 10 log10 |H|^2 dB and arg H, and -400 dB with phase 0 at any
// point where |H|^2 <= 1e-8. Returns the number of points (the shortest of
// the three arrays), 0 when a coefficient array is too short.
int CascadeFrequencyResponse(std::span<const double> num, std::span<const double> den, int order,
                             int sections, std::span<double> mag, std::span<const double> freq,
                             std::span<double> phase, int mode);

// Peaking band designed from its lower band edge; a cut mirrors the boost.
Biquad PeakingEqCoefficients(double fs, double f0, double gainDb, double q);
// Audio EQ Cookbook shelf with slope 1 (high = 0 low shelf, 1 high shelf);
// the identity section when fs or f0 is not above 0.
Biquad ShelfCoefficients(double fs, double f0, int high, double gainDb);
// Second-order all-pass; `invert` exchanges 1 - alpha and 1 + alpha.
Biquad AllPassCoefficients(double fs, double f0, int invert, double q);

// Response (dB, radians) of one EQ band of `type` (1 all-pass, 2 low shelf,
// 3 high shelf, any other peaking) at `freq`. The frequency is first held
// within mEQ_FREQ_MIN..20000 Hz and Q within mEQ_FACTOR_MIN..mEQ_FACTOR_MAX
// of the current model, so values from files or the device never divide by
// zero.
// The section EqBandResponse evaluates (after its input clamps).
Biquad EqBandBiquad(double fs, double f0, double gainDb, double q, int type);

void EqBandResponse(double fs, double f0, double gainDb, double q, std::span<const double> freq,
                    std::span<double> mag, std::span<double> phase, int type);

// Library helpers of this module (no operation of the tool calls them).
// 10^(db/20) * a * b, and 0 at or below -100 dB.
double DbToGain(double db, int a, int b);
// |x| scaled by 2^bits (2^31 - 1 for 31 bits), truncated; -1 for bits above
// 31 and for a negative x when negatives are not allowed.
std::int32_t ToFixedPoint(bool negativeAllowed, int bits, double x);
std::uint32_t ByteSwap32(std::uint32_t word);
// Pole coefficient, cos w0 and linear gain of a band at 48000 Hz whose
// bandwidth parameter p is the inverse of a bandwidth in octaves.
void BandCoefficients48k(double gainDb, double f0, double p, double out[3]);

}  // namespace velmox::model
