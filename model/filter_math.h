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

// What the band math needs of a stored band, and nothing more: a Q above a
// tiny positive floor (and finite), a frequency strictly between 0 and half
// the sample rate, and a gain whose linear factor a double holds with room
// for 31 bands. Inside these ranges a band is drawn exactly as stored.
inline constexpr double kMinBandQ = 1e-3;
inline constexpr double kMaxBandQ = 1e6;
inline constexpr double kMinBandFrequency = 1.0;  // and this far below fs/2
inline constexpr double kMaxBandGainDb = 200.0;
// A section denominator smaller than kMinDenominator at a point (a pole on
// or within 1e-30 of the point) is taken as kMinDenominator there.
inline constexpr double kMinDenominatorPower = 1e-60;
inline constexpr double kMinDenominator = 1e-30;  // its square root

// Stored band values held to the ranges above (NaN: 0 dB, the Q floor, the
// lowest frequency).
double HoldBandGain(double gainDb);
double HoldBandQ(double q);
double HoldBandFrequency(double fs, double f0);

// The section of one EQ band of `type` (1 all-pass, 2 low shelf, 3 high
// shelf, any other peaking) after holding its values as above.
Biquad EqBandBiquad(double fs, double f0, double gainDb, double q, int type);

// Response (dB, radians) of that band at `freq`.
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
