// The mixer window without a screen: building the grid the model shows and
// drawing it
// into a recording canvas (the compiled-in 6 x 8 grid and the largest
// 34 x 32 one; with no screen nothing is left for after the first frame),
// applying one 16-channel meter reply, the UI thread's share of a second of
// metering drawn into a recording canvas on a manual clock, and a 0 -> 100
// trim drag against the emulated amplifier with realistic USB timing. The
// user's figures, a window opened and shown for real and meters on the real
// Qt loop with the X server counted, are bench/app/window_open_bench's and
// mixer_qt_bench's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/emulated_link_rig.h"
#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "emulator/dsp_state.h"
#include "kit/recording_canvas.h"
#include "kit/slider.h"
#include "model/model_config.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

void Skin() {
  static bool done = [] {
    if (!ui::SetupSkinResource(model::CompiledInModel())) std::abort();
    return true;
  }();
  (void)done;
}

// Opens, lays out and paints the window once.
void OpenAndPaint(dialogs::CMixerWnd& w, model::Profile& profile, int source,
                  dialogs::MixerLink& link) {
  w.SetProfile(&profile);
  w.SetSource(source);
  w.SetLink(&link);
  if (!w.Open({})) std::abort();
  auto& pm = w.GetPaintManager();
  pm.UpdateLayout();
  kit::RecordingCanvas canvas;
  const kit::Size size = pm.GetClientSize();
  pm.GetRoot()->DoPaint(canvas, kit::Rect{0, 0, size.cx, size.cy});
  benchmark::DoNotOptimize(canvas);
}

void OpenBench(benchmark::State& state, int source) {
  Skin();
  model::Profile profile;
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  for (auto _ : state) {
    dialogs::CMixerWnd w;
    OpenAndPaint(w, profile, source, link);
    state.PauseTiming();
    w.DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    state.ResumeTiming();
  }
}

void BM_BuildHeadlessMixer6x8AndRecord(benchmark::State& state) {
  OpenBench(state, model::kSourceHi);
}
BENCHMARK(BM_BuildHeadlessMixer6x8AndRecord)->Unit(benchmark::kMillisecond);

void BM_BuildHeadlessMixer34x32AndRecord(benchmark::State& state) {
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  OpenBench(state, model::kSourceA2b);
}
BENCHMARK(BM_BuildHeadlessMixer34x32AndRecord)->Unit(benchmark::kMillisecond);

// One 16-channel input-noise reply, delivered to the window and applied.
void BM_MeterReply16(benchmark::State& state) {
  Skin();
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  model::Profile profile;
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  dialogs::CMixerWnd w;
  OpenAndPaint(w, profile, model::kSourceA2b, link);
  device::DspLevelRecord record;
  record.first = 0;
  record.last = 15;
  int i = 0;
  for (auto _ : state) {
    for (int ch = 0; ch < 16; ++ch)
      record.levels[static_cast<std::size_t>(ch)] = -float((i + ch) % 90);
    ++i;
    platform::SendMessage(w.GetHWND(), device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE, 0,
                          platform::MakeRecord(record));
  }
  w.DestroyWindow();
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}
BENCHMARK(BM_MeterReply16)->Unit(benchmark::kMicrosecond);

// One second of metering on the UI thread: two meter ticks and their two
// replies, one distortion tick (its two queued reads), and the meters'
// frames whenever the frame timer is due, each repainting the meters it
// moved. Every second half the meters rise and half fall over the whole
// range (the busiest case). Reported as the share of one core
// ("core_share", percent) and the frames drawn per second ("frames").
void BM_MeterSecondRecordedOnManualClock(benchmark::State& state) {
  Skin();
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  platform::ManualClock clock(false);
  platform::ScopedClockOverride use(clock);
  model::Profile profile;
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  dialogs::CMixerWnd w;
  OpenAndPaint(w, profile, model::kSourceA2b, link);
  auto& pm = w.GetPaintManager();
  std::vector<kit::CProgressUI*> meters;
  for (int i = 0; i < 34; ++i)
    if (auto* m =
            dynamic_cast<kit::CProgressUI*>(pm.FindControl("mixer_noise_prg_" + std::to_string(i))))
      meters.push_back(m);
  for (int o = 0; o < 32; ++o)
    if (auto* m =
            dynamic_cast<kit::CProgressUI*>(pm.FindControl("out_noise_prg_" + std::to_string(o))))
      meters.push_back(m);
  std::vector<int> last(meters.size());
  // Repaints the meters whose value changed, as the window system repaints
  // the rectangles they invalidated.
  const auto paint_changed = [&] {
    kit::RecordingCanvas canvas;
    for (std::size_t k = 0; k < meters.size(); ++k) {
      if (meters[k]->GetValue() == last[k]) continue;
      last[k] = meters[k]->GetValue();
      if (meters[k]->IsVisible()) pm.Paint(canvas, meters[k]->GetPos());
    }
    benchmark::DoNotOptimize(canvas);
  };
  device::DspLevelRecord record;
  record.first = 0;
  record.last = 15;
  double cpu = 0;
  long frames = 0;
  int second = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    for (int ch = 0; ch < 16; ++ch)
      record.levels[static_cast<std::size_t>(ch)] = (second + ch) % 2 ? -8.0f : -92.0f;
    ++second;
    for (int tick = 0; tick < 2; ++tick) {
      platform::SendMessage(w.GetHWND(), kit::WM_TIMER, dialogs::kMixerMeterTimer, 0);
      platform::SendMessage(w.GetHWND(), device::WM_READ_DSP_VALUE,
                            tick ? device::DSP_OUTPUT_METER : device::DSP_INPUT_NOISE, 0,
                            platform::MakeRecord(record));
      paint_changed();
      // The frames until the next meter tick (500 ms), each when the
      // window's frame timer is due.
      int t = 0;
      while (w.meters().Moving()) {
        const int wait =
            static_cast<int>(w.meters().NextFrame(platform::CurrentClock().Now()).count());
        if (t + wait > 500) break;
        t += wait;
        clock.Advance(platform::Millis(wait));
        platform::SendMessage(w.GetHWND(), kit::WM_TIMER, dialogs::kMixerFrameTimer, 0);
        paint_changed();
        ++frames;
      }
      clock.Advance(platform::Millis(500 - t));
    }
    platform::SendMessage(w.GetHWND(), kit::WM_TIMER, dialogs::kMixerStatusTimer, 0);
    cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  state.counters["core_share"] = 100.0 * cpu / static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  w.DestroyWindow();
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}
BENCHMARK(BM_MeterSecondRecordedOnManualClock)->Unit(benchmark::kMillisecond);

// A drag from 0 to 100 sends one trim per slider step; the time until the
// queue has drained, and the unit holds the last value.
void BM_TrimDragDrain(benchmark::State& state) {
  bench::EmulatedLinkRig rig;
  if (!rig.Connect()) std::abort();
  model::Profile profile;
  dialogs::SessionMixerLink link(rig.link.get(), nullptr);
  dialogs::MixerModel mixer(profile, link, model::kSourceHi);
  double worst = 0;
  for (auto _ : state) {
    mixer.OnEnableBox(0, 0, false);
    rig.WaitForQueue();
    const auto start = std::chrono::steady_clock::now();
    for (int v = 1; v <= 100; ++v) mixer.OnVolSlider(0, 0, v);
    rig.WaitForQueue();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
    double held = -1;
    rig.unit.WithState([&](emulator::AmplifierState& s) {
      held =
          s.values.Get(emulator::DspKey(device::DSP_INPUT_MIX_CH_TRIM, 0, model::kSourceHi, 0, 0));
    });
    if (held != 100) state.SkipWithError("the unit did not end at the last value");
  }
  state.counters["worst_s"] = worst;
}
BENCHMARK(BM_TrimDragDrain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
