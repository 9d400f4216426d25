// Frequency grid, EQ band coefficients and cascade responses.
#include "model/filter_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmox::model {
namespace {

// Computes biquad coefficients for EQ bands and evaluates cascades of such sections over a
// frequency grid. For a band, EqBandBiquad holds the stored values in range and picks a design
// function, and EqBandResponse passes the resulting section to CascadeFrequencyResponse. The
// design functions hold nothing themselves, so direct callers must supply usable values. The
// functions share no changing state; the remaining helpers stand apart from this path.
constexpr double kPi = std::numbers::pi;
// 1e-8 is -80 dB: a point at or below it is reported as kFloorDb instead of its real level.
constexpr double kFloorPower = 1e-8;
constexpr double kFloorDb = -400.0;  // 10 log10(1e-40)

// Normalising frequency of a response: the second-last point (fs/2 on the
// chart grid). A grid too short or not positive there falls back to half the
// sample rate instead of reading before the array or dividing by zero.
double NormalisingFrequency(std::span<const double> freq) {
  if (freq.size() >= 2 && freq[freq.size() - 2] > 0.0) return freq[freq.size() - 2];
  return kFilterSampleRate / 2.0;
}

}  // namespace

void LogFrequencyGrid(double fs, std::span<double> freq) {
  const std::size_t n = freq.size();
  if (n == 0) return;
  if (n == 1) {
    freq[0] = fs;
    return;
  }
  const double l = std::log10(fs / 2.0);
  // Fills elements 0 to n-3 only; the last two are set after the loop because they leave the power
  // formula.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    freq[i - 1] = std::pow(10.0, l * static_cast<double>(i) / static_cast<double>(n - 1));
  }
  freq[n - 2] = fs / 2.0;  // exactly, not as rounded by the power
  freq[n - 1] = fs;
}

int CascadeFrequencyResponse(std::span<const double> num, std::span<const double> den, int order,
                             int sections, std::span<double> mag, std::span<const double> freq,
                             std::span<double> phase, int mode) {
  const std::size_t n = std::min({mag.size(), freq.size(), phase.size()});
  if (order < 0 || sections < 0) return 0;
  const std::size_t group = static_cast<std::size_t>(order) + 1;
  const std::size_t need = group * static_cast<std::size_t>(sections);
  if (num.size() < need || den.size() < need) return 0;
  const double f = NormalisingFrequency(freq.first(n));

  for (std::size_t i = 0; i < n; ++i) {
    // The point at f lands on z = -1, half a turn. With f at 24000 Hz, 12000 Hz gives a quarter
    // turn, and 48000 Hz comes full circle to the same response as 0 Hz.
    const double angle = -2.0 * kPi * (freq[i] * 0.5 / f);
    const std::complex<double> z(std::cos(angle), std::sin(angle));
    std::complex<double> h(1.0, 0.0);
    for (std::size_t s = 0; s < static_cast<std::size_t>(sections); ++s) {
      // Sections lie back to back: at order 2 each takes three coefficients, so section 1 starts
      // at element 3.
      const double* b = num.data() + s * group;
      const double* a = den.data() + s * group;
      // Horner's rule in z^-1, highest power first.
      std::complex<double> nz(b[order], 0.0);
      // The denominator's element 0 is taken as 1 without being read, so coefficients must already
      // be divided by a0.
      std::complex<double> dz(order == 0 ? 1.0 : a[order], 0.0);
      for (int k = order - 1; k >= 0; --k) {
        nz = nz * z + b[k];
        dz = dz * z + (k == 0 ? 1.0 : a[k]);
      }
      // N conj(D) / |D|^2: a section whose numerator equals its denominator
      // (a band at 0 dB) gives exactly 1, phase 0.
      // A pole on the point would divide by zero; it is taken as a hair
      // away (a finite, very high peak).
      double dd = std::norm(dz);
      // Written as a negated comparison so that a NaN power is also replaced, not just one that is
      // too small.
      if (!(dd >= kMinDenominatorPower)) {
        dz = {kMinDenominator, 0.0};
        dd = kMinDenominatorPower;
      }
      const std::complex<double> q((nz.real() * dz.real() + nz.imag() * dz.imag()) / dd,
                                   (nz.imag() * dz.real() - nz.real() * dz.imag()) / dd);
      h *= q;
    }
    const double power = std::norm(h);
    if (mode == kResponseLinear) {
      mag[i] = std::sqrt(power);
      phase[i] = power == 0.0 ? 0.0 : std::atan2(h.imag(), h.real());
    } else if (power > kFloorPower) {
      phase[i] = std::atan2(h.imag(), h.real());
      mag[i] = 10.0 * std::log10(power);
    } else {
      phase[i] = 0.0;
      mag[i] = kFloorDb;
    }
  }
  return static_cast<int>(n);
}

Biquad PeakingEqCoefficients(double fs, double f0, double gainDb, double q) {
  const double g = std::pow(10.0, gainDb / 20.0);
  const double w0 = 2.0 * kPi * f0 / fs;
  const double s = std::sin(w0);
  const double c = std::cos(w0);
  // The lower band edge in radians: at Q 1 it is 0.618 of w0.
  const double w1 = w0 * (std::sqrt(4.0 * q * q + 1.0) - 1.0) / (2.0 * q);
  double r = std::sin(w1) * s / (2.0 * (std::cos(w1) - c));
  // Scaling r by g for a cut makes the numerator and denominator those of the equal boost
  // exchanged, apart from a common factor. A -6 dB band therefore cancels a +6 dB band of the same
  // frequency and Q.
  if (g < 1.0) r *= g;
  const double d = 2.0 * r + s;
  Biquad bq;
  bq.a = {1.0, -4.0 * r * c / d, (2.0 * r - s) / d};
  bq.b = {(2.0 * r + g * s) / d, -4.0 * r * c / d, (2.0 * r - g * s) / d};
  return bq;
}

Biquad ShelfCoefficients(double fs, double f0, int high, double gainDb) {
  Biquad bq;
  // The negated tests also catch NaN, and bq still holds the identity section here.
  if (!(fs > 0.0) || !(f0 > 0.0)) return bq;
  // This is the square root of the linear gain, hence 40 and not 20. The low shelf reaches a
  // squared at 0 Hz, which is the full gainDb.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2.0 * kPi * f0 / fs;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / 2.0 * std::sqrt(2.0);
  const double k = 2.0 * std::sqrt(a) * alpha;
  double b0, b1, b2, a0, a1, a2;
  if (high == 0) {
    b0 = a * ((a + 1) - (a - 1) * c + k);
    b1 = 2 * a * ((a - 1) - (a + 1) * c);
    b2 = a * ((a + 1) - (a - 1) * c - k);
    a0 = (a + 1) + (a - 1) * c + k;
    a1 = -2 * ((a - 1) + (a + 1) * c);
    a2 = (a + 1) + (a - 1) * c - k;
  } else {
    b0 = a * ((a + 1) + (a - 1) * c + k);
    b1 = -2 * a * ((a - 1) + (a + 1) * c);
    b2 = a * ((a + 1) + (a - 1) * c - k);
    a0 = (a + 1) - (a - 1) * c + k;
    a1 = 2 * ((a - 1) - (a + 1) * c);
    a2 = (a + 1) - (a - 1) * c - k;
  }
  bq.a = {1.0, a1 / a0, a2 / a0};
  bq.b = {b0 / a0, b1 / a0, b2 / a0};
  return bq;
}

Biquad AllPassCoefficients(double fs, double f0, int invert, double q) {
  const double w0 = 2.0 * kPi * f0 / fs;
  const double alpha = std::sin(w0) / (2.0 * q);
  double lo = 1.0 - alpha;
  double hi = 1.0 + alpha;
  if (invert) std::swap(lo, hi);
  const double c2 = -2.0 * std::cos(w0);
  Biquad bq;
  // The numerator is the denominator in reverse order, so the magnitude is 1 at every frequency
  // and only the phase turns.
  bq.b = {lo / hi, c2 / hi, hi / hi};
  bq.a = {1.0, c2 / hi, lo / hi};
  return bq;
}

double HoldBandGain(double gainDb) {
  // NaN is tested first because clamp's comparisons would let it through; infinities end at the
  // limits.
  return std::isnan(gainDb) ? 0.0 : std::clamp(gainDb, -kMaxBandGainDb, kMaxBandGainDb);
}

double HoldBandQ(double q) {
  return std::isnan(q) ? kMinBandQ : std::clamp(q, kMinBandQ, kMaxBandQ);
}

double HoldBandFrequency(double fs, double f0) {
  // At 48000 Hz the highest frequency is 23999 Hz, which keeps sin(w0) above zero in the designs
  // that divide by terms built from it.
  const double top = fs / 2.0 - kMinBandFrequency;
  return std::isnan(f0) ? kMinBandFrequency : std::clamp(f0, kMinBandFrequency, top);
}

Biquad EqBandBiquad(double fs, double f0, double gainDb, double q, int type) {
  if (!(fs > 2.0 * kMinBandFrequency) || !std::isfinite(fs)) fs = kFilterSampleRate;
  // A shelf at 0 Hz (or below) shelves nothing: it is flat, as the shelf
  // coefficients give it, not a shelf at the lowest frequency.
  if ((type == 2 || type == 3) && f0 <= 0.0) return ShelfCoefficients(fs, 0.0, type == 3, gainDb);
  // Must come after the shelf test above, since it lifts a frequency of 0 to 1 Hz.
  f0 = HoldBandFrequency(fs, f0);
  q = HoldBandQ(q);
  gainDb = HoldBandGain(gainDb);
  switch (type) {
    case 1:
      return AllPassCoefficients(fs, f0, 0, q);
    case 2:
      return ShelfCoefficients(fs, f0, 0, gainDb);
    case 3:
      return ShelfCoefficients(fs, f0, 1, gainDb);
    default:
      return PeakingEqCoefficients(fs, f0, gainDb, q);
  }
}

void EqBandResponse(double fs, double f0, double gainDb, double q, std::span<const double> freq,
                    std::span<double> mag, std::span<double> phase, int type) {
  const Biquad bq = EqBandBiquad(fs, f0, gainDb, q, type);
  // One section of order 2 matches the three coefficients in each array of a Biquad.
  CascadeFrequencyResponse(bq.b, bq.a, 2, 1, mag, freq, phase, kResponseDb);
}

double DbToGain(double db, int a, int b) {
  if (db <= -100.0) return 0.0;
  return std::pow(10.0, db / 20.0) * a * b;
}

std::int32_t ToFixedPoint(bool negativeAllowed, int bits, double x) {
  if (bits > 31) return -1;
  double scaled;
  // At 31 bits, 1.0 maps to the largest int32 value. At 24 bits, 0.5 gives 8388608.
  if (bits == 31) {
    scaled = std::fabs(x) * 2147483647.0;
  } else {
    scaled = std::fabs(x) * std::ldexp(1.0, bits);
  }
  // Out-of-range magnitudes saturate instead of overflowing the conversion.
  const std::int32_t r =
      scaled >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(std::trunc(scaled));
  // A disallowed negative gives -1 even when its magnitude truncates to 0. Negating r can't
  // overflow, because r is at most 2147483647.
  if (x < 0.0) return negativeAllowed ? -r : -1;
  return r;
}

std::uint32_t ByteSwap32(std::uint32_t word) {
  // 0x11223344 becomes 0x44332211.
  return (word >> 24) | ((word >> 8) & 0x0000FF00u) | ((word << 8) & 0x00FF0000u) | (word << 24);
}

void BandCoefficients48k(double gainDb, double f0, double p, double out[3]) {
  const double w0 = 2.0 * kPi * f0 / 48000.0;
  // Turns p into Q: p = 1, one octave, gives 1.414 / (2 - 1) = 1.414.
  const double q = std::pow(2.0, 1.0 / (2.0 * p)) / (std::pow(2.0, 1.0 / p) - 1.0);
  const double w1 = w0 * (std::sqrt(4.0 * q * q + 1.0) - 1.0) / (2.0 * q);
  const double s = std::sin(w0);
  const double r = std::sin(w1) * s / (2.0 * (std::cos(w1) - std::cos(w0)));
  const double g = std::pow(10.0, gainDb / 20.0);
  // A cut carries g here as in PeakingEqCoefficients, so out[0] equals that function's a[2] for
  // the same frequency, Q and gain at 48000 Hz.
  const double m = gainDb < 0.0 ? 2.0 * r * g : 2.0 * r;
  out[0] = (m - s) / (m + s);
  out[1] = std::cos(w0);
  out[2] = g;
}

}  // namespace velmox::model
