// The scene window and the small windows built through their launcher and
// painted once into an image (the opener is replaced: the window is never
// shown, so no native paint, flush or event loop is counted), beside the main
// window built and painted into an image the same way. A measure of the
// building and drawing alone; the user's figure, from the launcher's call to
// the first frame shown, is bench/app/window_open_bench's. And the UI loop's
// latency while a scene save runs on its worker against the emulated
// amplifier; target: at most 50 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "control/session_messages.h"
#include "dialogs/about_wnd.h"
#include "dialogs/model_select_wnd.h"
#include "dialogs/noise_threshold_wnd.h"
#include "dialogs/preference_wnd.h"
#include "dialogs/scene_wnd.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_canvas.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "ui/launchers.h"
#include "ui/main_wnd.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}

// Lays the window out and paints its whole client area once.
void FirstPaint(kit::WindowImplBase& wnd) {
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  const kit::Size size = pm.GetClientSize();
  QImage image(std::max(size.cx, 1), std::max(size.cy, 1), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  kit::qt::QtCanvas canvas(painter);
  pm.Paint(canvas, kit::Rect{0, 0, size.cx, size.cy});
}

// One connected main window for the whole run (the windows' controller).
struct Session {
  Session() {
    dir = platform::TempDir::Create("small-windows-bench");
    if (!dir || !ui::SetupSkinResource(model::CompiledInModel())) std::abort();
    settings.emplace(dir->path());
    ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
    ui::CMainWnd::SetRestartOnDisplayChange(false);
    bus.Add();
    main = std::make_unique<ui::CMainWnd>(hid, session);
    if (!main->Create({}, "Velmoxtune", ui::MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230,
                      650))
      std::abort();
    for (int i = 0; i < 1000; ++i) {
      Pump();
      if (main->manager().link().IsDeviceOpen() && !main->is_loading_shown() &&
          main->manager().workers().running() == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    main->manager().SetSceneName(0, u"Day");
  }
  std::optional<platform::TempDir> dir;
  std::optional<platform::ScopedSettingsFolder> settings;
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid{bus};
  control::SessionGlobals session;
  std::unique_ptr<ui::CMainWnd> main;
};

Session& TheSession() {
  static Session s;
  return s;
}

void BM_MainWindowBuildAndImagePaint(benchmark::State& state) {
  Session& s = TheSession();
  for (auto _ : state) {
    control::SessionGlobals session;
    ui::CMainWnd wnd(s.hid, session);
    if (!wnd.Create({}, "Velmoxtune", ui::MainWindowStyle(model::CurrentModel()), 0, 0, 0, 1230,
                    650))
      std::abort();
    FirstPaint(wnd);
    state.PauseTiming();
    wnd.DestroyWindow();
    Pump();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

// Registers an opener for `id` that makes the real window, paints it once
// and closes it; the benchmark times the launcher call.
template <class Window>
void RunLauncher(benchmark::State& state, ui::DialogId id,
                 const std::function<std::unique_ptr<Window>(const ui::LaunchContext&)>& make,
                 const std::function<kit::UINT(ui::CMainWnd&)>& launch) {
  Session& s = TheSession();
  ui::RegisterDialog(id, [&](const ui::LaunchContext& ctx) -> kit::UINT {
    std::unique_ptr<Window> wnd = make(ctx);
    if (!wnd->Open(ctx.parent)) std::abort();
    FirstPaint(*wnd);
    state.PauseTiming();
    wnd->DestroyWindow();
    Pump();
    state.ResumeTiming();
    return 0;
  });
  for (auto _ : state) launch(*s.main);
  ui::RegisterDialog(id, nullptr);
}

void BM_SceneWindowBuildAndImagePaint(benchmark::State& state) {
  RunLauncher<dialogs::CSceneWnd>(
      state, ui::DialogId::kScene,
      [](const ui::LaunchContext& ctx) {
        auto w = std::make_unique<dialogs::CSceneWnd>();
        w->SetManager(ctx.manager);
        w->SetMode(ctx.mode);
        return w;
      },
      [](ui::CMainWnd& m) { return ui::ShowSceneDialog(m.GetHWND(), m.manager(), 1); });
}
BENCHMARK(BM_SceneWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

void BM_NoiseThresholdWindowBuildAndImagePaint(benchmark::State& state) {
  RunLauncher<dialogs::CNoiseThresholdWnd>(
      state, ui::DialogId::kNoiseThreshold,
      [](const ui::LaunchContext& ctx) {
        auto w = std::make_unique<dialogs::CNoiseThresholdWnd>();
        w->SetManager(ctx.manager);
        return w;
      },
      [](ui::CMainWnd& m) { return ui::ShowNoiseThresholdDialog(m.GetHWND(), m.manager()); });
}
BENCHMARK(BM_NoiseThresholdWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

void BM_ModelSelectWindowBuildAndImagePaint(benchmark::State& state) {
  RunLauncher<dialogs::CModelSelectWnd>(
      state, ui::DialogId::kModelSelect,
      [](const ui::LaunchContext& ctx) {
        return std::make_unique<dialogs::CModelSelectWnd>(ctx.fw_model_id);
      },
      [](ui::CMainWnd& m) {
        return static_cast<kit::UINT>(
            ui::ShowModelSelectWnd(m.GetHWND(), model::CurrentModel().mFwModelID));
      });
}
BENCHMARK(BM_ModelSelectWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

void BM_PreferenceWindowBuildAndImagePaint(benchmark::State& state) {
  RunLauncher<dialogs::CPreferenceWnd>(
      state, ui::DialogId::kPreference,
      [](const ui::LaunchContext& ctx) {
        auto w = std::make_unique<dialogs::CPreferenceWnd>();
        w->SetManager(ctx.manager);
        return w;
      },
      [](ui::CMainWnd& m) { return ui::ShowPreferenceDialog(m.GetHWND(), m.manager()); });
}
BENCHMARK(BM_PreferenceWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

void BM_AboutWindowBuildAndImagePaint(benchmark::State& state) {
  RunLauncher<dialogs::CAboutWnd>(
      state, ui::DialogId::kAbout,
      [](const ui::LaunchContext& ctx) {
        auto w = std::make_unique<dialogs::CAboutWnd>();
        w->SetProfile(ctx.profile);
        return w;
      },
      [](ui::CMainWnd& m) { return ui::ShowAboutDialog(m.GetHWND(), m.manager().profile()); });
}
BENCHMARK(BM_AboutWindowBuildAndImagePaint)->Unit(benchmark::kMillisecond);

// The UI loop while a scene save runs on its worker: a message posted to a
// window is timed until it is dispatched, over and over until the worker
// reports its end. Counter "max_latency_ms": the worst wait of the run.
class Probe : public kit::WindowImplBase {
 public:
  static constexpr kit::UINT kPing = 0x7F01;
  std::string_view GetWindowClassName() const override { return "LatencyProbe"; }
  std::string GetSkinFile() override { return R"(<Window size="10,10"><Control/></Window>)"; }
  bool done = false;
  bool pinged = false;

 protected:
  kit::LRESULT HandleCustomMessage(kit::UINT m, kit::WPARAM, kit::LPARAM, bool& handled) override {
    handled = true;
    if (m == kPing) {
      pinged = true;
    } else if (m == control::WM_CLOSE_LOADING) {
      done = true;
    } else {
      handled = false;
    }
    return 0;
  }
};

void BM_UiLoopDuringSceneSave(benchmark::State& state) {
  Session& s = TheSession();
  Probe probe;
  if (!probe.Create({}, "probe", kit::WS_POPUP, kit::WS_EX_TOOLWINDOW)) std::abort();
  const auto name = dialogs::SceneNameBytes(u"Bench");
  double worst = 0;
  for (auto _ : state) {
    probe.done = false;
    if (!s.main->manager().StartSceneWorkerThread(control::SceneWorkerKind::kSave, 2, name,
                                                  probe.GetHWND(),
                                                  static_cast<int>(dialogs::NextSceneToken())))
      std::abort();
    while (!probe.done) {
      probe.pinged = false;
      const auto start = Clock::now();
      probe.PostMessage(Probe::kPing);
      while (!probe.pinged) Pump();
      worst =
          std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Pump();
    }
  }
  state.counters["max_latency_ms"] = worst;
  probe.DestroyWindow();
  Pump();
}
BENCHMARK(BM_UiLoopDuringSceneSave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kit::qt::QtBackend backend(argc, argv);
  ui::RegisterSkinFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheSession().main->DestroyWindow();
  return 0;
}
