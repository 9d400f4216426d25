// The EQ chart at 1200 x 420 with eight channel curves, 31 band points, a
// selected band with its Q handles and both pass-filter markers, painted
// into the QPainter canvas on an offscreen raster image.
//   FullRepaint: one whole paint.          Target: under 4 ms on one core.
//   FullRepaintWithAxes: the same chart inside its labelled axes, as the
//   main window shows it.                  Target: under 4 ms on one core.
//   DragStep: one mouse move of a band drag: the notification, the owner
//   recomputing the dragged channel's curve and handing all curves back,
//   and the repaint.                       Target: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "kit/paint_manager.h"
#include "kit/qt/qt_canvas.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_axes.h"
#include "ui/controls/tools/demo_setting.h"

namespace velmox::ui {
namespace {

constexpr kit::Rect kChart{0, 0, 1200, 420};

// The owner's side of a drag: reads the dragged band and recomputes the
// current channel's curve, as the main window does after "equalizer_eq".
class Owner : public kit::INotifyUI {
 public:
  Owner(UIEqualizer& eq, demo::Setting& setting) : eq_(eq), setting_(setting) {}
  void Notify(kit::TNotifyUI& msg) override {
    if (msg.sType != "equalizer_eq") return;
    const int band = eq_.GetSelectedBand();
    setting_.bands[demo::kCurrent][band] = eq_.GetBand(band);
    setting_.Compute(demo::kCurrent);
    eq_.SetCurves(setting_.freq.data(), setting_.mag.data(), setting_.phase.data(), demo::kChannels,
                  demo::kCurrent, setting_.visible.data(), 0.0f);
  }

 private:
  UIEqualizer& eq_;
  demo::Setting& setting_;
};

struct Scene {
  Scene() : image(kChart.Width(), kChart.Height(), QImage::Format_ARGB32_Premultiplied) {
    pm.AddFont(0, "Inter", 12, false, false, false, true);
    eq = std::make_unique<UIEqualizer>();
    eq->SetManager(&pm, nullptr, false);
    eq->SetAttribute("curvecolor", demo::kCurveColors);
    eq->SetPos(kChart, false);
    eq->SetShowQ(true);
    setting = demo::MakeSetting();
    demo::Apply(setting, *eq, demo::kSelectedBand);
  }
  void Paint() {
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    eq->DoPaint(canvas, kChart);
  }

  kit::CPaintManagerUI pm;
  std::unique_ptr<UIEqualizer> eq;
  demo::Setting setting;
  QImage image;
};

void FullRepaint(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.Paint();
    benchmark::DoNotOptimize(scene.image.constBits());
  }
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);

void FullRepaintWithAxes(benchmark::State& state) {
  Scene scene;
  // The chart moves into the axes, which leave it its 1200 x 420 plot.
  const kit::Rect outer{0, 0, kChart.Width() + 50, kChart.Height() + 18};
  UIEqualizerAxes axes;
  axes.SetManager(&scene.pm, nullptr, false);
  axes.SetAttribute("inset", "36,0,14,18");
  axes.SetAttribute("font", "0");
  axes.Add(std::move(scene.eq));
  axes.SetPos(outer, false);
  auto* eq = axes.Chart();
  demo::Apply(scene.setting, *eq, demo::kSelectedBand);
  QImage image(outer.Width(), outer.Height(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    axes.DoPaint(canvas, outer);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(FullRepaintWithAxes)->Unit(benchmark::kMillisecond);

void DragStep(benchmark::State& state) {
  Scene scene;
  Owner owner(*scene.eq, scene.setting);
  scene.pm.AddNotifier(&owner);
  UIEqualizer& eq = *scene.eq;
  const kit::Point start = eq.GetBandPoint(demo::kSelectedBand);
  kit::TEventUI event;
  event.pSender = &eq;
  event.Type = kit::UIEvent::kButtonDown;
  event.ptMouse = start;
  eq.DoEvent(event);
  event.Type = kit::UIEvent::kMouseMove;
  int step = 0;
  for (auto _ : state) {
    // Back and forth over 40 pixels, so every step changes the band.
    const int offset = (step++ % 40) - 20;
    event.ptMouse = {start.x + offset, start.y + offset};
    eq.DoEvent(event);
    scene.Paint();
    benchmark::DoNotOptimize(scene.image.constBits());
  }
  scene.pm.RemoveNotifier(&owner);
}
BENCHMARK(DragStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox::ui

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
