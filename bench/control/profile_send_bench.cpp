// Sending a whole current scene (every output channel with its 31 EQ bands,
// the range commands and the input mixer) to the emulated amplifier with
// realistic timing (one 64-byte report per millisecond each way), against
// two floors measured in the same run and interleaved with it (sender, link,
// raw; sender, link, raw; ...): the very same requests sent one by one on
// the link, each reply awaited ("link_ms"), and their raw round trips on a
// bare port of the unit with no link at all ("raw_ms"). "ratio" is the
// sender's time over the link's, the controller's own share (target: at
// most 1.05); "ratio_raw" the sender's time over the raw round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/support/emulated_link_rig.h"
#include "control/profile_sender.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

using Rig = bench::EmulatedLinkRig;

void BM_SendWholeCurrentScene(benchmark::State& state) {
  Rig rig;
  if (!rig.Connect()) {
    state.SkipWithError("no connection");
    return;
  }
  model::Profile profile;
  Clock::duration sender{}, link{};
  double raw_ms = 0;
  std::int64_t requests = 0, transfers = 0;
  for (auto _ : state) {
    rig.unit.Recorder().Clear();
    auto start = Clock::now();
    control::ProfileSender(*rig.link, 0).SetReadCurProfileToMCU(profile);
    rig.WaitForQueue();
    sender += Clock::now() - start;
    const auto frames = rig.unit.Recorder().Received();
    const std::vector<bench::Exchange> exchanges = bench::Exchanges(rig.unit);

    // The same requests, each sent at once and its reply awaited.
    start = Clock::now();
    for (const auto& f : frames) {
      if (!rig.link->SendDirectAndWait(f.group, f.command, f.op, f.payload)) {
        state.SkipWithError("a raw request went unanswered");
        return;
      }
    }
    link += Clock::now() - start;
    rig.WaitForQueue();
    raw_ms += bench::RawReplayMs(rig.unit, exchanges);
    requests += static_cast<std::int64_t>(frames.size());
    ++transfers;
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  state.counters["requests"] = static_cast<double>(requests) / static_cast<double>(transfers);
  state.counters["sender_ms"] = ms(sender) / static_cast<double>(transfers);
  state.counters["link_ms"] = ms(link) / static_cast<double>(transfers);
  state.counters["raw_ms"] = raw_ms / static_cast<double>(transfers);
  state.counters["ratio"] = ms(sender) / ms(link);
  state.counters["ratio_raw"] = ms(sender) / raw_ms;
}
BENCHMARK(BM_SendWholeCurrentScene)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
