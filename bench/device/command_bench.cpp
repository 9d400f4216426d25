// The command set over the link against the emulated amplifier with
// realistic timing (one 64-byte report per millisecond each way, so 2 ms per
// request and reply at best): reading one channel's 31 EQ bands (six
// requests) and writing a whole channel through the command queue (31 EQ
// bands, both crossover filters, delay, trim, mute, phase, type, EQ bypass
// and solo: 40 requests). The floor is the emulator's own round trip of one
// request, measured in the same run ("floor_ms", about 2 ms); "floor_ratio"
// is the time per request over it; the target is within 10 % (1.10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/support/emulated_link_rig.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

using Rig = bench::EmulatedLinkRig;

// One EQ band read: the shape of every request these benchmarks send.
const emulator::Frame kFloorRequest{device::group::DSP, device::DSP_VOLUME, device::OP_GET, {0, 0}};

void BM_ReadChannelEqBands(benchmark::State& state) {
  Rig rig;
  const double floor_ms = rig.FloorMs(kFloorRequest);
  if (!rig.Connect()) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr int kRequests = 6;  // 31 bands, 6 per reply with the extended Q form
  std::int64_t requests = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!rig.link->Get_EQ(0, 0, 2, 0, 30)) {
      state.SkipWithError("a request went unanswered");
      break;
    }
    requests += kRequests;
  }
  bench::ReportAgainstFloor(state, Clock::now() - start, requests, floor_ms);
}
BENCHMARK(BM_ReadChannelEqBands)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteChannelThroughQueue(benchmark::State& state) {
  Rig rig;
  const double floor_ms = rig.FloorMs(kFloorRequest);
  if (!rig.Connect()) {
    state.SkipWithError("no connection");
    return;
  }
  const float delay[] = {1.25f};
  const float trim[] = {-3.0f};
  const std::uint8_t on[] = {1};
  const std::uint8_t type[] = {4};
  constexpr int kRequests = 31 + 2 + 7;
  std::int64_t requests = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    auto& l = *rig.link;
    for (int band = 0; band < 31; ++band) {
      l.EQ_Ctrl(0, 0, 2, static_cast<std::uint8_t>(band), 100 + band * 600, 1.414f, -2.5f, 0,
                false);
    }
    l.Filter_Ctrl(0, 0, 2, 2, 80, 4, 2, false);
    l.Filter_Ctrl(0, 0, 2, 1, 12000, 4, 2, false);
    l.Delay_Ctrl(0, 0, 2, 2, delay, false);
    l.Trim_Ctrl(0, 0, 2, 2, trim, false);
    l.Mute_Ch_Ctrl(0, 0, 2, 2, on, false);
    l.Phase_Ctrl(0, 0, 2, 2, on, false);
    l.CH_Type_Ctrl(0, 0, 2, 2, type, false);
    l.PEQ_Bypass_Ctrl(0, 0, 2, 2, on, false);
    l.Solo_Ctrl(0, 0, 2, 2, on, false);
    rig.WaitForQueue();
    requests += kRequests;
  }
  bench::ReportAgainstFloor(state, Clock::now() - start, requests, floor_ms);
}
BENCHMARK(BM_WriteChannelThroughQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
