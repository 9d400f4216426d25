// The device link against the emulated amplifier with realistic timing (one
// 64-byte report per millisecond each way): synchronous read round trips and
// queued writes (each acknowledged before the next). The physical floor is
// 2 ms per request and reply; "floor_ratio" is the measured time per request
// over that floor, so 1.0 means the link adds no idle time of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

constexpr double kFloorMs = 2.0;

struct Rig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);

  bool Connect(bool realistic) {
    unit.SetRealisticTiming(realistic);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    return link->HandshakeConnect(0) &&
           link->EnableCmdCtrlForApplicationSession(link->hid_session());
  }
};

void Report(benchmark::State& state, Clock::duration elapsed, std::int64_t requests) {
  const double ms =
      std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(requests);
  state.counters["ms_per_request"] = ms;
  state.counters["floor_ratio"] = ms / kFloorMs;
  state.SetItemsProcessed(requests);
}

void BM_SyncReadRoundTrip(benchmark::State& state) {
  Rig rig;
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
  Report(state, Clock::now() - start, requests);
}
BENCHMARK(BM_SyncReadRoundTrip)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

void BM_QueuedWrites(benchmark::State& state) {
  Rig rig;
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
  Report(state, Clock::now() - start, requests);
}
BENCHMARK(BM_QueuedWrites)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
