// One-pass chart curve of a channel: the complex numerators and
// denominators of all sections are multiplied per point, so each point needs
// one logarithm and one arctangent instead of one of each per section.
//
// Range: at a renormalisation both products are scaled by a power of two to
// bring their larger component into [1, 2), and the exponents removed are
// counted per point. Each section's numerator and denominator are bounded
// on the unit circle from above (the sum of the coefficients' sizes) and
// from below (the distances of their roots to the circle; a section never
// falls 80 dB under its denominator, as band gains are held within +-200 dB
// and a deeper section is floored, and a guarded denominator is never taken
// below 1e-30). The products are renormalised after a section when the
// next one's bounds could take them out of the range of a double, and after
// the last, so they never under- or overflow, however many sections stack;
// a few dozen ordinary bands need only the last renormalisation.
#include "model/channel_curve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#if !defined(__clang__)
#include <sys/platform/x86.h>  // glibc 2.36's is C only for clang (_Bool)
#endif
#define VELMOX_CURVE_AVX2 1
#endif

#include "model/crossover_math.h"
#include "model/filter_math.h"

namespace velmox::model {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFloorPower = 1e-8;
constexpr double kFloorDb = -400.0;
constexpr int kMaxSections = 8 + 31;
// Powers of two a running product may move between renormalisations:
// within the normal doubles, with room for the start in [1, 2) and rounding.
constexpr int kRangeBudget = 960;
// dB of one power of two in amplitude: 20 log10(2).
constexpr double kDbPerExponent = 6.0205999132796239;

struct Section {
  double b0, b1, b2, a1, a2;
  bool checked;  // the section can fall to -80 dB somewhere, or has poles to guard
  bool renormalise = false;  // bring the products back into range after this section
  // For the vector kernel, of a checked section: one bit per block of the
  // grid, set where its guards can fire (null: in every block).
  const std::uint64_t* guardBlocks = nullptr;
};

// Whether the vector kernel must apply a checked section's guards in block
// `block` (points block * kCurveBlock on).
inline bool GuardsBlock(const Section& sec, std::size_t block) {
  return !sec.guardBlocks || ((sec.guardBlocks[block / 64] >> (block % 64)) & 1) != 0;
}

// The blocks from `first` (a multiple of 64) on where any of the checked
// sections must apply its guards, one bit each.
inline std::uint64_t GuardedBlocks(const Section* const* checked, int count, std::size_t first) {
  std::uint64_t any = 0;
  for (int k = 0; k < count; ++k) {
    any |= checked[k]->guardBlocks ? checked[k]->guardBlocks[first / 64] : ~std::uint64_t{0};
  }
  return any;
}

// The grid's point arrays: `kCount` arrays of `n` 8-byte numbers in one new
// block, each starting on a 64-byte boundary, their starts spread over the
// 4 KB page so that no two arrays are a whole number of pages apart (the
// processor would then hold a load back for a store to another array, "4K
// aliasing", should a kernel ever write beside them).
template <std::size_t kCount>
std::array<std::byte*, kCount> SpreadArrays(std::unique_ptr<std::byte[]>& storage, std::size_t n) {
  constexpr std::size_t kLine = 64;
  // A whole number of lines and 5 more, so consecutive starts move 320
  // bytes along the page.
  const std::size_t stride = (n * 8 + kLine - 1) / kLine * kLine + 5 * kLine;
  storage = std::make_unique<std::byte[]>(kCount * stride + kLine);
  std::byte* base = storage.get();
  base += (kLine - reinterpret_cast<std::uintptr_t>(base) % kLine) % kLine;
  std::array<std::byte*, kCount> starts;
  for (std::size_t k = 0; k < kCount; ++k) starts[k] = base + k * stride;
  return starts;
}

template <typename T>
T* As(std::byte* bytes) {
  return reinterpret_cast<T*>(bytes);
}

// Writes the padded grid's magnitudes (dB) and phases (-pi..pi).
using Kernel = void (*)(const Section* sections, int count, const ResponseGrid& grid,
                        double* mag, double* phase);

// The biased exponent field of a non-negative double, and the power of two
// that brings a number with that field into [1, 2).
inline std::int64_t ExponentField(double m) {
  return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(m) >> 52);
}
inline double InverseScale(std::int64_t field) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(2046 - field) << 52);
}

// H = P / Q: |H|^2 = |P|^2 / |Q|^2 and arg H = arg(P conj Q). After the
// renormalisation both powers lie within [1, 8].
double CurveMagnitude(double pr, double pi, double qr, double qi, double floors,
                      std::int64_t exponent) {
  const double pp = pr * pr + pi * pi;
  const double qq = qr * qr + qi * qi;
  // An exact zero of a numerator: no level to draw.
  if (!(pp > 0.0 && qq > 0.0)) return kFloorDb * (floors + 1.0);
  return 10.0 * std::log10(pp / qq) + kDbPerExponent * static_cast<double>(exponent) +
         kFloorDb * floors;
}

void PortableKernel(const Section* sections, int count, const ResponseGrid& grid, double* mag,
                    double* phase) {
  const std::size_t n = grid.padded_size();
  for (std::size_t i = 0; i < n; ++i) {
    const double c1 = grid.c1()[i], s1 = grid.s1()[i], c2 = grid.c2()[i], s2 = grid.s2()[i];
    double pr = 1.0, pi = 0.0, qr = 1.0, qi = 0.0, floors = 0.0;
    std::int64_t exponent = 0;
    for (int s = 0; s < count; ++s) {
      const Section& sec = sections[s];
      double nr = sec.b0 + sec.b1 * c1 + sec.b2 * c2;
      double ni = sec.b1 * s1 + sec.b2 * s2;
      double dr = 1.0 + sec.a1 * c1 + sec.a2 * c2;
      double di = sec.a1 * s1 + sec.a2 * s2;
      if (sec.checked) {
        const double nn = nr * nr + ni * ni;
        double dd = dr * dr + di * di;
        if (dd < kMinDenominatorPower) {
          dr = kMinDenominator;
          di = 0.0;
          dd = kMinDenominatorPower;
        }
        if (nn <= kFloorPower * dd) {
          nr = 1.0;
          ni = 0.0;
          dr = 1.0;
          di = 0.0;
          floors += 1.0;
        }
      }
      const double npr = pr * nr - pi * ni;
      pi = pr * ni + pi * nr;
      pr = npr;
      const double nqr = qr * dr - qi * di;
      qi = qr * di + qi * dr;
      qr = nqr;
      if (sec.renormalise) {
        const std::int64_t fp = ExponentField(std::max(std::fabs(pr), std::fabs(pi)));
        const std::int64_t fq = ExponentField(std::max(std::fabs(qr), std::fabs(qi)));
        const double sp = InverseScale(fp), sq = InverseScale(fq);
        pr *= sp;
        pi *= sp;
        qr *= sq;
        qi *= sq;
        exponent += fp - fq;
      }
    }
    mag[i] = CurveMagnitude(pr, pi, qr, qi, floors, exponent);
    phase[i] = std::atan2(pi * qr - pr * qi, pr * qr + pi * qi);
  }
}

#ifdef VELMOX_CURVE_AVX2

#define VELMOX_AVX2_FMA __attribute__((target("avx2,fma")))

// The running numerator and denominator products of four points.
struct Lanes {
  __m256d pr, pi, qr, qi;
};

// One section's numerator (nr, ni) and denominator (dr, di) at four points.
struct Factors {
  __m256d nr, ni, dr, di;
};

// A section's coefficients, each in all four lanes.
struct Coefficients {
  __m256d b0, b1, b2, a1, a2;
};

VELMOX_AVX2_FMA inline Coefficients Broadcast(const Section& sec) {
  return {_mm256_set1_pd(sec.b0), _mm256_set1_pd(sec.b1), _mm256_set1_pd(sec.b2),
          _mm256_set1_pd(sec.a1), _mm256_set1_pd(sec.a2)};
}

VELMOX_AVX2_FMA inline Factors SectionFactors(const Coefficients& k, const double* c1p,
                                              const double* s1p, const double* c2p,
                                              const double* s2p) {
  const __m256d c1 = _mm256_loadu_pd(c1p), s1 = _mm256_loadu_pd(s1p);
  const __m256d c2 = _mm256_loadu_pd(c2p), s2 = _mm256_loadu_pd(s2p);
  return {_mm256_fmadd_pd(k.b2, c2, _mm256_fmadd_pd(k.b1, c1, k.b0)),
          _mm256_fmadd_pd(k.b2, s2, _mm256_mul_pd(k.b1, s1)),
          _mm256_fmadd_pd(k.a2, c2, _mm256_fmadd_pd(k.a1, c1, _mm256_set1_pd(1.0))),
          _mm256_fmadd_pd(k.a2, s2, _mm256_mul_pd(k.a1, s1))};
}

// The guards of a checked section: a denominator below kMinDenominator is
// taken as kMinDenominator, and a section at -80 dB or below counts a
// floor and multiplies nothing. The floors counted at the four points live
// in memory: they change only where a guard fires.
VELMOX_AVX2_FMA __attribute__((noinline, cold)) void ApplyGuards(Factors& f, __m256d nn,
                                                                 __m256d dd, double* floors) {
  const __m256d min_dd = _mm256_set1_pd(kMinDenominatorPower);
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d pole = _mm256_cmp_pd(dd, min_dd, _CMP_LT_OQ);
  f.dr = _mm256_blendv_pd(f.dr, _mm256_set1_pd(kMinDenominator), pole);
  f.di = _mm256_blendv_pd(f.di, zero, pole);
  dd = _mm256_blendv_pd(dd, min_dd, pole);
  const __m256d floored =
      _mm256_cmp_pd(nn, _mm256_mul_pd(_mm256_set1_pd(kFloorPower), dd), _CMP_LE_OQ);
  f.nr = _mm256_blendv_pd(f.nr, one, floored);
  f.ni = _mm256_blendv_pd(f.ni, zero, floored);
  f.dr = _mm256_blendv_pd(f.dr, one, floored);
  f.di = _mm256_blendv_pd(f.di, zero, floored);
  _mm256_storeu_pd(floors, _mm256_add_pd(_mm256_loadu_pd(floors), _mm256_and_pd(floored, one)));
}

// Whether a guard could fire at any of four points: the guards' own test
// on the same factors (the same operations on the same values, so the
// same rounding), with a margin of a factor of two on both limits, far
// beyond any rounding, should a compiler ever contract the two
// differently. The blocks are marked with this once per design, and the
// kernel skips the guards elsewhere.
VELMOX_AVX2_FMA inline bool MayGuard(const Factors& f) {
  const __m256d nn = _mm256_fmadd_pd(f.ni, f.ni, _mm256_mul_pd(f.nr, f.nr));
  const __m256d dd = _mm256_fmadd_pd(f.di, f.di, _mm256_mul_pd(f.dr, f.dr));
  const __m256d pole =
      _mm256_cmp_pd(dd, _mm256_set1_pd(2.0 * kMinDenominatorPower), _CMP_LT_OQ);
  const __m256d low =
      _mm256_cmp_pd(nn, _mm256_mul_pd(_mm256_set1_pd(2.0 * kFloorPower), dd), _CMP_LE_OQ);
  const __m256d any = _mm256_or_pd(pole, low);
  return !_mm256_testz_pd(any, any);
}

// Almost every block needs neither guard, so the test alone runs inline.
VELMOX_AVX2_FMA inline void GuardFactors(Factors& f, double* floors) {
  const __m256d nn = _mm256_fmadd_pd(f.ni, f.ni, _mm256_mul_pd(f.nr, f.nr));
  const __m256d dd = _mm256_fmadd_pd(f.di, f.di, _mm256_mul_pd(f.dr, f.dr));
  const __m256d pole = _mm256_cmp_pd(dd, _mm256_set1_pd(kMinDenominatorPower), _CMP_LT_OQ);
  const __m256d low =
      _mm256_cmp_pd(nn, _mm256_mul_pd(_mm256_set1_pd(kFloorPower), dd), _CMP_LE_OQ);
  // testz looks at the sign bits, which a true compare lane sets.
  const __m256d any = _mm256_or_pd(pole, low);
  if (!_mm256_testz_pd(any, any)) ApplyGuards(f, nn, dd, floors);
}

VELMOX_AVX2_FMA inline void MultiplyLanes(const Factors& f, Lanes& l) {
  const __m256d npr = _mm256_fmsub_pd(l.pr, f.nr, _mm256_mul_pd(l.pi, f.ni));
  l.pi = _mm256_fmadd_pd(l.pr, f.ni, _mm256_mul_pd(l.pi, f.nr));
  l.pr = npr;
  const __m256d nqr = _mm256_fmsub_pd(l.qr, f.dr, _mm256_mul_pd(l.qi, f.di));
  l.qi = _mm256_fmadd_pd(l.qr, f.di, _mm256_mul_pd(l.qi, f.dr));
  l.qr = nqr;
}

// The exponent field of max(|re|, |im|) per lane.
VELMOX_AVX2_FMA inline __m256i LaneExponent(__m256d re, __m256d im) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d m = _mm256_max_pd(_mm256_andnot_pd(sign, re), _mm256_andnot_pd(sign, im));
  return _mm256_srli_epi64(_mm256_castpd_si256(m), 52);
}

VELMOX_AVX2_FMA inline __m256d LaneInverseScale(__m256i field) {
  return _mm256_castsi256_pd(
      _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(2046), field), 52));
}

// Brings both products of four points into range and adds the powers of
// two taken out to the points' counts.
VELMOX_AVX2_FMA inline void RenormaliseLanes(Lanes& l, std::int64_t* exponent) {
  const __m256i fp = LaneExponent(l.pr, l.pi);
  const __m256i fq = LaneExponent(l.qr, l.qi);
  const __m256d sp = LaneInverseScale(fp), sq = LaneInverseScale(fq);
  l.pr = _mm256_mul_pd(l.pr, sp);
  l.pi = _mm256_mul_pd(l.pi, sp);
  l.qr = _mm256_mul_pd(l.qr, sq);
  l.qi = _mm256_mul_pd(l.qi, sq);
  auto* counts = reinterpret_cast<__m256i*>(exponent);
  _mm256_storeu_si256(counts, _mm256_add_epi64(_mm256_loadu_si256(counts), _mm256_sub_epi64(fp, fq)));
}

// The logarithm and arctangent of four points, inline, with one division
// each. Both follow fdlibm (the reductions and polynomials of its log and
// atan); on the values the kernel gives them they are within 2.4e-16 of
// the exact logarithm of the ratio (the C library's log of the divided
// ratio: 3.3e-16) and 1.5 units in the last place of the exact arctangent.
VELMOX_AVX2_FMA inline __m256d Splat(double v) { return _mm256_set1_pd(v); }

// Whole numbers far below 2^51 held in 64-bit lanes, as doubles (added to
// the 1.5 * 2^52 bias, they are its low bits).
VELMOX_AVX2_FMA inline __m256d LaneToDouble(__m256i k) {
  const __m256d bias = Splat(6755399441055744.0);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(k, _mm256_castpd_si256(bias))), bias);
}

// ln(p / q) of four pairs of positive normal numbers, without dividing p
// by q: p / q = 2^k mp / mq with mp / mq in [sqrt(2)/2, sqrt(2)], and
// ln(mp / mq) = 2 atanh(s) = 2s + s R(s^2), s = (mp - mq) / (mp + mq),
// |s| < 0.1716.
VELMOX_AVX2_FMA inline __m256d LaneLogRatio(__m256d p, __m256d q) {
  const __m256i mantissa = _mm256_set1_epi64x(0x000FFFFFFFFFFFFF);
  const __m256i one = _mm256_castpd_si256(Splat(1.0));
  const __m256i pb = _mm256_castpd_si256(p), qb = _mm256_castpd_si256(q);
  __m256i k = _mm256_sub_epi64(_mm256_srli_epi64(pb, 52), _mm256_srli_epi64(qb, 52));
  __m256d mp = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(pb, mantissa), one));
  __m256d mq = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(qb, mantissa), one));
  const __m256d sqrt2 = Splat(std::numbers::sqrt2);
  const __m256d above = _mm256_cmp_pd(mp, _mm256_mul_pd(sqrt2, mq), _CMP_GT_OQ);
  const __m256d below = _mm256_cmp_pd(_mm256_mul_pd(sqrt2, mp), mq, _CMP_LT_OQ);
  mq = _mm256_blendv_pd(mq, _mm256_add_pd(mq, mq), above);
  mp = _mm256_blendv_pd(mp, _mm256_add_pd(mp, mp), below);
  // A true compare lane is -1.
  k = _mm256_add_epi64(_mm256_sub_epi64(k, _mm256_castpd_si256(above)),
                       _mm256_castpd_si256(below));
  const __m256d kd = LaneToDouble(k);
  // mp - mq is exact (they are within a factor of two).
  const __m256d s = _mm256_div_pd(_mm256_sub_pd(mp, mq), _mm256_add_pd(mp, mq));
  const __m256d z = _mm256_mul_pd(s, s), w = _mm256_mul_pd(z, z);
  const __m256d even = _mm256_mul_pd(
      w, _mm256_fmadd_pd(w, _mm256_fmadd_pd(w, Splat(1.531383769920937332e-01),
                                            Splat(2.222219843214978396e-01)),
                         Splat(3.999999999940941908e-01)));
  const __m256d odd = _mm256_mul_pd(
      z, _mm256_fmadd_pd(
             w, _mm256_fmadd_pd(w, _mm256_fmadd_pd(w, Splat(1.479819860511658591e-01),
                                                   Splat(1.818357216161805012e-01)),
                                Splat(2.857142874366239149e-01)),
             Splat(6.666666666666735130e-01)));
  // k ln2_hi + (k ln2_lo + 2s + s R), ln 2 in two parts (k ln2_hi is exact).
  const __m256d small =
      _mm256_fmadd_pd(s, _mm256_add_pd(odd, even),
                      _mm256_fmadd_pd(kd, Splat(1.90821492927058770002e-10), _mm256_add_pd(s, s)));
  return _mm256_fmadd_pd(kd, Splat(6.93147180369123816490e-01), small);
}

// atan2(y, x) of four points, not both zero.
VELMOX_AVX2_FMA inline __m256d LaneAtan2(__m256d y, __m256d x) {
  const __m256d sign = Splat(-0.0);
  const __m256d ax = _mm256_andnot_pd(sign, x), ay = _mm256_andnot_pd(sign, y);
  // t = min / max in [0, 1]; the angle is taken from pi/2 where |y| > |x|.
  const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
  const __m256d num = _mm256_min_pd(ax, ay);
  const __m256d den = _mm256_max_pd(_mm256_max_pd(ax, ay), Splat(DBL_MIN));
  // atan t = atan c + atan u, u = (t - c) / (1 + c t), c = 0, 1/2 or 1 so
  // that |u| <= 7/16; atan c in two parts. u is formed from num and den
  // directly: one division.
  const __m256d mid = _mm256_cmp_pd(num, _mm256_mul_pd(Splat(7.0 / 16.0), den), _CMP_GE_OQ);
  const __m256d top = _mm256_cmp_pd(num, _mm256_mul_pd(Splat(11.0 / 16.0), den), _CMP_GE_OQ);
  const __m256d c = _mm256_blendv_pd(_mm256_and_pd(mid, Splat(0.5)), Splat(1.0), top);
  const __m256d atan_hi = _mm256_blendv_pd(_mm256_and_pd(mid, Splat(4.63647609000806093515e-01)),
                                           Splat(7.85398163397448278999e-01), top);
  const __m256d atan_lo = _mm256_blendv_pd(_mm256_and_pd(mid, Splat(2.26987774529616870924e-17)),
                                           Splat(3.06161699786838301793e-17), top);
  // num - c den is exact (num is at least den / 4 where c > 0).
  const __m256d u = _mm256_div_pd(_mm256_fnmadd_pd(c, den, num), _mm256_fmadd_pd(c, num, den));
  const __m256d z = _mm256_mul_pd(u, u), w = _mm256_mul_pd(z, z);
  __m256d odd = Splat(1.62858201153657823623e-02);
  odd = _mm256_fmadd_pd(w, odd, Splat(4.97687799461593236017e-02));
  odd = _mm256_fmadd_pd(w, odd, Splat(6.66107313738753120669e-02));
  odd = _mm256_fmadd_pd(w, odd, Splat(9.09088713343650656196e-02));
  odd = _mm256_fmadd_pd(w, odd, Splat(1.42857142725034663711e-01));
  odd = _mm256_fmadd_pd(w, odd, Splat(3.33333333333329318027e-01));
  odd = _mm256_mul_pd(z, odd);
  __m256d even = Splat(-3.65315727442169155270e-02);
  even = _mm256_fmadd_pd(w, even, Splat(-5.83357013379057348645e-02));
  even = _mm256_fmadd_pd(w, even, Splat(-7.69187620504482999495e-02));
  even = _mm256_fmadd_pd(w, even, Splat(-1.11111104054623557880e-01));
  even = _mm256_fmadd_pd(w, even, Splat(-1.99999999998764832476e-01));
  even = _mm256_mul_pd(w, even);
  // atan_hi - ((u (odd + even) - atan_lo) - u)
  const __m256d a = _mm256_sub_pd(
      atan_hi, _mm256_sub_pd(_mm256_fmsub_pd(u, _mm256_add_pd(odd, even), atan_lo), u));
  __m256d angle = _mm256_blendv_pd(a, _mm256_sub_pd(Splat(kPi / 2.0), a), steep);
  const __m256d left = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
  angle = _mm256_blendv_pd(angle, _mm256_sub_pd(Splat(kPi), angle), left);
  return _mm256_or_pd(angle, _mm256_and_pd(y, sign));
}

// dB of a power ratio per unit of its natural logarithm: 10 / ln 10.
constexpr double kDbPerNeper = 4.3429448190325182765;

// Magnitude (dB) and phase of four points, as CurveMagnitude and atan2.
VELMOX_AVX2_FMA inline void StoreLanes(const Lanes& l, const double* floorCounts,
                                       const std::int64_t* exponentCounts, double* mag,
                                       double* phase) {
  const __m256d floors = _mm256_loadu_pd(floorCounts);
  const __m256i exponents = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(exponentCounts));
  const __m256d pp = _mm256_fmadd_pd(l.pi, l.pi, _mm256_mul_pd(l.pr, l.pr));
  const __m256d qq = _mm256_fmadd_pd(l.qi, l.qi, _mm256_mul_pd(l.qr, l.qr));
  const __m256d re = _mm256_fmadd_pd(l.pi, l.qi, _mm256_mul_pd(l.pr, l.qr));
  const __m256d im = _mm256_fmsub_pd(l.pi, l.qr, _mm256_mul_pd(l.pr, l.qi));
  const __m256d exponent = LaneToDouble(exponents);  // far below 2^51
  const __m256d zero = _mm256_setzero_pd();
  const __m256d level =
      _mm256_and_pd(_mm256_cmp_pd(pp, zero, _CMP_GT_OQ), _mm256_cmp_pd(qq, zero, _CMP_GT_OQ));
  const __m256d floor_db = _mm256_set1_pd(kFloorDb);
  // A lane with no level takes the logarithm of 1 / 1; its values are
  // replaced.
  const __m256d log = LaneLogRatio(_mm256_blendv_pd(Splat(1.0), pp, level),
                                   _mm256_blendv_pd(Splat(1.0), qq, level));
  const __m256d angle = LaneAtan2(im, re);
  const __m256d db = _mm256_fmadd_pd(floor_db, floors,
                                     _mm256_fmadd_pd(Splat(kDbPerExponent), exponent,
                                                     _mm256_mul_pd(Splat(kDbPerNeper), log)));
  const __m256d floored = _mm256_mul_pd(floor_db, _mm256_add_pd(floors, _mm256_set1_pd(1.0)));
  _mm256_storeu_pd(mag, _mm256_blendv_pd(floored, db, level));
  _mm256_storeu_pd(phase, _mm256_and_pd(angle, level));
}

// A block of two vectors (8 points) whose running products stay in
// registers through every section: a section costs its arithmetic and the
// loads of the block's grid values (from the first level cache). Two
// vectors give four independent product chains, enough to hide the latency
// of a multiply-add. The floors and powers of two counted per point stay
// in memory, as they change only where a guard fires or at a
// renormalisation.
static_assert(ResponseGrid::kCurveBlock == 8);

// Multiplies one section into the products of a block's two vectors;
// `kChecked` applies the section's guards first. Inlined, so the products
// stay in registers.
template <bool kChecked>
VELMOX_AVX2_FMA __attribute__((always_inline)) inline void MultiplyBlock(
    const Section& sec, const ResponseGrid& grid, std::size_t i, Lanes& l0, Lanes& l1,
    double* floors) {
  const Coefficients k = Broadcast(sec);
  Factors f0 = SectionFactors(k, grid.c1() + i, grid.s1() + i, grid.c2() + i, grid.s2() + i);
  Factors f1 = SectionFactors(k, grid.c1() + i + 4, grid.s1() + i + 4, grid.c2() + i + 4,
                              grid.s2() + i + 4);
  if constexpr (kChecked) {
    GuardFactors(f0, floors);
    GuardFactors(f1, floors + 4);
  }
  MultiplyLanes(f0, l0);
  MultiplyLanes(f1, l1);
}

// The products and counts of a run of points, kept while the run's blocks
// are multiplied and turned into decibels and phases afterwards, in a loop
// of their own: within the section loop the logarithm's and arctangent's
// constants and temporaries would take the registers the products need,
// and per block they would be loaded again for every eight points.
struct Chunk {
  static constexpr std::size_t kPoints = 64;
  alignas(32) double pr[kPoints], pi[kPoints], qr[kPoints], qi[kPoints];
  alignas(32) double floors[kPoints];
  alignas(32) std::int64_t exponent[kPoints];

  VELMOX_AVX2_FMA void Keep(std::size_t at, const Lanes& l) {
    _mm256_store_pd(pr + at, l.pr);
    _mm256_store_pd(pi + at, l.pi);
    _mm256_store_pd(qr + at, l.qr);
    _mm256_store_pd(qi + at, l.qi);
  }
};

// Writes the decibels and phases of the chunk's first `points` points (a
// multiple of 4).
VELMOX_AVX2_FMA __attribute__((noinline, aligned(64))) void FinishChunk(const Chunk& chunk,
                                                                       std::size_t points,
                                                                       double* mag,
                                                                       double* phase) {
  for (std::size_t k = 0; k < points; k += 4) {
    const Lanes l{_mm256_load_pd(chunk.pr + k), _mm256_load_pd(chunk.pi + k),
                  _mm256_load_pd(chunk.qr + k), _mm256_load_pd(chunk.qi + k)};
    StoreLanes(l, chunk.floors + k, chunk.exponent + k, mag + k, phase + k);
  }
}

// Multiplies sections [first, last) into a block's products with no
// guards: the bare arithmetic, in a function of its own so that the
// products and coefficients have the registers to themselves.
VELMOX_AVX2_FMA __attribute__((noinline, aligned(64))) void MultiplyPlainRun(
    const Section* first, const Section* last, const ResponseGrid& grid, std::size_t i, Lanes& l0,
    Lanes& l1) {
  Lanes a = l0, b = l1;
  for (const Section* sec = first; sec != last; ++sec) {
    MultiplyBlock<false>(*sec, grid, i, a, b, nullptr);
  }
  l0 = a;
  l1 = b;
}

// Multiplies one section into a block's products with its guards.
VELMOX_AVX2_FMA __attribute__((noinline)) void MultiplyGuarded(const Section& sec,
                                                               const ResponseGrid& grid,
                                                               std::size_t i, Lanes& l0, Lanes& l1,
                                                               double* floors) {
  MultiplyBlock<true>(sec, grid, i, l0, l1, floors);
}

// Points outer, sections inner, in the same order and with the same
// operations per point as the portable kernel. Most blocks are beyond the
// reach of every guard (a pass filter's guards fire only at the few points
// next to its zeros): those run the sections' bare arithmetic, stopping
// only to renormalise.
VELMOX_AVX2_FMA void Avx2Kernel(const Section* sections, int count, const ResponseGrid& grid,
                                double* mag, double* phase) {
  const std::size_t n = grid.padded_size();
  const Lanes start{_mm256_set1_pd(1.0), _mm256_setzero_pd(), _mm256_set1_pd(1.0),
                    _mm256_setzero_pd()};
  // The checked sections, and where the runs of sections end at a
  // renormalisation (the last one ends at the last section).
  std::array<const Section*, kMaxSections> checked, runEnds;
  int checkedCount = 0, runCount = 0;
  for (int s = 0; s < count; ++s) {
    if (sections[s].checked) checked[checkedCount++] = &sections[s];
    if (sections[s].renormalise) runEnds[runCount++] = &sections[s] + 1;
  }
  std::uint64_t guardedBlocks = 0;  // of the 64 blocks from the last multiple of 64 on
  Chunk chunk;
  for (std::size_t from = 0; from < n; from += Chunk::kPoints) {
    const std::size_t points = std::min(Chunk::kPoints, n - from);
    std::fill_n(chunk.floors, points, 0.0);
    std::fill_n(chunk.exponent, points, 0);
    for (std::size_t at = 0; at < points; at += ResponseGrid::kCurveBlock) {
      const std::size_t i = from + at;
      double* floors = chunk.floors + at;
      std::int64_t* exponent = chunk.exponent + at;
      Lanes l0 = start, l1 = start;
      const std::size_t block = i / ResponseGrid::kCurveBlock;
      if (block % 64 == 0) guardedBlocks = GuardedBlocks(checked.data(), checkedCount, block);
      const bool guarded = ((guardedBlocks >> (block % 64)) & 1) != 0;
      if (!guarded) {
        const Section* run = sections;
        for (int r = 0; r < runCount; ++r) {
          MultiplyPlainRun(run, runEnds[r], grid, i, l0, l1);
          run = runEnds[r];
          RenormaliseLanes(l0, exponent);
          RenormaliseLanes(l1, exponent + 4);
        }
      } else {
        // Runs of plain sections between the ones to guard here.
        const Section* run = sections;
        for (int s = 0; s < count; ++s) {
          const Section& sec = sections[s];
          const bool guard = sec.checked && GuardsBlock(sec, block);
          if (!guard && !sec.renormalise) continue;
          const Section* runEnd = guard ? &sec : &sec + 1;
          if (run != runEnd) MultiplyPlainRun(run, runEnd, grid, i, l0, l1);
          if (guard) MultiplyGuarded(sec, grid, i, l0, l1, floors);
          run = &sec + 1;
          if (sec.renormalise) {
            RenormaliseLanes(l0, exponent);
            RenormaliseLanes(l1, exponent + 4);
          }
        }
      }
      chunk.Keep(at, l0);
      chunk.Keep(at + 4, l1);
    }
    FinishChunk(chunk, points, mag + from, phase + from);
  }
}

// Sets the bits of `marks` (one per block of the grid) where the section's
// guards could fire in the kernel above: the same factors, tested with
// MayGuard.
VELMOX_AVX2_FMA void Avx2MarkGuardBlocks(const Section& sec, const ResponseGrid& grid,
                                         std::uint64_t* marks) {
  const Coefficients k = Broadcast(sec);
  const std::size_t blocks = grid.padded_size() / ResponseGrid::kCurveBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = b * ResponseGrid::kCurveBlock; i < (b + 1) * ResponseGrid::kCurveBlock;
         i += 4) {
      const Factors f =
          SectionFactors(k, grid.c1() + i, grid.s1() + i, grid.c2() + i, grid.s2() + i);
      if (MayGuard(f)) marks[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
}

// Asks the C library, which probed the processor when it loaded; the
// compiler's own probe would run it again in a constructor at every start.
// (Clang, which builds only the fuzz targets, uses its own probe.)
bool HasAvx2() {
#if defined(__clang__)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  static const bool has = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
#endif
  return has;
}

#endif  // VELMOX_CURVE_AVX2

Kernel ChooseKernel(CurveKernel kernel) {
#ifdef VELMOX_CURVE_AVX2
  if (kernel != CurveKernel::kPortable && HasAvx2()) return Avx2Kernel;
#else
  (void)kernel;
#endif
  return PortableKernel;
}

// The least |a z^2 + b z + c| on the unit circle: |a| times the distances
// of the roots to the circle (for a line, ||b| - |c||).
double LeastOnUnitCircle(double a, double b, double c) {
  if (a == 0.0) return std::fabs(std::fabs(b) - std::fabs(c));
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) {
    // A complex pair: both roots at sqrt(c / a) from the origin.
    const double r = std::sqrt(c / a);
    return std::fabs(a) * (1.0 - r) * (1.0 - r);
  }
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  if (q == 0.0) return std::fabs(a);  // both roots at the origin
  const double z1 = q / a, z2 = c / q;
  return std::fabs(a) * std::fabs(std::fabs(z1) - 1.0) * std::fabs(std::fabs(z2) - 1.0);
}

// Powers of two: the least whole one above x, and the largest at most x.
// Anything not a positive finite number spends the whole budget.
int BitsAbove(double x) {
  return x > 0.0 && std::isfinite(x) ? std::ilogb(x) + 1 : kRangeBudget;
}
int BitsBelow(double x) {
  return x > 0.0 && std::isfinite(x) ? std::ilogb(x) : -kRangeBudget;
}

// How far (in powers of two) one section can move each running product at
// any point, after its guards: up to `up`, down to `down`.
struct SectionRange {
  int upP, downP, upQ, downQ;
};

SectionRange RangeOf(const Section& sec) {
  // |N| = |b0 z^2 + b1 z + b2| and |D| = |z^2 + a1 z + a2| on the circle.
  double upP = std::fabs(sec.b0) + std::fabs(sec.b1) + std::fabs(sec.b2);
  double upQ = 1.0 + std::fabs(sec.a1) + std::fabs(sec.a2);
  double downQ = LeastOnUnitCircle(1.0, sec.a1, sec.a2);
  if (sec.checked) downQ = std::max(downQ, kMinDenominator);
  // A section stays above -80 dB (1e-4) of its denominator, or is floored.
  double downP = std::max(LeastOnUnitCircle(sec.b0, sec.b1, sec.b2), 1e-4 * downQ);
  if (sec.checked) {
    // A floored section multiplies by exactly 1.
    upP = std::max(upP, 1.0);
    upQ = std::max(upQ, 1.0);
    downP = std::min(downP, 1.0);
    downQ = std::min(downQ, 1.0);
  }
  return {BitsAbove(upP), BitsBelow(downP), BitsAbove(upQ), BitsBelow(downQ)};
}

// Marks the sections after which both kernels renormalise: where the next
// section could take a product out of range, and the last.
void PlanRenormalisation(Section* sections, const SectionRange* ranges, int count) {
  // After a renormalisation a product's size lies in [1, 2 sqrt 2).
  constexpr int kStartUp = 2;
  int upP = kStartUp, downP = 0, upQ = kStartUp, downQ = 0;
  for (int s = 0; s < count; ++s) {
    const SectionRange& r = ranges[s];
    const bool outOfRange = upP + r.upP > kRangeBudget || downP + r.downP < -kRangeBudget ||
                            upQ + r.upQ > kRangeBudget || downQ + r.downQ < -kRangeBudget;
    if (s > 0 && outOfRange) {
      sections[s - 1].renormalise = true;
      upP = upQ = kStartUp;
      downP = downQ = 0;
    }
    upP += r.upP;
    downP += r.downP;
    upQ += r.upQ;
    downQ += r.downQ;
  }
  if (count > 0) sections[count - 1].renormalise = true;
}

// A section as designed, with what the planning and the vector kernel need
// to know of it; worked out once per design.
struct DesignedSection {
  Section section;
  SectionRange range;
  std::vector<std::uint64_t> guardBlocks;  // see Section::guardBlocks; empty: every block
};

void FinishDesign(DesignedSection& d, const ResponseGrid& grid) {
  d.range = RangeOf(d.section);
  d.guardBlocks.clear();
#ifdef VELMOX_CURVE_AVX2
  if (d.section.checked && HasAvx2()) {
    const std::size_t blocks = grid.padded_size() / ResponseGrid::kCurveBlock;
    d.guardBlocks.assign((blocks + 63) / 64, 0);
    Avx2MarkGuardBlocks(d.section, grid, d.guardBlocks.data());
  }
#else
  (void)grid;
#endif
}

// The values a design depends on, compared bit for bit (a NaN read from a
// file matches itself, so it is not redesigned at every call).
struct PassKey {
  std::int32_t fs, type, slope;
  std::uint8_t bypass;
  bool operator==(const PassKey&) const = default;
};

struct BandKey {
  std::uint32_t gain, q;  // the gain as the band is taken (0 when off or zeroed)
  std::int32_t freq;
  std::uint8_t type;
  bool operator==(const BandKey&) const = default;
};

struct PassDesign {
  bool valid = false;
  PassKey key{};
  int count = 0;
  std::array<DesignedSection, 4> sections;
};

struct BandDesign {
  bool valid = false;
  BandKey key{};
  bool unity = false;  // exactly 1: multiplies nothing
  DesignedSection designed;
};

// The designs last made for one channel's crossover and band storage.
struct ChannelDesigns {
  const Crossover* crossover = nullptr;
  const EqBand* bands = nullptr;
  std::uint64_t gridId = 0;
  std::uint64_t lastUse = 0;
  PassDesign hp, lp;
  std::array<BandDesign, 31> band;

  void Forget() {
    hp.valid = lp.valid = false;
    for (BandDesign& b : band) b.valid = false;
  }
};

// More than the 32 channels of the largest model, so redrawing every
// channel finds each one's designs; beyond that the least recently used
// storage is forgotten.
constexpr std::size_t kRememberedChannels = 40;

ChannelDesigns& DesignsFor(const Crossover& crossover, const EqBand* bands,
                           const ResponseGrid& grid) {
  thread_local std::vector<std::unique_ptr<ChannelDesigns>> remembered;
  thread_local std::uint64_t clock = 0;
  ++clock;
  ChannelDesigns* found = nullptr;
  for (const auto& d : remembered) {
    if (d->crossover == &crossover && d->bands == bands) {
      found = d.get();
      break;
    }
  }
  if (!found) {
    if (remembered.size() < kRememberedChannels) {
      remembered.push_back(std::make_unique<ChannelDesigns>());
      found = remembered.back().get();
    } else {
      found = std::min_element(remembered.begin(), remembered.end(), [](const auto& a,
                                                                        const auto& b) {
                return a->lastUse < b->lastUse;
              })->get();
    }
    found->crossover = &crossover;
    found->bands = bands;
    found->Forget();
  }
  if (found->gridId != grid.id()) {
    found->gridId = grid.id();
    found->Forget();
  }
  found->lastUse = clock;
  return *found;
}

void UpdatePassDesign(const PassFilter& filter, int kind, const ResponseGrid& grid,
                      PassDesign& design) {
  const PassKey key{filter.fs, filter.type, filter.slope, filter.bypass};
  if (design.valid && design.key == key) return;
  design.valid = true;
  design.key = key;
  design.count = 0;
  if (filter.bypass) return;
  std::array<Biquad, 4> designed;
  design.count = DesignPassSections(kind, filter.fs, filter.slope, filter.type, designed);
  for (int s = 0; s < design.count; ++s) {
    const Biquad& bq = designed[s];
    DesignedSection& d = design.sections[s];
    d.section = {bq.b[0], bq.b[1], bq.b[2], bq.a[1], bq.a[2], true};
    FinishDesign(d, grid);
  }
}

void UpdateBandDesign(const EqBand& band, bool zeroGains, const ResponseGrid& grid,
                      BandDesign& design) {
  const float gainTaken = zeroGains || !band.enable ? 0.0f : band.gain;
  const BandKey key{std::bit_cast<std::uint32_t>(gainTaken), std::bit_cast<std::uint32_t>(band.q),
                    band.freq, band.type};
  if (design.valid && design.key == key) return;
  design.valid = true;
  design.key = key;
  const double gain = HoldBandGain(gainTaken);
  const Biquad bq = EqBandBiquad(kFilterSampleRate, band.freq, gain, band.q, band.type);
  // A band at 0 dB has equal numerator and denominator: exactly 1.
  design.unity = bq.b == bq.a;
  if (design.unity) return;
  // Peaking and shelf bands stay between 0 dB and their gain, and
  // all-pass bands at 0 dB, so only a deep cut can reach the floor.
  design.designed.section = {bq.b[0], bq.b[1], bq.b[2], bq.a[1], bq.a[2], gain <= -79.0};
  FinishDesign(design.designed, grid);
}

// The channel's sections in the order they are multiplied, with their
// ranges: the high-pass, the low-pass, then the bands.
struct ChannelSections {
  std::array<Section, kMaxSections> sections;
  std::array<SectionRange, kMaxSections> ranges;
  int count = 0;

  void Add(const DesignedSection& d) {
    sections[count] = d.section;
    sections[count].guardBlocks = d.guardBlocks.empty() ? nullptr : d.guardBlocks.data();
    ranges[count] = d.range;
    ++count;
  }
  void Add(const PassDesign& pass) {
    for (int s = 0; s < pass.count; ++s) Add(pass.sections[s]);
  }
};

}  // namespace

ResponseGrid::ResponseGrid(std::span<const double> freq) : freq_(freq.begin(), freq.end()) {
  static std::atomic<std::uint64_t> lastId{0};
  id_ = ++lastId;
  const std::size_t n = freq.size();
  padded_ = (n + kCurveBlock - 1) / kCurveBlock * kCurveBlock;
  const auto a = SpreadArrays<4>(points_, padded_);
  c1_ = As<double>(a[0]);
  s1_ = As<double>(a[1]);
  c2_ = As<double>(a[2]);
  s2_ = As<double>(a[3]);
  const double f = n >= 2 && freq[n - 2] > 0.0 ? freq[n - 2] : kFilterSampleRate / 2.0;
  for (std::size_t i = 0; i < padded_; ++i) {
    const double fi = n == 0 ? 0.0 : freq[std::min(i, n - 1)];
    const double angle = -2.0 * kPi * (fi * 0.5 / f);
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

bool CurveKernelAvailable(CurveKernel kernel) {
  if (kernel != CurveKernel::kAvx2) return true;
#ifdef VELMOX_CURVE_AVX2
  return HasAvx2();
#else
  return false;
#endif
}

void ComputeChannelCurve(const ResponseGrid& grid, const Crossover& crossover, const EqBand* bands,
                         int bandCount, bool zeroGains, std::span<double> mag,
                         std::span<double> phase, CurveKernel kernel) {
  const std::size_t n = std::min({grid.size(), mag.size(), phase.size()});
  ChannelDesigns& designs = DesignsFor(crossover, bands, grid);
  UpdatePassDesign(crossover.hp, kHighPass, grid, designs.hp);
  UpdatePassDesign(crossover.lp, kLowPass, grid, designs.lp);
  ChannelSections channel;
  channel.Add(designs.hp);
  channel.Add(designs.lp);
  const int usedBands = bands ? std::clamp(bandCount, 0, 31) : 0;
  for (int i = 0; i < usedBands; ++i) {
    BandDesign& band = designs.band[i];
    UpdateBandDesign(bands[i], zeroGains, grid, band);
    if (!band.unity) channel.Add(band.designed);
  }
  const int count = channel.count;
  Section* sections = channel.sections.data();
  PlanRenormalisation(sections, channel.ranges.data(), count);

  thread_local std::vector<double> padded_mag, padded_phase;
  const std::size_t padded = grid.padded_size();
  // The kernels write whole blocks: straight into the caller's arrays when
  // the grid has no padding, else through a padded copy.
  if (n == padded) {
    ChooseKernel(kernel)(sections, count, grid, mag.data(), phase.data());
    return;
  }
  padded_mag.resize(padded);
  padded_phase.resize(padded);
  ChooseKernel(kernel)(sections, count, grid, padded_mag.data(), padded_phase.data());
  std::copy_n(padded_mag.begin(), n, mag.begin());
  std::copy_n(padded_phase.begin(), n, phase.begin());
}

}  // namespace velmox::model
