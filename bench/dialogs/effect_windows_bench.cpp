// The effect windows' speed, on the Qt backend (offscreen without a display).
//   CustomEqChartUpdate: one change of the custom EQ chart: the 20 bands'
//     combined response over 512 points computed, handed to the chart and the
//     chart drawn into a QPainter image.                Target: at most 2 ms.
//     (computed_only: the same without the drawing, for the split.)
//   FramesPerValueChange: a value change in the karaoke window (slider
//     moved: edit text, slider, focus) and the event loop run; the counter
//     "frames" is the frames painted per change.         Target: exactly 1.
//   OpenShowAndPump/<window>: a window opened through its opener's steps,
//     shown, and the loop pumped until idle; MainWindowConnectShowAndPump: the
//     main window built, connecting to the emulated unit, shown and
//     pumped the same way in the same run. After the run each window's time
//     is printed as a share of that main window's time. Neither is the
//     user's figure (launcher's call to first frame shown, beside the main
//     window's start to its first paint): see bench/app/window_open_bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "control/equalizer_manager.h"
#include "dialogs/custom_eq_wnd.h"
#include "dialogs/register_dialogs.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_canvas.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "ui/controls/equalizer.h"
#include "ui/main_wnd.h"
#include "ui/skin_package.h"

namespace velmox::dialogs {
namespace {

void Pump() {
  for (int i = 0; i < 3; ++i) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    QCoreApplication::processEvents();
  }
}

model::ModelConfig EffectModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_KTV = m.mENABLE_COMPRESSOR = m.mENABLE_CS_AUTO = m.mENABLE_CUSTOM_EQ = true;
  m.mENABLE_POWEROFF_DELAY = true;
  return m;
}

// A controller (no unit connected: its writes are dropped) and the model.
struct Session {
  model::ScopedModelTableForTest model{{EffectModel()}};
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid{bus};
  control::SessionGlobals globals;
  control::EqualizerManager manager{hid, globals};
  ui::LaunchContext Context() {
    ui::LaunchContext ctx;
    ctx.manager = &manager;
    ctx.device = &manager.link();
    ctx.profile = &manager.profile();
    return ctx;
  }
};

void CustomEqChartUpdate(benchmark::State& state, bool draw) {
  Session s;
  CCustomEqWnd wnd;
  wnd.SetContext(s.Context());
  if (!wnd.Open({})) std::abort();
  auto* chart = wnd.pm().FindControlAs<ui::UIEqualizer>("equalizer");
  if (!chart) std::abort();
  wnd.pm().UpdateLayout();
  const kit::Rect pos = chart->GetPos();
  QImage image(pos.right, pos.bottom, QImage::Format_ARGB32_Premultiplied);
  model::EqBand* bands = s.manager.profile().GetChannelEqBands(0) + CCustomEqWnd::kFirstSlot;
  int step = 0;
  for (auto _ : state) {
    const int band = step % CCustomEqWnd::kBands;
    bands[band].gain = static_cast<float>((step++ % 25) - 12);  // every update changes a band
    wnd.UpdateEqualizer(band);
    if (!draw) continue;
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    chart->DoPaint(canvas, pos);
    benchmark::DoNotOptimize(image.constBits());
  }
  wnd.DestroyWindow();
  Pump();
}
BENCHMARK_CAPTURE(CustomEqChartUpdate, drawn, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CustomEqChartUpdate, computed_only, false)->Unit(benchmark::kMillisecond);

void FramesPerValueChange(benchmark::State& state) {
  Session s;
  double frames = 0, changes = 0;
  EffectWindow::SetOpenHookForTest([&](EffectWindow& wnd) {
    wnd.ShowWindow(true, false);
    Pump();
    auto* slider = wnd.pm().FindControlAs<kit::CSliderUI>("slider_echo_delay");
    if (!slider) std::abort();
    int value = 0;
    for (auto _ : state) {
      const int before = wnd.PaintedFrames();
      value = (value + 7) % 500;
      slider->SetValue(value);
      wnd.pm().SendNotify(slider, "valuechanged");
      Pump();
      frames += wnd.PaintedFrames() - before;
      ++changes;
    }
    wnd.Close(0);
  });
  ui::ShowKtvDialog({}, s.manager);
  EffectWindow::SetOpenHookForTest(nullptr);
  state.counters["frames"] = changes > 0 ? frames / changes : 0;
}
BENCHMARK(FramesPerValueChange)->Unit(benchmark::kMillisecond);

using Launcher = kit::UINT (*)(kit::HWND, control::EqualizerManager&);

void OpenShowAndPump(benchmark::State& state, Launcher launcher) {
  Session s;
  for (auto _ : state) {
    int frames = 0;
    EffectWindow::SetOpenHookForTest([&](EffectWindow& wnd) {
      wnd.ShowWindow(true, false);
      Pump();
      frames = wnd.PaintedFrames();
      state.PauseTiming();
      wnd.Close(0);
    });
    launcher({}, s.manager);
    Pump();
    state.ResumeTiming();
    if (frames < 1) state.SkipWithError("no frame painted");
  }
  EffectWindow::SetOpenHookForTest(nullptr);
}
BENCHMARK_CAPTURE(OpenShowAndPump, ktv, ui::ShowKtvDialog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, compressors_on, ui::ShowCompressorsOnDialog)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, compressor, ui::ShowCompressorDialog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, cs_auto, ui::ShowCSAutoDialog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, noise_gate, ui::ShowNoiseGateDialog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, poweron_delay, ui::ShowPowerOnDelayDialog)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, poweroff_delay, ui::ShowPowerOffDelayDialog)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenShowAndPump, custom_eq, ui::ShowCustomEqDialog)->Unit(benchmark::kMillisecond);

void MainWindowConnectShowAndPump(benchmark::State& state) {
  auto dir = platform::TempDir::Create("effect-bench");
  if (!dir) std::abort();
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
    wnd.ShowWindow(true, false);
    Pump();
    state.PauseTiming();
    wnd.DestroyWindow();
    Pump();
    state.ResumeTiming();
  }
}
BENCHMARK(MainWindowConnectShowAndPump)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration to print the shares at the end.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace velmox::dialogs

int main(int argc, char** argv) {
  using namespace velmox;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::SetupSkinResource(model::CompiledInModel())) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  rm.LoadLanguage("lan\\lan_en.xml", "en");
  rm.SelectLanguage("en");
  dialogs::RegisterDialogWindows();
  benchmark::Initialize(&argc, argv);
  dialogs::ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto main = reporter.times.find("MainWindowConnectShowAndPump");
  if (main != reporter.times.end() && main->second > 0) {
    for (const auto& [name, time] : reporter.times) {
      if (name.rfind("OpenShowAndPump/", 0) == 0) {
        std::printf("%-32s %.2f of the main window's build, connect and pump\n", name.c_str(),
                    time / main->second);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
