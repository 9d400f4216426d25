// Reading the whole current scene (handshake included) through the session
// controller from the emulated unit with realistic timing (one 64-byte report
// per millisecond each way), against the emulator's own raw round trip for
// the same requests, in the same run and interleaved with it (controller,
// raw, link; controller, raw, link; ...): each recorded request report written to a bare handle
// and its replies read back, with no link, queue or controller in between.
// Counters: requests per read; ms for the controller's read; link_ms for the
// same requests sent through the link alone; raw_ms for the replay on a bare
// handle; ratio_link and ratio_raw = the controller's time over those. The
// controller's own share is ratio_link (target: at most 1.05).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/support/emulated_link_rig.h"
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/worker_thread.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "platform/messages.h"

namespace {

using namespace velmox;

class Router : public platform::MessageHandler {
 public:
  control::EqualizerManager* manager = nullptr;
  platform::LRESULT HandleMessage(platform::Message& message) override {
    if (manager) manager->HandleSessionMessage(message);
    return 0;
  }
};

using bench::Exchange;

// Time of the same requests sent through the link alone (the handshake with
// its receive boundary; every other one written and, when the unit answers
// it, its reply awaited), in ms.
double LinkReplayMs(device::DeviceProtocol& link, const std::vector<Exchange>& exchanges) {
  const auto start = std::chrono::steady_clock::now();
  for (const Exchange& e : exchanges) {
    const emulator::Frame& f = e.frame;
    if (f.group == device::group::MCU && f.command == device::MCU_HANDSHAKE) {
      link.Handshake_Connect(0);  // with its receive boundary, as the controller's
    } else if (e.replies > 0) {
      link.SendDirectAndWait(f.group, f.command, f.op, f.payload, platform::Millis{1000});
    } else {
      link.SendCtrlCommandAnySession(f.group, f.command, f.op, f.payload);
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_ReadCurrentScene(benchmark::State& state) {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  unit.SetRealisticTiming(true);
  emulator::EmulatorBackend backend(bus);
  control::SessionGlobals session;
  Router router;
  const platform::HWND window = platform::CreateWindowHandle(router);
  double raw_ms = 0;
  double link_ms = 0;
  std::size_t requests = 0;
  {
    control::EqualizerManager manager(backend, session);
    manager.Init(nullptr, window);
    router.manager = &manager;
    manager.UpdateDeviceList();
    manager.SelectFirstDevice();
    // Opened here; the read runs on this thread, which owns the window.
    manager.link().OpenUSBHIDDevice(bus.PathOf(unit));
    auto& loop = platform::MessageLoop::ForCurrentThread();
    double total_ms = 0;
    for (auto _ : state) {
      unit.Recorder().Clear();
      const auto start = std::chrono::steady_clock::now();
      const int rc = manager.SyncCurrentScene(manager.worker_epoch(), false);
      total_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (rc != 0) {
        state.SkipWithError("read failed");
        break;
      }
      state.PauseTiming();
      loop.RunUntilIdle();
      const std::vector<Exchange> exchanges = bench::Exchanges(unit);
      requests = exchanges.size();
      raw_ms += bench::RawReplayMs(unit, exchanges);
      link_ms += LinkReplayMs(manager.link(), exchanges);
      loop.RunUntilIdle();
      state.ResumeTiming();
    }
    router.manager = nullptr;
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && raw_ms > 0) {
      state.counters["requests"] = static_cast<double>(requests);
      state.counters["ms"] = total_ms / n;
      state.counters["raw_ms"] = raw_ms / n;
      state.counters["link_ms"] = link_ms / n;
      state.counters["ratio_link"] = total_ms / link_ms;
      state.counters["ratio_raw"] = total_ms / raw_ms;
    }
  }
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  platform::DestroyWindowHandle(window);
}
BENCHMARK(BM_ReadCurrentScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
