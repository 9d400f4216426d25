// Channel editing on the main page, end to end.
//   EqDragStep: one mouse move of a band drag on the EQ curve control: the
//   chart's notification, the controller storing the band in the Profile and
//   its link group, the curves recomputed and handed back, the repaint into
//   the QPainter canvas, and the command queued when the throttle allows.
//                                             Target: under 8 ms on one core.
//   VolumeSweep: 100 channel-volume slider steps 10 ms apart (a one-second
//   drag) under a manual clock, then the release; counters: the trims that
//   reach the device link and when (first, last, largest gap).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "control/equalizer_manager.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/paint_manager.h"
#include "kit/qt/qt_canvas.h"
#include "kit/slider.h"
#include "ui/channel_editing_handlers.h"
#include "ui/controls/equalizer.h"
#include "ui/main_page_editing.h"

namespace velmox::ui {
namespace {

// Mouse events go to a real control, whose notification travels through the paint manager to an
// owner object and on to a channel-editing handler of the EqualizerManager. The manager answers by
// writing to a device that merely counts, or by arming a timer. Scene wires these parts together
// and owns them, while the owner objects live in the benchmarks and are removed from the paint
// manager before they go out of scope. The drag runs on real time and fires no timers; the sweep
// steps the clock by hand between moves, so its trims are timed in simulated milliseconds.
constexpr kit::Rect kChart{0, 0, 1200, 420};

// Counts the queued writes and notes the clock of each trim.
class CountingDevice : public control::EditDevice {
 public:
  void CH_Type_Ctrl(int, int, std::uint8_t) override { ++writes; }
  void Delay_Ctrl(int, int, float) override { ++writes; }
  void Filter_Ctrl(int, int, int, int, int, int) override { ++writes; }
  void Mute_Ch_Ctrl(int, int, int, std::span<const std::uint8_t>) override { ++writes; }
  void Phase_Ctrl(int, int, std::uint8_t) override { ++writes; }
  void Trim_Ctrl(int, int, int, std::span<const float>) override {
    ++writes;
    // Without a clock a trim still counts as a write but leaves no time. Scene sets the clock
    // before it binds the device to the manager.
    if (clock) trims.push_back(clock->NowMs());
  }
  void Solo_Ctrl(int, int, int, std::span<const std::uint8_t>) override { ++writes; }
  void Output_Bridge_Ctrl(int, std::span<const std::int32_t>) override { ++writes; }
  void EQ_Ctrl(int, int, int, int, float, float, int) override { ++writes; }
  void PEQ_Bypass_Ctrl(int, int, std::uint8_t) override { ++writes; }
  void PEQ_Reset_Ctrl(int, std::span<const std::uint8_t>) override { ++writes; }
  void CH_Link_Ctrl(int, bool, std::span<const std::uint8_t>) override { ++writes; }
  void CH_Lock_Ctrl(int, bool) override { ++writes; }
  void Mix_Ch_Ctrl(int, int, int, std::uint32_t) override { ++writes; }
  void Input_Mix_Trim_Ctrl(int, int, int, std::int8_t) override { ++writes; }
  void Main_Volume_Ctrl(float) override { ++writes; }
  void Mute_Ctrl(std::uint8_t) override { ++writes; }
  void Set_Acc(int) override { ++writes; }
  void Source_Switch_Ctrl(std::uint8_t) override { ++writes; }
  void Amp_Mute_Ctrl(std::uint8_t) override { ++writes; }
  void Rem_Out_Ctrl(std::uint8_t, std::uint8_t) override { ++writes; }
  void Spk_Ohm_Ctrl(std::uint8_t) override { ++writes; }
  void Spk_Ohm13_21_Ctrl(std::uint8_t, std::uint8_t) override { ++writes; }
  void Noise_Gate_Ctrl(std::uint8_t) override { ++writes; }
  void Input_Ch_Threshold_Ctrl(int) override { ++writes; }
  void AUTO_ON_Ctrl(int, std::uint8_t, bool) override { ++writes; }
  void Set_Usb_Power_Pin(int) override { ++writes; }
  // A constant answer: the controller never sees a backlog, so a busy queue plays no part in the
  // figures.
  bool IsQueueIdle() const override { return true; }

  long writes = 0;
  const control::EditTimers* clock = nullptr;
  std::vector<std::uint64_t> trims;
};

// Real time for the drag; a manual clock (ticks delivered by Advance) for the sweep.
class BenchTimers : public control::EditTimers {
 public:
  std::uint64_t NowMs() const override {
    if (manual) return now;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  // Deadlines are kept on the manual clock in both modes. EqDragStep never calls Advance, so what
  // it arms stays in the map and does not fire. Arming an id again replaces its deadline.
  void Arm(std::uint32_t id, std::uint32_t ms) override { armed[id] = now + ms; }
  void Kill(std::uint32_t id) override { armed.erase(id); }
  // Steps one millisecond at a time so that a handler reading NowMs sees the exact moment its
  // timer came due. A timer armed for 100 ms at 1000000 fires on the hundredth step, at 1000100.
  void Advance(std::uint64_t ms, control::EqualizerManager& m) {
    for (std::uint64_t i = 0; i < ms; ++i) {
      ++now;
      for (auto it = armed.begin(); it != armed.end(); ++it) {
        if (it->second > now) continue;
        // The next deadline is written before the call, so a Kill or Arm made by OnEditTimer for
        // this id has the last word. The timer repeats until it is killed.
        it->second = now + 100;
        m.OnEditTimer(it->first);
        // OnEditTimer may erase entries from the map and invalidate the iterator, so the scan
        // stops here. If two timers are due together, the lower id fires now and the other one a
        // millisecond later.
        break;
      }
    }
  }
  bool manual = false;
  std::uint64_t now = 1000000;
  std::map<std::uint32_t, std::uint64_t> armed;
};

// The main window's side of the chart: its notifications go to the
// controller's channel-editing handlers.
class Owner : public kit::INotifyUI {
 public:
  explicit Owner(control::EqualizerManager& m) : m_(m) {}
  void Notify(kit::TNotifyUI& msg) override {
    // With position 0, rfind tests the prefix alone, so a name that contains "equalizer_" further
    // on does not match.
    if (msg.sType.rfind("equalizer_", 0) == 0)
      RunChannelEditingHandler(m_, &ChannelEditingHandlers::EqualizerCallback, msg, 0);
  }

 private:
  control::EqualizerManager& m_;
};

// The manager is handed pointers to controls, view, device and timers, and references to backend
// and session. It is declared after them and therefore destroyed before them; keep that order when
// adding members.
struct Scene {
  Scene() : image(kChart.Width(), kChart.Height(), QImage::Format_ARGB32_Premultiplied) {
    pm.AddFont(0, "Inter", 12, false, false, false, true);
    auto chart = std::make_unique<UIEqualizer>();
    chart->SetName("equalizer");
    chart->SetPos(kChart, false);
    chart->SetShowQ(true);
    // The raw pointer is taken before the unique_ptr is moved into the paint manager; the scene
    // reaches the chart through it afterwards.
    eq = chart.get();
    pm.AttachDialog(std::move(chart));
    eq->SetPos(kChart, false);
    manager = std::make_unique<control::EqualizerManager>(backend, session);
    device.clock = &timers;
    manager->BindChannelEditing(&controls, &view, &device, &timers);
    model::Profile& p = manager->profile();
    for (int ch = 0; ch < 8; ++ch) {
      p.showOutChEqualizer[ch] = 1;
      p.outChannels[ch].bypass = 0;
      model::EqBand* bands = p.GetChannelEqBands(ch);
      // Gains run from -3 to 3 and repeat every seven bands: band 0 gets -3, band 3 gets 0, band 6
      // gets 3 and band 7 starts again at -3. The curves are thus not flat when they are computed
      // and drawn.
      for (int b = 0; b < p.GetEqSize(ch); ++b) bands[b].gain = static_cast<float>((b % 7) - 3);
    }
    p.linkGroup[0] = p.linkGroup[1] = 1;  // the dragged channel carries a linked one
    manager->SetCurChannelChange(0);
    manager->UpdateEqualizer(10);
  }
  void Paint() {
    // Painter and canvas are made for each frame, as part of the measured cost, and end with this
    // function, so painting is finished before the caller reads the pixels. The image itself is
    // reused.
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    eq->DoPaint(canvas, kChart);
  }

  emulator::EmulatedBus bus;
  emulator::EmulatorBackend backend{bus};
  control::SessionGlobals session;
  kit::CPaintManagerUI pm;
  UIEqualizer* eq = nullptr;
  KitEditControls controls{pm, platform::HWND{}};
  KitEqChart view{pm};
  CountingDevice device;
  BenchTimers timers;
  std::unique_ptr<control::EqualizerManager> manager;
  QImage image;
};

void EqDragStep(benchmark::State& state) {
  Scene scene;
  Owner owner(*scene.manager);
  scene.pm.AddNotifier(&owner);
  UIEqualizer& eq = *scene.eq;
  // Read once, before the press: the moves are offsets from this fixed point, so they do not drift
  // as the band follows the mouse.
  const kit::Point start = eq.GetBandPoint(10);
  kit::TEventUI event;
  event.pSender = &eq;
  event.Type = kit::UIEvent::kButtonDown;
  event.ptMouse = start;
  eq.DoEvent(event);
  event.Type = kit::UIEvent::kMouseMove;
  int step = 0;
  for (auto _ : state) {
    // Offsets run from -20 at step 0 to 19 at step 39, then jump back to -20 at step 40.
    const int offset = (step++ % 40) - 20;  // every step changes the band
    event.ptMouse = {start.x + offset, start.y + offset};
    eq.DoEvent(event);
    scene.Paint();
    benchmark::DoNotOptimize(scene.image.constBits());
  }
  // A total over the whole run, including writes from set-up and the press, so it depends on the
  // number of iterations.
  state.counters["writes"] = static_cast<double>(scene.device.writes);
  // The paint manager holds a plain pointer to the owner, which is destroyed before the scene.
  scene.pm.RemoveNotifier(&owner);
}
BENCHMARK(EqDragStep)->Unit(benchmark::kMillisecond);

// The main window's side of the volume slider.
class SliderOwner : public kit::INotifyUI {
 public:
  explicit SliderOwner(control::EqualizerManager& m) : m_(m) {}
  void Notify(kit::TNotifyUI& msg) override {
    if (msg.sType == "valuechanged" || msg.sType == "movevaluechanged")
      RunChannelEditingHandler(m_, &ChannelEditingHandlers::SetChVolumeSlider, msg, 0);
  }

 private:
  control::EqualizerManager& m_;
};

// The four results are overwritten by each iteration, so the counters show the last one.
void VolumeSweep(benchmark::State& state) {
  double frames = 0, first = 0, last = 0, gap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene scene;
    scene.timers.manual = true;
    auto slider = std::make_unique<kit::CSliderUI>();
    slider->SetName("slider_ch_volume_0");
    slider->SetMinValue(-600);
    slider->SetMaxValue(0);
    slider->SetSendMove(true);
    kit::CSliderUI* s = slider.get();
    scene.pm.AttachDialog(std::move(slider));
    s->SetPos({0, 0, 600, 20}, false);
    // Set before the notifier is added, so this starting value does not reach the controller
    // through SliderOwner.
    s->SetValue(-600);
    control::EqualizerManager& m = *scene.manager;
    SliderOwner owner(m);
    scene.pm.AddNotifier(&owner);
    // Undoes the link made by Scene, so that the trims counted belong to a channel without a
    // partner.
    m.profile().linkGroup[0] = m.profile().linkGroup[1] = 0;
    m.profile().currOutChannel = 0;
    // The clock stands still until the first Advance: move 1 happens at 0 ms, move 100 at 990 ms
    // and the release at 1000 ms.
    const std::uint64_t t0 = scene.timers.now;
    kit::TEventUI event;
    event.pSender = s;
    event.Type = kit::UIEvent::kButtonDown;
    // The thumb's place depends on the position and value set above, and the press has to land on
    // it to start a drag.
    const kit::Rect thumb = s->GetThumbRect();
    kit::Point at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    event.ptMouse = at;
    state.ResumeTiming();
    s->DoEvent(event);  // the thumb is held from here on
    event.Type = kit::UIEvent::kMouseMove;
    for (int i = 1; i <= 100; ++i) {  // 100 positions 10 ms apart
      event.ptMouse = {at.x + i * 5, at.y};
      s->DoEvent(event);
      scene.timers.Advance(10, m);
    }
    event.Type = kit::UIEvent::kButtonUp;
    s->DoEvent(event);
    m.SetChVolumeSlider(0, true, false, false);  // the release arrives uncaptured
    // Gives timers still armed after the release time to fire, so a trailing trim is counted;
    // last_ms can therefore reach 1300.
    scene.timers.Advance(300, m);
    state.PauseTiming();
    scene.pm.RemoveNotifier(&owner);
    const auto& t = scene.device.trims;
    frames = static_cast<double>(t.size());
    // -1 marks a sweep without trims, since 0 is a valid time for a trim sent on the press or the
    // first move.
    first = t.empty() ? -1 : static_cast<double>(t.front() - t0);
    last = t.empty() ? -1 : static_cast<double>(t.back() - t0);
    // Stays 0 with fewer than two trims. Trims at 0, 100 and 180 ms would give 100.
    gap = 0;
    for (std::size_t i = 1; i < t.size(); ++i)
      gap = std::max(gap, static_cast<double>(t[i] - t[i - 1]));
    state.ResumeTiming();
  }
  state.counters["trims"] = frames;
  state.counters["first_ms"] = first;
  state.counters["last_ms"] = last;
  state.counters["max_gap_ms"] = gap;
}
// The count is fixed because the costly set-up is untimed: left to choose, the library would go by
// the timed part alone and could repeat the set-up many times.
BENCHMARK(VolumeSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velmox::ui

int main(int argc, char** argv) {
  // Has to precede QGuiApplication, which picks its platform plugin when constructed. A value
  // already set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
