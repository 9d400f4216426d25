// Sending a whole current scene (every output channel with its 31 EQ bands,
// the range commands and the input mixer) to the emulated amplifier with
// realistic timing (one 64-byte report per millisecond each way), against
// the raw round trips of the very same requests sent one by one on the link.
// "ratio" is the sender's time over the raw time; the target is at most
// 1.05 (the controller adds no more than 5 %).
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
  Clock::duration sender{}, raw{};
  std::int64_t requests = 0, transfers = 0;
  for (auto _ : state) {
    rig.unit.Recorder().Clear();
    auto start = Clock::now();
    control::ProfileSender(*rig.link, 0).SetReadCurProfileToMCU(profile);
    rig.WaitForQueue();
    sender += Clock::now() - start;
    const auto frames = rig.unit.Recorder().Received();

    // The same requests, each sent at once and its reply awaited.
    start = Clock::now();
    for (const auto& f : frames) {
      if (!rig.link->SendDirectAndWait(f.group, f.command, f.op, f.payload)) {
        state.SkipWithError("a raw request went unanswered");
        return;
      }
    }
    raw += Clock::now() - start;
    requests += static_cast<std::int64_t>(frames.size());
    ++transfers;
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  state.counters["requests"] = static_cast<double>(requests) / static_cast<double>(transfers);
  state.counters["sender_ms"] = ms(sender) / static_cast<double>(transfers);
  state.counters["raw_ms"] = ms(raw) / static_cast<double>(transfers);
  state.counters["ratio"] = ms(sender) / ms(raw);
}
BENCHMARK(BM_SendWholeCurrentScene)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
