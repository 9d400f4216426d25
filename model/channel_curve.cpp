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
// on the same factors, with a hundredfold margin on both limits (the blocks
// are marked once per design with this, and the kernel skips the test
// elsewhere; the margin keeps the marks on the safe side should the
// compiler ever round the two differently).
VELMOX_AVX2_FMA inline bool MayGuard(const Factors& f) {
  const __m256d nn = _mm256_fmadd_pd(f.ni, f.ni, _mm256_mul_pd(f.nr, f.nr));
  const __m256d dd = _mm256_fmadd_pd(f.di, f.di, _mm256_mul_pd(f.dr, f.dr));
  const __m256d pole =
      _mm256_cmp_pd(dd, _mm256_set1_pd(100.0 * kMinDenominatorPower), _CMP_LT_OQ);
  const __m256d low =
      _mm256_cmp_pd(nn, _mm256_mul_pd(_mm256_set1_pd(100.0 * kFloorPower), dd), _CMP_LE_OQ);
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

#ifdef VELMOX_HAVE_LIBMVEC
// glibc's vector math (libmvec), AVX2 variants of log10 and atan2.
extern "C" __m256d _ZGVdN4v_log10(__m256d x);
extern "C" __m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);
#endif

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
  // The exponent difference is far below 2^51: converted with the
  // 1.5 * 2^52 bias.
  const __m256d bias = _mm256_set1_pd(6755399441055744.0);
  const __m256d exponent = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_add_epi64(exponents, _mm256_castpd_si256(bias))), bias);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d level =
      _mm256_and_pd(_mm256_cmp_pd(pp, zero, _CMP_GT_OQ), _mm256_cmp_pd(qq, zero, _CMP_GT_OQ));
  const __m256d floor_db = _mm256_set1_pd(kFloorDb);
#ifdef VELMOX_HAVE_LIBMVEC
  const __m256d ratio = _mm256_div_pd(pp, _mm256_blendv_pd(_mm256_set1_pd(1.0), qq, level));
  const __m256d log10 = _ZGVdN4v_log10(_mm256_blendv_pd(_mm256_set1_pd(1.0), ratio, level));
  const __m256d angle = _ZGVdN4vv_atan2(im, re);
#else
  alignas(32) double ratio_lanes[4], log10_lanes[4], re_lanes[4], im_lanes[4], angle_lanes[4];
  _mm256_store_pd(ratio_lanes, _mm256_div_pd(pp, qq));
  _mm256_store_pd(re_lanes, re);
  _mm256_store_pd(im_lanes, im);
  for (int k = 0; k < 4; ++k) {
    log10_lanes[k] = ratio_lanes[k] > 0.0 ? std::log10(ratio_lanes[k]) : 0.0;
    angle_lanes[k] = std::atan2(im_lanes[k], re_lanes[k]);
  }
  const __m256d log10 = _mm256_load_pd(log10_lanes);
  const __m256d angle = _mm256_load_pd(angle_lanes);
#endif
  const __m256d db = _mm256_fmadd_pd(floor_db, floors,
                                     _mm256_fmadd_pd(_mm256_set1_pd(kDbPerExponent), exponent,
                                                     _mm256_mul_pd(_mm256_set1_pd(10.0), log10)));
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

// Points outer, sections inner, in the same order and with the same
// operations per point as the portable kernel.
VELMOX_AVX2_FMA void Avx2Kernel(const Section* sections, int count, const ResponseGrid& grid,
                                double* mag, double* phase) {
  const std::size_t n = grid.padded_size();
  const Lanes start{_mm256_set1_pd(1.0), _mm256_setzero_pd(), _mm256_set1_pd(1.0),
                    _mm256_setzero_pd()};
  for (std::size_t i = 0; i < n; i += ResponseGrid::kCurveBlock) {
    Lanes l0 = start, l1 = start;
    alignas(32) double floors[ResponseGrid::kCurveBlock] = {};
    alignas(32) std::int64_t exponent[ResponseGrid::kCurveBlock] = {};
    const std::size_t block = i / ResponseGrid::kCurveBlock;
    for (int s = 0; s < count; ++s) {
      const Section& sec = sections[s];
      if (sec.checked && GuardsBlock(sec, block)) {
        MultiplyBlock<true>(sec, grid, i, l0, l1, floors);
      } else {
        MultiplyBlock<false>(sec, grid, i, l0, l1, floors);
      }
      if (sec.renormalise) {
        RenormaliseLanes(l0, exponent);
        RenormaliseLanes(l1, exponent + 4);
      }
    }
    StoreLanes(l0, floors, exponent, mag + i, phase + i);
    StoreLanes(l1, floors + 4, exponent + 4, mag + i + 4, phase + i + 4);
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
      const Factors f = SectionFactors(k, grid.c1() + i, grid.s1() + i, grid.c2() + i, grid.s2() + i);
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
