// The device link against the emulated amplifier with realistic timing (one
// 64-byte report per millisecond each way): synchronous read round trips and
// queued writes (each acknowledged before the next). The floor is the
// emulator's own round trip of the same request, measured in the same run
// ("floor_ms", about 2 ms with realistic timing); "floor_ratio" is the
// measured time per request over it, so 1.0 means the link adds no idle
// time of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/support/emulated_link_rig.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

struct Rig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);

  // The emulator's round trip of `request` with realistic timing; before
  // Connect. Without it there is no physical floor (0: none reported).
  double FloorMs(bool realistic, const emulator::Frame& request) {
    if (!realistic) return 0;
    unit.SetRealisticTiming(true);
    return bench::RawRoundTripMs(unit, request, 50);
  }

  bool Connect(bool realistic) {
    unit.SetRealisticTiming(realistic);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    return link->HandshakeConnect(0) &&
           link->EnableCmdCtrlForApplicationSession(link->hid_session());
  }
};

void BM_SyncReadRoundTrip(benchmark::State& state) {
  Rig rig;
  const double floor_ms = rig.FloorMs(
      state.range(0) != 0, {device::group::DSP, device::DSP_VOLUME, device::OP_GET, {0, 0}});
  if (!rig.Connect(state.range(0) != 0)) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<std::uint8_t> payload{0, 0};  // scene 0, source 0
  std::int64_t requests = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!rig.link->SendDirectAndWait(device::group::DSP, device::DSP_VOLUME, device::OP_GET,
                                     payload)) {
      state.SkipWithError("no reply");
      break;
    }
    ++requests;
  }
  bench::ReportAgainstFloor(state, Clock::now() - start, requests, floor_ms);
}
BENCHMARK(BM_SyncReadRoundTrip)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

void BM_QueuedWrites(benchmark::State& state) {
  Rig rig;
  const double floor_ms =
      rig.FloorMs(state.range(0) != 0,
                  {device::group::DSP, device::DSP_MUTE_CH, device::OP_SET, {0, 0, 0, 0, 1}});
  if (!rig.Connect(state.range(0) != 0)) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr int kBatch = 50;
  std::int64_t requests = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const std::vector<std::uint8_t> payload{0, 0, static_cast<std::uint8_t>(i % 8),
                                              static_cast<std::uint8_t>(i % 8),
                                              static_cast<std::uint8_t>(i & 1)};
      rig.link->QueueCommand(device::group::DSP, device::DSP_MUTE_CH, device::OP_SET, payload);
    }
    // Idle again once the last write's acknowledgement came in.
    while (!rig.link->IsQueueIdle()) std::this_thread::yield();
    requests += kBatch;
  }
  bench::ReportAgainstFloor(state, Clock::now() - start, requests, floor_ms);
}
BENCHMARK(BM_QueuedWrites)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
