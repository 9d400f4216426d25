// A firmware update through the update window against the emulated unit
// with realistic timing (one 64-byte report per millisecond each way), next
// to the engine's own transfer of the same image in the same run:
// "window_ratio" is the window's time over the engine's (target: 1.05 or
// less). While the window's transfer runs, a probe posted to the UI thread
// every 5 ms measures how long the UI loop takes to answer, until the job
// has ended (the wait for the restarted unit included):
// "ui_latency_max_ms" (target: 50 ms or less).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "device/upgrade_engine.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/upgrade_loader.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/update_fw_wnd.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

Bytes McuLayout(std::size_t file_size) {
  Bytes out{1, 89, 1, 2, 3, 4};
  for (std::size_t i = 0; out.size() < file_size - 8; ++i)
    out.push_back(static_cast<std::uint8_t>(i * 31 + 7));
  out.insert(out.end(), {0, 0, 0, 0});
  const std::uint32_t sum = std::accumulate(out.begin(), out.end(), std::uint32_t{0});
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(sum >> s));
  return out;
}

struct Rig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatedLoader loader{unit};
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);

  Rig() {
    unit.SetRealisticTiming(true);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
    // The unit waits in its loader (a repair start: no re-enumeration pause).
    unit.WithState([](emulator::AmplifierState& s) { s.config.application_running = false; });
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    link->HandshakeConnect(0);
  }
  ~Rig() { link.reset(); }
};

// The engine alone: start, then every step to the end.
bool EngineTransfer(const std::filesystem::path& image, Clock::duration& elapsed) {
  Rig rig;
  device::UpgradeEngine engine(*rig.link);
  if (!engine.BeginUpgradeOperation()) return false;
  const auto begin = Clock::now();
  bool started = false;
  if (engine.UpgradeStart(image, false, {}, &started) != device::kUpgradeStarted) return false;
  int value = 0;
  while ((value = engine.UpgradeProcessing()) <= 100) {
  }
  elapsed = Clock::now() - begin;
  engine.SetUpgradeStatus(0);
  engine.EndUpgradeOperation();
  return value == device::kUpgradeFinished;
}

class Probe : public platform::MessageHandler {
 public:
  static constexpr platform::UINT kProbe = platform::WM_APP + 0x3F0;
  platform::LRESULT HandleMessage(platform::Message& m) override {
    if (m.message == kProbe) {
      const auto sent = Clock::time_point(Clock::duration(static_cast<std::int64_t>(m.lParam)));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      max_ms = std::max(max_ms, ms);
    }
    return 0;
  }
  double max_ms = 0;
};

// The window: update_btn, then the UI loop until the bar is full.
bool WindowTransfer(const std::filesystem::path& image, Clock::duration& elapsed,
                    double& latency_ms) {
  Rig rig;
  service::CUpdateFwWnd w;
  w.SetDevice(rig.link.get());
  w.SetPresetPath(image);
  if (!w.Open({})) return false;
  auto* bar = w.GetPaintManager().FindControlAs<kit::CProgressUI>("progress");
  auto* button = w.GetPaintManager().FindControl("update_btn");
  if (!bar || !button) return false;
  Probe probe;
  const platform::HWND probe_window = platform::CreateWindowHandle(probe);
  std::atomic<bool> done{false};
  std::thread prober([&] {
    while (!done.load()) {
      platform::PostMessage(probe_window, Probe::kProbe, 0,
                            static_cast<platform::LPARAM>(Clock::now().time_since_epoch().count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto& loop = platform::MessageLoop::ForCurrentThread();
  const auto begin = Clock::now();
  w.GetPaintManager().SendNotify(button, "click");
  auto pump = [&] {
    loop.RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  while (bar->GetValue() < 100 && w.busy()) pump();
  elapsed = Clock::now() - begin;
  const bool ok = bar->GetValue() == 100;
  // The UI loop keeps running while the job waits for the restarted unit,
  // and every probe is answered before this thread blocks in a join: a
  // probe left queued behind the join would measure the join, not the
  // window.
  while (w.busy()) pump();
  done.store(true);
  prober.join();
  loop.RunUntilIdle();
  w.JoinWorker();
  platform::DestroyWindowHandle(probe_window);
  w.DestroyWindow();
  latency_ms = probe.max_ms;
  return ok;
}

void BM_UpdateThroughWindow(benchmark::State& state) {
  static const bool skin = ui::SetupSkinResource();
  if (!skin) {
    state.SkipWithError("the skin did not load");
    return;
  }
  model::ModelConfig m = model::CompiledInModel();
  m.mJIELI_PLATFORM = 0;
  m.mFwModelID = 89;
  m.mCheckID = true;
  model::ScopedModelTableForTest table({m});
  auto dir = platform::TempDir::Create("window-bench");
  const Bytes bytes = McuLayout(static_cast<std::size_t>(state.range(0)));
  const auto path = dir->path() / "b_MCU_UPG.BIN";
  double engine_s = 0, window_s = 0, latency = 0;
  for (auto _ : state) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    Clock::duration e{}, w{};
    double l = 0;
    if (!EngineTransfer(path, e) || !WindowTransfer(path, w, l)) {
      state.SkipWithError("a transfer failed");
      return;
    }
    engine_s += std::chrono::duration<double>(e).count();
    window_s += std::chrono::duration<double>(w).count();
    latency = std::max(latency, l);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine_s / n;
  state.counters["window_s"] = window_s / n;
  state.counters["window_ratio"] = window_s / engine_s;
  state.counters["ui_latency_max_ms"] = latency;
}

BENCHMARK(BM_UpdateThroughWindow)
    ->Arg(32 * 1024)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
