// Crossover section design (Butterworth, Linkwitz-Riley, Bessel, Chebyshev)
// and the summed response of the sections.
//
// The Chebyshev family is designed from the analog 0.5 dB ripple type I
// prototype through the bilinear transform prewarped at the corner, so the
// drawn filter has its -0.5 dB point at the corner and falls 6n dB per
// octave beyond it.
#include "model/crossover_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMinW = 3.272492347489368e-07;  // 0.0025 Hz at 48000 Hz
constexpr double kMaxW = 2.8797932657906435;     // 22000 Hz at 48000 Hz

// Family tables; index n is the filter order, s the section. Entries not
// listed are 0.
// Linkwitz-Riley 1/Q by n/2.
constexpr double kLR[5][4] = {
    {0, 0, 0, 0},
    {2, 0, 0, 0},
    {1.414213562, 1.414213562, 0, 0},
    {2, 1, 1, 0},
    {1.847759065, 0.7653668647, 1.847759065, 0.7653668647},
};
// Bessel overall frequency scale by n.
constexpr double kB0[9] = {0,
                           1,
                           0.5773502692,
                           0.4030076571,
                           0.3086066999,
                           0.2496411504,
                           0.2093977333,
                           0.1802208568,
                           0.1581178777};
// Bessel first-order section scale by s.
constexpr double kB1[4] = {1, 2.322185355, 3.646738595, 4.971786859};
// Bessel 1/Q by n and s.
constexpr double kBQ[9][4] = {
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1.732050808, 0, 0, 0},
    {1.44708036, 0, 0, 0},
    {1.915948924, 1.24140593, 0, 0},
    {1.77451072, 1.091134411, 0, 0},
    {1.959563142, 1.636140252, 0.9772172032, 0},
    {1.878443311, 1.513268209, 0.8878963849, 0},
    {1.976319466, 1.786961442, 1.406762442, 0.8158806765},
};
// Bessel section frequency scale by n and s.
constexpr double kBW[9][4] = {
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1.732050808, 0, 0, 0},
    {2.541541401, 0, 0, 0},
    {3.023264939, 3.389365793, 0, 0},
    {3.777893661, 4.261022801, 0, 0},
    {4.336027051, 4.566489152, 5.149177152, 0},
    {5.06620615, 5.379270034, 6.04952768, 0},
    {5.654840869, 5.825353215, 6.210414904, 6.959311651},
};
// Chebyshev type I with 0.5 dB passband ripple: epsilon^2 = 10^(0.5/10) - 1.
constexpr double kChebyshevRippleDb = 0.5;

// Pole of the analog Chebyshev low-pass prototype (corner 1 rad/s) of order
// n, index k = 1..n/2 for the conjugate pairs and k = (n + 1) / 2 for the
// real pole of an odd order: its frequency |s_k| and 1/Q = 2 Re(-s_k)/|s_k|.
struct ChebyshevPole {
  double frequency;
  double inverseQ;
};

ChebyshevPole ChebyshevPrototypePole(int n, int k) {
  const double epsilon = std::sqrt(std::pow(10.0, kChebyshevRippleDb / 10.0) - 1.0);
  const double a = std::asinh(1.0 / epsilon) / n;
  const double theta = (2 * k - 1) * kPi / (2.0 * n);
  const double sigma = std::sinh(a) * std::sin(theta);
  const double omega = std::cosh(a) * std::cos(theta);
  const double frequency = std::hypot(sigma, omega);
  return {frequency, 2.0 * sigma / frequency};
}

// The digital frequency a prototype pole of frequency `scale` (relative to
// the corner) lands on under the bilinear transform prewarped at the corner
// w: low-pass tan(ws/2) = scale tan(w/2), high-pass (s -> 1/s) the inverse.
double BilinearScale(double w, double scale, int kind) {
  const double t = std::tan(w / 2.0);
  return 2.0 * std::atan(kind == kLowPass ? t * scale : t / scale);
}

double ClampW(double w) {
  return std::isnan(w) ? kMinW : std::clamp(w, kMinW, kMaxW);
}

// Moves the section frequency by a family scale: down for a high-pass, up
// for a low-pass.
double Scale(double ws, double factor, int kind) {
  return kind == kLowPass ? ws * factor : ws / factor;
}

}  // namespace

void Filter2Coeff(int kind, int off, double fc, int slope, int type, SectionTable& table) {
  int n = slope;
  if (type == 0) n = 2;
  if (type == 2 && n % 2 != 0) n += 1;
  n = std::clamp(n, 1, 8);
  const double w = ClampW(2.0 * kPi * fc / 48000.0);
  int remaining = off ? 0 : n;

  for (int s = 0; s < 4; ++s) {
    double ws = w;
    double p0 = 0.0;
    double sectionKind = kSectionOff;
    if (type == 3) ws = Scale(w, kB0[n], kind);
    if (remaining == 1) {
      if (type == 4) {
        // The real pole of an odd order.
        ws = BilinearScale(w, ChebyshevPrototypePole(n, (n + 1) / 2).frequency, kind);
      } else if (type == 3) {
        ws = ClampW(Scale(ws, kB1[s], kind));
      }
      p0 = (std::cos(ws) + std::sin(ws) - 1.0) / (std::cos(ws) - std::sin(ws) - 1.0);
      sectionKind = kSectionFirstOrder;
      remaining = 0;
    } else if (remaining >= 2) {
      if (type == 4) {
        const ChebyshevPole pole = ChebyshevPrototypePole(n, s + 1);
        ws = BilinearScale(w, pole.frequency, kind);
        p0 = (2.0 - pole.inverseQ * std::sin(ws)) / (2.0 + pole.inverseQ * std::sin(ws));
        sectionKind = kSectionSecondOrder;
        remaining -= 2;
      } else {
        double k = 0.0;
        if (type == 0) {
          k = 1.0;
        } else if (type == 1) {
          k = 2.0 * std::sin(((n / 2 - 1 - s) * 2 + 1) * kPi / (2.0 * n));
        } else if (type == 2) {
          k = kLR[n / 2][s];
        } else if (type == 3) {
          k = kBQ[n][s];
          ws = ClampW(Scale(ws, kBW[n][s], kind));
        }
        p0 = (2.0 - k * std::sin(ws)) / (2.0 + k * std::sin(ws));
        sectionKind = kSectionSecondOrder;
        remaining -= 2;
      }
    }
    table[0][s] = p0;
    table[1][s] = std::cos(ws);
    table[2][s] = sectionKind;
  }
}

bool PassSectionCoefficients(const SectionTable& table, int s, int kind, std::array<double, 3>& b,
                             std::array<double, 3>& a) {
  const double p = table[0][s];
  const double q = table[1][s];
  const double sectionKind = table[2][s];
  if (sectionKind == kSectionFirstOrder) {
    a = {1.0, p, 0.0};
    b = kind == kLowPass ? std::array<double, 3>{(1 + p) / 2, (1 + p) / 2, 0.0}
                         : std::array<double, 3>{(1 - p) / 2, -(1 - p) / 2, 0.0};
    return true;
  }
  if (sectionKind == kSectionSecondOrder) {
    a = {1.0, -(1 + p) * q, p};
    if (kind == kLowPass) {
      const double f = (1 + p) * (1 - q) / 4;
      b = {f, 2 * f, f};
    } else {
      const double f = (1 + p) * (1 + q) / 4;
      b = {f, -2 * f, f};
    }
    return true;
  }
  return false;
}

double PassbandLevel(int type, int slope) {
  // An even-order Chebyshev starts at the bottom of its ripple; odd orders
  // and the other families start at 0 dB.
  const int n = std::clamp(slope, 1, 8);
  return type == 4 && n % 2 == 0 ? std::pow(10.0, -kChebyshevRippleDb / 20.0) : 1.0;
}

int DesignPassSections(int kind, double fc, int slope, int type, std::array<Biquad, 4>& out) {
  SectionTable table{};
  Filter2Coeff(kind, 0, fc, slope, type, table);
  int count = 0;
  for (int s = 0; s < 4; ++s) {
    if (PassSectionCoefficients(table, s, kind, out[count].b, out[count].a)) ++count;
  }
  const double level = PassbandLevel(type, slope);
  if (count > 0 && level != 1.0) {
    for (double& b : out[0].b) b *= level;
  }
  return count;
}

namespace {

void PassResponse(int kind, double fc, int slope, int type, std::span<const double> freq,
                  std::span<double> mag, std::span<double> phase) {
  const std::size_t n = std::min({freq.size(), mag.size(), phase.size()});
  std::array<Biquad, 4> sections;
  const int count = DesignPassSections(kind, fc, slope, type, sections);
  std::fill_n(mag.begin(), n, 0.0);
  std::fill_n(phase.begin(), n, 0.0);
  std::vector<double> sectionMag(n);
  std::vector<double> sectionPhase(n);
  for (int s = 0; s < count; ++s) {
    CascadeFrequencyResponse(sections[s].b, sections[s].a, 2, 1, sectionMag, freq.first(n),
                             sectionPhase, kResponseDb);
    for (std::size_t i = 0; i < n; ++i) {
      mag[i] += sectionMag[i];
      phase[i] += sectionPhase[i];
    }
  }
}

}  // namespace

void HighPassResponse(double fc, double /*fs*/, int slope, int type, std::span<const double> freq,
                      std::span<double> mag, std::span<double> phase) {
  PassResponse(kHighPass, fc, slope, type, freq, mag, phase);
}

void LowPassResponse(double fc, double /*fs*/, int slope, int type, std::span<const double> freq,
                     std::span<double> mag, std::span<double> phase) {
  PassResponse(kLowPass, fc, slope, type, freq, mag, phase);
}

void PassFilterResponse(int kind, double fs, double fc, int slope, int type,
                        std::span<const double> freq, std::span<double> mag,
                        std::span<double> phase) {
  if (kind == kLowPass) {
    LowPassResponse(fc, fs, slope, type, freq, mag, phase);
  } else {
    HighPassResponse(fc, fs, slope, type, freq, mag, phase);
  }
}

}  // namespace velmox::model
