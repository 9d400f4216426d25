// Crossover section design (Butterworth, Linkwitz-Riley, Bessel, Chebyshev)
// and the summed response of the sections.
#include "model/crossover_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/filter_math.h"
#include "model/model_config.h"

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
// Chebyshev (0.5 dB ripple) second-order damping and frequency scale.
constexpr double kCA[9][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0.3184904688, 0, 0, 0},
    {0.60818067, 0, 0, 0},
    {0.7566623822, 0.44019069, 0, 0},
    {0.8366588482, 0.5849044442, 0, 0},
    {0.8835312151, 0.6879424844, 0.5639058422, 0},
    {0.913040606, 0.759628943, 0.6433494229, 0},
    {0.9327163745, 0.8102872105, 0.7085106289, 0.6466738558},
};
constexpr double kCB[9][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0.9529521232, 0, 0, 0},
    {0.9917276418, 0, 0, 0},
    {0.9974711711, 0.9960499717, 0, 0},
    {0.9989797761, 0.996395455, 0, 0},
    {0.9995119422, 0.9975862506, 0.9992301712, 0},
    {0.9997378206, 0.9984505435, 0.9987597514, 0},
    {0.9998467903, 0.9989919037, 0.9987847181, 0.999758884},
};
// Chebyshev first-order poles (bilinear-mapped, sign changed) by n.
constexpr double kC1[9] = {0, 0.1774244403, 0, -0.522964504, 0, -0.693250972, 0, -0.7729160395, 0};

double ClampW(double w) {
  return std::clamp(w, kMinW, kMaxW);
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
        if (kC1[n] != 0.0) {
          const double d = -kC1[n];
          p0 = (2.0 - d * std::sin(ws)) / (2.0 + d * std::sin(ws));
        }
      } else {
        if (type == 3) ws = ClampW(Scale(ws, kB1[s], kind));
        p0 = (std::cos(ws) + std::sin(ws) - 1.0) / (std::cos(ws) - std::sin(ws) - 1.0);
      }
      sectionKind = kSectionFirstOrder;
      remaining = 0;
    } else if (remaining >= 2) {
      if (type == 4) {
        const double d = kCA[n][s];
        if (d != 0.0) {
          ws = ws * kCB[n][s];
          p0 = (2.0 - 2.0 * d * std::sin(ws)) / (2.0 + 2.0 * d * std::sin(ws));
          sectionKind = kSectionSecondOrder;
          remaining -= 2;
        }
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

double ClampPassFrequency(double fc) {
  const double lo = CurrentModel().mEQ_FREQ_MIN > 0 ? CurrentModel().mEQ_FREQ_MIN : 20;
  if (std::isnan(fc)) return lo;
  return std::clamp(fc, lo, 20000.0);
}

int ClampPassType(int type) {
  return std::clamp(type, 1, 4);
}

namespace {

void PassResponse(int kind, double fc, int slope, int type, std::span<const double> freq,
                  std::span<double> mag, std::span<double> phase) {
  const std::size_t n = std::min({freq.size(), mag.size(), phase.size()});
  SectionTable table{};
  Filter2Coeff(kind, 0, ClampPassFrequency(fc), slope, ClampPassType(type), table);
  std::fill_n(mag.begin(), n, 0.0);
  std::fill_n(phase.begin(), n, 0.0);
  std::vector<double> sectionMag(n);
  std::vector<double> sectionPhase(n);
  for (int s = 0; s < 4; ++s) {
    std::array<double, 3> b{};
    std::array<double, 3> a{};
    if (!PassSectionCoefficients(table, s, kind, b, a)) continue;
    CascadeFrequencyResponse(b, a, 2, 1, sectionMag, freq.first(n), sectionPhase, kResponseDb);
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
