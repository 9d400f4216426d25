// The device link against the emulated amplifier with realistic timing (one
// 64-byte report per millisecond each way): synchronous read round trips and
// queued writes (each acknowledged before the next). The floor is the
// emulator's own round trip of the same requests on a bare port, measured in
// the same run in rounds alternating with the link's (link, raw, link, raw,
// ...; "floor_ms", about 2 ms with realistic timing); "floor_ratio" is the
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

  bool Connect(bool realistic) {
    unit.SetRealisticTiming(realistic);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    return link->HandshakeConnect(0) &&
           link->EnableCmdCtrlForApplicationSession(link->hid_session());
  }

  // The raw round trips of the requests the unit received since the last
  // call, in ms for all of them (0 without realistic timing: no physical
  // floor to compare with). Waits until the link has the last reply.
  double RawReplayOfLastRound(bool realistic) {
    while (!link->IsQueueIdle()) std::this_thread::yield();
    const std::vector<bench::Exchange> exchanges = bench::Exchanges(unit);
    unit.Recorder().Clear();
    if (!realistic) return 0;
    const double ms = bench::RawReplayMs(unit, exchanges);
    unit.Recorder().Clear();
    return ms;
  }
};

// The requests of one timed round.
constexpr int kRound = 20;

// Times `round` (kRound requests; false when one failed) against the raw
// round trips of the same requests, alternating, and reports both.
template <class Round>
void TimeAgainstRawRounds(benchmark::State& state, Round round) {
  Rig rig;
  const bool realistic = state.range(0) != 0;
  if (!rig.Connect(realistic)) {
    state.SkipWithError("no connection");
    return;
  }
  rig.unit.Recorder().Clear();
  std::int64_t requests = 0;
  Clock::duration elapsed{};
  double floor_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!round(rig)) {
      state.SkipWithError("no reply");
      return;
    }
    elapsed += Clock::now() - start;
    requests += kRound;
    state.PauseTiming();
    floor_ms += rig.RawReplayOfLastRound(realistic);
    state.ResumeTiming();
  }
  bench::ReportAgainstFloor(state, elapsed, requests, floor_ms / static_cast<double>(requests));
}

void BM_SyncReadRoundTrip(benchmark::State& state) {
  const std::vector<std::uint8_t> payload{0, 0};  // scene 0, source 0
  TimeAgainstRawRounds(state, [&](Rig& rig) {
    for (int i = 0; i < kRound; ++i) {
      if (!rig.link->SendDirectAndWait(device::group::DSP, device::DSP_VOLUME, device::OP_GET,
                                       payload))
        return false;
    }
    return true;
  });
}
BENCHMARK(BM_SyncReadRoundTrip)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

void BM_QueuedWrites(benchmark::State& state) {
  TimeAgainstRawRounds(state, [](Rig& rig) {
    for (int i = 0; i < kRound; ++i) {
      const std::vector<std::uint8_t> payload{0, 0, static_cast<std::uint8_t>(i % 8),
                                              static_cast<std::uint8_t>(i % 8),
                                              static_cast<std::uint8_t>(i & 1)};
      rig.link->QueueCommand(device::group::DSP, device::DSP_MUTE_CH, device::OP_SET, payload);
    }
    // Idle again once the last write's acknowledgement came in.
    while (!rig.link->IsQueueIdle()) std::this_thread::yield();
    return true;
  });
}
BENCHMARK(BM_QueuedWrites)->Arg(1)->Arg(0)->ArgName("realistic")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
