// One-pass chart curve of a channel: the complex responses of all sections
// are multiplied per point, so each point needs one logarithm and one
// arctangent instead of one per section.
#include "model/channel_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "model/crossover_math.h"
#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFloorPower = 1e-8;
constexpr double kFloorDb = -400.0;
constexpr int kMaxSections = 8 + 31;

struct Section {
  std::array<double, 3> b;
  std::array<double, 3> a;
  bool mayFloor;  // the section can fall to -80 dB somewhere
};

struct Accumulator {
  // Products of all numerators (p) and denominators (q), and the count of
  // sections floored at each point.
  std::vector<double> pr, pi, qr, qi, floors;
  void Reset(std::size_t n) {
    pr.assign(n, 1.0);
    pi.assign(n, 0.0);
    qr.assign(n, 1.0);
    qi.assign(n, 0.0);
    floors.assign(n, 0.0);
  }
};

}  // namespace

ResponseGrid::ResponseGrid(std::span<const double> freq)
    : freq_(freq.begin(), freq.end()),
      c1_(freq.size()),
      s1_(freq.size()),
      c2_(freq.size()),
      s2_(freq.size()) {
  const std::size_t n = freq.size();
  const double f = n >= 2 && freq[n - 2] > 0.0 ? freq[n - 2] : kFilterSampleRate / 2.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double angle = -2.0 * kPi * (freq[i] * 0.5 / f);
    c1_[i] = std::cos(angle);
    s1_[i] = std::sin(angle);
    // z^-2 as the square of z^-1, as Horner's rule forms it.
    c2_[i] = c1_[i] * c1_[i] - s1_[i] * s1_[i];
    s2_[i] = 2.0 * c1_[i] * s1_[i];
  }
}

const ResponseGrid& ResponseGrid::Chart() {
  static const ResponseGrid grid = [] {
    std::vector<double> freq(kChartPoints);
    LogFrequencyGrid(kFilterSampleRate, freq);
    return ResponseGrid(freq);
  }();
  return grid;
}

namespace {

void AddPassSections(const PassFilter& filter, int kind, std::array<Section, kMaxSections>& out,
                     int& count) {
  if (filter.bypass) return;
  SectionTable table{};
  Filter2Coeff(kind, 0, ClampPassFrequency(filter.fs), filter.slope, ClampPassType(filter.type),
               table);
  for (int s = 0; s < 4; ++s) {
    Section& sec = out[count];
    if (PassSectionCoefficients(table, s, kind, sec.b, sec.a)) {
      sec.mayFloor = true;
      ++count;
    }
  }
}

// Built for AVX2 as well where the processor has it (chosen at load time).
// Sanitizer builds leave it out: the load-time resolver runs before the
// sanitizer runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELMOX_NO_TARGET_CLONES)
#define VELMOX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELMOX_VECTOR_CLONES
#endif

// Multiplies one section into the products at every point.
template <bool kMayFloor>
inline void MultiplySection(const Section& sec, std::size_t n, const double* __restrict c1,
                            const double* __restrict s1, const double* __restrict c2,
                            const double* __restrict s2, Accumulator& acc) {
  const double b0 = sec.b[0], b1 = sec.b[1], b2 = sec.b[2];
  const double a1 = sec.a[1], a2 = sec.a[2];
  double* __restrict pr = acc.pr.data();
  double* __restrict pi = acc.pi.data();
  double* __restrict qr = acc.qr.data();
  double* __restrict qi = acc.qi.data();
  double* __restrict floors = acc.floors.data();
  for (std::size_t i = 0; i < n; ++i) {
    double nr = b0 + b1 * c1[i] + b2 * c2[i];
    double ni = b1 * s1[i] + b2 * s2[i];
    double dr = 1.0 + a1 * c1[i] + a2 * c2[i];
    double di = a1 * s1[i] + a2 * s2[i];
    if constexpr (kMayFloor) {
      const double nn = nr * nr + ni * ni;
      const double dd = dr * dr + di * di;
      const bool floored = nn <= kFloorPower * dd;
      nr = floored ? 1.0 : nr;
      ni = floored ? 0.0 : ni;
      dr = floored ? 1.0 : dr;
      di = floored ? 0.0 : di;
      floors[i] += floored ? 1.0 : 0.0;
    }
    const double npr = pr[i] * nr - pi[i] * ni;
    const double npi = pr[i] * ni + pi[i] * nr;
    const double nqr = qr[i] * dr - qi[i] * di;
    const double nqi = qr[i] * di + qi[i] * dr;
    pr[i] = npr;
    pi[i] = npi;
    qr[i] = nqr;
    qi[i] = nqi;
  }
}

VELMOX_VECTOR_CLONES void MultiplyCheckedSection(const Section& sec, std::size_t n,
                                                 const double* c1, const double* s1,
                                                 const double* c2, const double* s2,
                                                 Accumulator& acc) {
  MultiplySection<true>(sec, n, c1, s1, c2, s2, acc);
}

VELMOX_VECTOR_CLONES void MultiplyBandSection(const Section& sec, std::size_t n, const double* c1,
                                              const double* s1, const double* c2, const double* s2,
                                              Accumulator& acc) {
  MultiplySection<false>(sec, n, c1, s1, c2, s2, acc);
}

}  // namespace

void ComputeChannelCurve(const ResponseGrid& grid, const Crossover& crossover, const EqBand* bands,
                         int bandCount, bool zeroGains, std::span<double> mag,
                         std::span<double> phase) {
  const std::size_t n = std::min({grid.size(), mag.size(), phase.size()});
  std::array<Section, kMaxSections> sections;
  int count = 0;
  AddPassSections(crossover.hp, kHighPass, sections, count);
  AddPassSections(crossover.lp, kLowPass, sections, count);
  const int usedBands = bands ? std::clamp(bandCount, 0, 31) : 0;
  for (int i = 0; i < usedBands; ++i) {
    const EqBand& band = bands[i];
    const double gain = zeroGains || !band.enable ? 0.0 : band.gain;
    const Biquad bq = EqBandBiquad(kFilterSampleRate, band.freq, gain, band.q, band.type);
    // A band at 0 dB has equal numerator and denominator: exactly 1.
    if (bq.b == bq.a) continue;
    Section& sec = sections[count++];
    sec.b = bq.b;
    sec.a = bq.a;
    // Peaking and shelf bands stay between 0 dB and their gain, and
    // all-pass bands at 0 dB, so only a deep cut can reach the floor.
    sec.mayFloor = gain <= -79.0 || !std::isfinite(gain);
  }

  thread_local Accumulator acc;
  acc.Reset(n);
  const double* c1 = grid.c1_.data();
  const double* s1 = grid.s1_.data();
  const double* c2 = grid.c2_.data();
  const double* s2 = grid.s2_.data();
  for (int s = 0; s < count; ++s) {
    if (sections[s].mayFloor) {
      MultiplyCheckedSection(sections[s], n, c1, s1, c2, s2, acc);
    } else {
      MultiplyBandSection(sections[s], n, c1, s1, c2, s2, acc);
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    // H = P / Q: |H|^2 = |P|^2 / |Q|^2 and arg H = arg(P conj Q).
    const double pp = acc.pr[i] * acc.pr[i] + acc.pi[i] * acc.pi[i];
    const double qq = acc.qr[i] * acc.qr[i] + acc.qi[i] * acc.qi[i];
    mag[i] = 10.0 * std::log10(pp / qq) + kFloorDb * acc.floors[i];
    const double re = acc.pr[i] * acc.qr[i] + acc.pi[i] * acc.qi[i];
    const double im = acc.pi[i] * acc.qr[i] - acc.pr[i] * acc.qi[i];
    phase[i] = std::atan2(im, re);
  }
}

}  // namespace velmox::model
