// The measurement windows' work on the UI thread, and closing the
// calibration window while a run goes on. Targets:
//   one calibration EQ band record handled (band 10: the curve is rebuilt
//     and the chart refilled)                                  <= 2 ms
//   the mapping list of 64 measurements built                  <= 100 ms
//   one background smoothing tick                              <= 20 ms
//   fitting and applying 8 channels of 31 bands                <= 1 s
//   closing mid-run (stop, discard, worker joined)             <= 10 s (the
//     unit's reply wait), in practice one request's round trip
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "control/equalizer_manager.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/value_records.h"
#include "emulator/amplifier_state.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/geometry.h"
#include "measurement/windows/auto_cal_wnd.h"
#include "measurement/windows/auto_eq_wnd.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "ui/skin_package.h"

namespace velmox::measurement {
namespace {

std::string Data(const char* name) {
  return std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/" + name;
}

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}

// The skin, private settings and an unusable cache folder (so every
// smoothing is computed), once.
struct Setup {
  std::optional<platform::TempDir> dir = platform::TempDir::Create("measure-bench");
  std::optional<platform::ScopedSettingsFolder> settings;
  Setup() {
    if (!dir || !ui::SetupSkinResource(model::CompiledInModel())) std::abort();
    settings.emplace(dir->path());
    ::setenv("XDG_CACHE_HOME", "/proc/velmox-no-cache", 1);
  }
};
Setup& Once() {
  static Setup setup;
  return setup;
}

struct Session {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  control::SessionGlobals globals;
  control::EqualizerManager manager{backend, globals};
};

void Click(ui::DialogBase& w, const char* name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  if (!control) std::abort();
  const kit::Rect r = control->GetPos();
  const kit::LPARAM at = kit::MakeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  w.SendMessage(kit::WM_LBUTTONDOWN, 0, at);
  w.SendMessage(kit::WM_LBUTTONUP, 0, at);
}

void BM_CalibrationBandRecord(benchmark::State& state) {
  Once();
  model::Profile profile;
  CAutoCalWnd w;
  w.SetProfile(&profile);
  if (!w.Open({})) std::abort();
  w.GetPaintManager().UpdateLayout();
  int channel = 0;
  for (auto _ : state) {
    platform::PostMessage(
        w.GetHWND(), device::WM_READ_IRC_VALUE, 22, 0,
        platform::MakeRecord(device::IrcEqBandRecord{channel, 10, 1100, 2.0f, -3.0f}));
    Pump();
    channel = (channel + 1) % 8;
  }
  w.DestroyWindow();
  Pump();
}
BENCHMARK(BM_CalibrationBandRecord)->Unit(benchmark::kMillisecond);

void BM_MappingList64(benchmark::State& state) {
  Once();
  Session session;
  CAutoEqMainWnd w;
  w.SetManager(&session.manager);
  if (!w.Open({}) || !w.LoadMdatFile(Data("many_64.mdat"))) std::abort();
  w.StopSmoothingTimer();
  for (auto _ : state) {
    w.BuildMappingList();
  }
  w.DestroyWindow();
  Pump();
}
BENCHMARK(BM_MappingList64)->Unit(benchmark::kMillisecond);

// One tick: a load smooths the shown record at once, the tick the next one
// (a seat of 512 points; the smoothing of 65,536 points has its own
// benchmark in measurement_bench).
void BM_SmoothingTick(benchmark::State& state) {
  Once();
  CAutoEqMainWnd w;
  if (!w.Open({})) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    if (!w.LoadMdatFile(Data("cabin_eight.mdat"))) std::abort();
    const int before = w.smoothings();
    state.ResumeTiming();
    w.OnSmoothingTimer();
    state.PauseTiming();
    if (w.smoothings() != before + 1) state.SkipWithError("the tick smoothed no record");
    state.ResumeTiming();
  }
  w.DestroyWindow();
  Pump();
}
BENCHMARK(BM_SmoothingTick)->Unit(benchmark::kMillisecond);

void BM_FitAndApply8x31(benchmark::State& state) {
  Once();
  Session session;
  session.manager.profile().currOutChannel = 0;
  CAutoEqMainWnd w;
  w.SetManager(&session.manager);
  if (!w.Open({}) || !w.LoadMdatFile(Data("cabin_eight.mdat"))) std::abort();
  w.SetMappingMode(1);
  for (int r = 0; r < 8; ++r) w.SmoothRecord(r);
  for (auto _ : state) {
    if (!w.ApplyAutoEq()) state.SkipWithError("apply failed");
  }
  w.DestroyWindow();
  Pump();
}
BENCHMARK(BM_FitAndApply8x31)->Unit(benchmark::kMillisecond);

// Closing while the unit calibrates: the window stops the unit, discards the
// result and joins its worker.
void BM_CloseDuringCalibration(benchmark::State& state) {
  Once();
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_AUTO_RETURN = true;
  m.mAUTO_CAL_CHANNEL_NUM = 2;
  model::ScopedModelTableForTest model({m});
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  device::DeviceProtocol link(backend);
  link.OpenUSBHIDDevice(bus.PathOf(unit));
  if (!link.HandshakeConnect(0)) std::abort();
  model::Profile profile;
  profile.outputs[0] = 1;
  profile.outputs[1] = 7;
  unit.WithState(
      [](emulator::AmplifierState& s) { s.calibration_script = emulator::CalibrationRun(2); });
  for (auto _ : state) {
    state.PauseTiming();
    CAutoCalWnd w;
    w.SetProfile(&profile);
    w.SetDevice(&link);
    if (!w.Open({})) std::abort();
    w.GetPaintManager().UpdateLayout();
    Click(w, "start_auto_cal");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.status() < 2 && std::chrono::steady_clock::now() < until) Pump();
    state.ResumeTiming();
    Click(w, "returnBtn");
    state.PauseTiming();
    if (w.running()) state.SkipWithError("worker still running");
    w.DestroyWindow();
    Pump();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CloseDuringCalibration)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velmox::measurement

BENCHMARK_MAIN();
