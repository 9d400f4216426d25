// The main window's construction on the emulated amplifier: building the
// main layout and the channel strip, loading the languages, starting the
// controller (the connection itself runs on its worker and is not waited
// for). Part of the start-up target: process start to first paint under
// 300 ms (scripts/startup-probe.sh measures the whole path).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "ui/main_wnd.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

void BM_CreateMainWindow(benchmark::State& state) {
  auto dir = platform::TempDir::Create("main-bench");
  if (!dir || !ui::SetupSkinResource(model::CompiledInModel())) std::abort();
  platform::ScopedSettingsFolder settings(dir->path());
  ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
  ui::CMainWnd::SetRestartOnDisplayChange(false);
  emulator::EmulatedBus bus;
  bus.Add();
  emulator::EmulatorBackend hid(bus);
  for (auto _ : state) {
    control::SessionGlobals session;
    ui::CMainWnd wnd(hid, session);
    if (!wnd.Create({}, "Velmoxtune", ui::MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230,
                    650)) {
      std::abort();
    }
    state.PauseTiming();
    wnd.DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
