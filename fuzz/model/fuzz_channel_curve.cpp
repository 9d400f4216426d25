// Feeds arbitrary stored values (any bit pattern for the floats, any integer
// for frequencies, types and slopes) to the chart curve of a channel. Every
// point must come out finite, from each kernel this processor can run, and
// the kernels must agree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/channel_curve.h"
#include "model/channel_records.h"
#include "model/filter_math.h"

namespace {

using namespace velmox::model;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <class T>
  T Next() {
    T value{};
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T) && at_ < size_; ++i) bytes[i] = data_[at_++];
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

PassFilter NextFilter(Reader& r) {
  PassFilter f;
  f.fs = r.Next<std::int32_t>();
  f.type = r.Next<std::int32_t>();
  f.slope = r.Next<std::int32_t>();
  f.bypass = r.Next<std::uint8_t>() & 1;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  Crossover crossover;
  crossover.hp = NextFilter(r);
  crossover.lp = NextFilter(r);
  const int count = r.Next<std::uint8_t>() % 32;
  std::vector<EqBand> bands(static_cast<std::size_t>(count));
  for (EqBand& band : bands) {
    band.gain = r.Next<float>();
    band.q = r.Next<float>();
    band.freq = r.Next<std::int32_t>();
    band.enable = r.Next<std::uint8_t>() & 1;
    band.type = r.Next<std::uint8_t>();
  }
  const bool zero = r.Next<std::uint8_t>() & 1;
  std::vector<double> mag(kChartPoints), phase(kChartPoints);
  std::vector<double> ref(kChartPoints), refPhase(kChartPoints);
  ComputeChannelCurve(ResponseGrid::Chart(), crossover, bands.data(), count, zero, ref, refPhase,
                      CurveKernel::kPortable);
  for (int i = 0; i < kChartPoints; ++i) {
    if (!std::isfinite(ref[i]) || !std::isfinite(refPhase[i])) __builtin_trap();
  }
  if (!CurveKernelAvailable(CurveKernel::kAvx2)) return 0;
  ComputeChannelCurve(ResponseGrid::Chart(), crossover, bands.data(), count, zero, mag, phase,
                      CurveKernel::kAvx2);
  for (int i = 0; i < kChartPoints; ++i) {
    if (!std::isfinite(mag[i]) || !std::isfinite(phase[i])) __builtin_trap();
    // Both kernels round differently (fused multiply-adds); far apart means
    // one of them lost its range.
    if (std::fabs(mag[i] - ref[i]) > 1e-3 * std::fmax(1.0, std::fabs(ref[i]))) __builtin_trap();
  }
  return 0;
}
