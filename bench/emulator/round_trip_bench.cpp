// One request and its reply through the emulated HID link: as fast as the
// emulator goes, and with realistic timing (one 64-byte report per
// millisecond each way), the physical limit the device link can approach.
#include <benchmark/benchmark.h>

#include <vector>

#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"

namespace {

using namespace velmox::emulator;

void BM_RequestReplyRoundTrip(benchmark::State& state) {
  EmulatedBus bus;
  VirtualAmplifier& unit = bus.Add();
  unit.SetRealisticTiming(state.range(0) != 0);
  EmulatorBackend backend(bus);
  auto device = backend.Open(bus.PathOf(unit));
  std::vector<std::uint8_t> request{0};
  auto frame = EncodeFrame({1, 1, 0x66, {}});  // read the source
  request.insert(request.end(), frame.begin(), frame.end());
  request.resize(kOutputReportSize, 0);
  std::vector<std::uint8_t> reply(kOutputReportSize);
  for (auto _ : state) {
    device->Write(request);
    if (device->Read(reply, velmox::platform::Millis{1000}) <= 0) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestReplyRoundTrip)->Arg(0)->Arg(1)->ArgName("realistic")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
