// An idle 34 x 32 mixer with its meters running, on the Qt backend
// (offscreen without a display) and the real clock: the window shown, the
// unit's meter replies arriving every 500 ms as the poll brings them, the
// meters moving on their frame timer and Qt painting what they invalidate.
// Ten seconds of the real message loop after a first second for the first
// paint; the process's CPU time over that wall time is the share of one core ("core_share",
// percent; target: at most 2 %), and the meters' frames per second ("frames").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit/window.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

// Stands in for the device link: every 500 ms one meter reply to the mixer
// (inputs, then outputs, as the poll asks), half the meters rising and half
// falling over the whole range each second; quits after `ticks` replies.
class Unit : public kit::WindowImplBase {
 public:
  Unit(platform::HWND mixer, int ticks, int mode) : mixer_(mixer), ticks_(ticks), mode_(mode) {}
  std::string_view GetWindowClassName() const override { return "MixerBenchUnit"; }
  std::string GetSkinFile() override { return R"(<Window size="10,10"><Control/></Window>)"; }
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM,
                                  bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 1) return 0;
    device::DspLevelRecord r;
    r.first = 0;
    r.last = 15;
    const int second = tick_ / 2;
    for (int ch = 0; ch < 16; ++ch) r.levels[static_cast<std::size_t>(ch)] = Level(second, ch);
    platform::PostMessage(mixer_, device::WM_READ_DSP_VALUE,
                          tick_ % 2 ? device::DSP_OUTPUT_METER : device::DSP_INPUT_NOISE, 0,
                          platform::MakeRecord(r));
    // The first second (the window's first paint) is not counted.
    if (tick_ == 2) Mark(start_cpu_, start_wall_);
    if (++tick_ >= ticks_) {
      Mark(end_cpu_, end_wall_);
      platform::PostQuitMessage(0);
    }
    bHandled = true;
    return 0;
  }
  // The process's CPU time over the wall time of the counted replies.
  double CoreShare() const {
    const double wall = std::chrono::duration<double>(end_wall_ - start_wall_).count();
    return wall > 0 ? 100.0 * (end_cpu_ - start_cpu_) / wall : 0;
  }

 private:
  // Mode 0: steady levels; 1: an idle unit's noise floor, a few units up
  // and down from reply to reply; 2: full-range swings, half the meters
  // falling every second.
  float Level(int second, int ch) const {
    switch (mode_) {
      case 0:
        return -50.0f;
      case 1:
        return -60.0f + static_cast<float>((second * 3 + ch * 5) % 7) - 3.0f;
      default:
        return (second + ch) % 2 ? -8.0f : -92.0f;
    }
  }
  static void Mark(double& cpu, std::chrono::steady_clock::time_point& wall) {
    cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    wall = std::chrono::steady_clock::now();
  }
  platform::HWND mixer_;
  int ticks_;
  int mode_;
  int tick_ = 0;
  double start_cpu_ = 0, end_cpu_ = 0;
  std::chrono::steady_clock::time_point start_wall_{}, end_wall_{};
};

void BM_IdleMixerOnQt(benchmark::State& state) {
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  model::Profile profile;
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  double share = 0;
  double frames = 0;
  for (auto _ : state) {
    dialogs::CMixerWnd w;
    w.SetProfile(&profile);
    w.SetSource(model::kSourceA2b);
    w.SetLink(&link);
    if (!w.Open({})) std::abort();
    w.ShowWindow(true, false);
    Unit unit(w.GetHWND(), 22, static_cast<int>(state.range(0)));
    if (!unit.Create({}, "unit", kit::WS_POPUP, kit::WS_EX_TOOLWINDOW)) std::abort();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    platform::SetTimer(unit.GetHWND(), 1, platform::Millis(500));
    platform::MessageLoop::ForCurrentThread().Run();
    share = unit.CoreShare();
    frames = static_cast<double>(w.meter_frames()) / 11.0;
    unit.DestroyWindow();
    w.DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  }
  state.counters["core_share"] = share;
  state.counters["frames"] = frames;
}
// Arg 0: steady levels (the replies and their handling alone); 1: an idle
// unit's noise floor moving a few units; 2: full-range swings every second
// (the busiest case).
BENCHMARK(BM_IdleMixerOnQt)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::SetupSkinResource(model::CompiledInModel())) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  rm.LoadLanguage("lan\\lan_en.xml", "en");
  rm.SelectLanguage("en");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
