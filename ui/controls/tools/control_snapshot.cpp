// Renders the EQ chart (eight channels, one selected band with its Q handles,
// both pass-filter markers), the response chart (all three curve sets, axis
// labels), the progress ring, a pie chart whose legend is markup, and
// selectable buttons with markup text into PNG files through the QPainter
// canvas.
//   velmox_control_snapshot <output folder> <scale percent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/paint_manager.h"
#include "kit/qt/qt_canvas.h"
#include "kit/resource_manager.h"
#include "model/filter_math.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"
#include "ui/controls/sbutton.h"
#include "ui/controls/small_controls.h"
#include "ui/controls/tools/demo_setting.h"

namespace {

using namespace velmox;

// A window that measures text with Qt, as the program's windows do.
class MeasuringWindow : public kit::HeadlessNativeWindow {
 public:
  MeasuringWindow() : HeadlessNativeWindow(kit::NativeWindowParams{}) {}
  kit::Size MeasureText(std::string_view text, const kit::FontSpec& font, unsigned flags,
                        int max_width) override {
    return measurer_.MeasureText(text, font, flags, max_width);
  }

 private:
  kit::qt::QtTextMeasurer measurer_;
};

constexpr kit::ARGB kWindow = 0xFF1B1D21;
constexpr int kMargin = 16;
// The enlargement of the EQ chart's selected band.
constexpr int kZoom = 3;

bool Save(const QImage& image, const std::string& path) {
  if (!image.save(QString::fromStdString(path))) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

void Paint(kit::CControlUI& control, QImage& image) {
  image.fill(QColor::fromRgba(kWindow));
  QPainter painter(&image);
  kit::qt::QtCanvas canvas(painter);
  control.DoPaint(canvas, {0, 0, image.width(), image.height()});
}

// Paints the control, placed `margin` in from the top left, on an image that
// leaves the same margin right and below, and saves it.
bool SaveFramed(kit::CControlUI& control, int margin, const std::string& path) {
  const kit::Rect& pos = control.GetPos();
  QImage image(pos.right + margin, pos.bottom + margin, QImage::Format_ARGB32_Premultiplied);
  Paint(control, image);
  return Save(image, path);
}

// The bypass text in English or Chinese, as the language files give it.
class BypassText : public kit::IQueryControlText {
 public:
  explicit BypassText(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> QueryControlText(std::string_view key, std::string_view) override {
    if (key == "all_bypass") return text_;
    return std::nullopt;
  }

 private:
  std::string text_;
};

// An EQ chart `width` by `height` (before scaling) placed inside the margin,
// its grid coloured as the dark skin colours it (the model's grey grid would
// otherwise show).
std::unique_ptr<ui::UIEqualizer> NewEqChart(kit::CPaintManagerUI& pm, int width, int height) {
  auto eq = std::make_unique<ui::UIEqualizer>();
  eq->SetManager(&pm, nullptr, false);
  eq->SetAttribute("curvecolor", ui::demo::kCurveColors);
  eq->SetAttribute("bypassfont", "1");
  eq->SetAttribute("gridcolor", "#FF2A2F36");
  eq->SetAttribute("zerolinecolor", "#FF59616D");
  const int m = pm.ScaleValue(kMargin);
  eq->SetPos({m, m, m + pm.ScaleValue(width), m + pm.ScaleValue(height)});
  return eq;
}

// A channel whose bands are all flat: the chart says so.
bool BypassChart(kit::CPaintManagerUI& pm, const std::string& text, const std::string& path) {
  BypassText query(text);
  kit::CResourceManager::GetInstance().SetTextQueryInterface(&query);
  auto eq = NewEqChart(pm, 600, 220);
  ui::demo::Setting setting = ui::demo::MakeSetting();
  for (auto& band : setting.bands[ui::demo::kCurrent]) band.gain = 0.0f;
  setting.Compute(ui::demo::kCurrent);
  ui::demo::Apply(setting, *eq, -1);
  const bool saved = SaveFramed(*eq, pm.ScaleValue(kMargin), path);
  kit::CResourceManager::GetInstance().SetTextQueryInterface(nullptr);
  return saved;
}

// The chart to `path`, and a three-times enlargement around the selected
// band to `zoom_path`.
bool EqChart(kit::CPaintManagerUI& pm, const std::string& path, const std::string& zoom_path) {
  auto eq = NewEqChart(pm, 1200, 420);
  eq->SetShowQ(true);
  const ui::demo::Setting setting = ui::demo::MakeSetting();
  ui::demo::Apply(setting, *eq, ui::demo::kSelectedBand);
  const int m = pm.ScaleValue(kMargin);
  QImage image(eq->GetPos().right + m, eq->GetPos().bottom + m,
               QImage::Format_ARGB32_Premultiplied);
  Paint(*eq, image);
  // A three-times enlargement around the selected band, to judge the
  // smoothing of the curves and the edges of the labels pixel by pixel.
  const kit::Point p = eq->GetBandPoint(ui::demo::kSelectedBand);
  const QRect around(p.x - pm.ScaleValue(150), p.y - pm.ScaleValue(90), pm.ScaleValue(300),
                     pm.ScaleValue(180));
  const QImage zoom = image.copy(around).scaled(around.size() * kZoom);
  return Save(image, path) && Save(zoom, zoom_path);
}

// A measured-looking response: the target plus room ripple and a little
// deterministic noise (dB relative to the chart's centre).
double Target(double f) {
  return 6.0 / (1.0 + std::pow(f / 90.0, 2.0)) - 3.0 * std::log10(1.0 + f / 2000.0);
}
double Measured(double f, int position) {
  const double lf = std::log10(f);
  const double ripple = 3.5 * std::sin(lf * 9.0 + position) * std::exp(-(lf - 2.2) * (lf - 2.2)) +
                        1.5 * std::sin(lf * 23.0 + 2.0 * position);
  const double noise = 0.6 * std::sin(lf * 157.0 + position * 1.7);
  return Target(f) + ripple + noise - 1.0 * position;
}

bool ResponseChart(kit::CPaintManagerUI& pm, const std::string& path) {
  auto ac = std::make_unique<ui::UIEqualizerAc>();
  ac->SetManager(&pm, nullptr, false);
  ac->SetAttribute("axislabels", "true");
  ac->SetAttribute("axislabelwidth", "32");
  ac->SetAttribute("axislabelheight", "20");
  ac->SetGainRange(40, 100, 70);
  const int m = pm.ScaleValue(kMargin);
  const int w = pm.ScaleValue(900);
  const int h = pm.ScaleValue(360);
  ac->SetPos({m, m, m + w, m + h});

  std::vector<double> grid(512);
  model::LogFrequencyGrid(48000, grid);
  constexpr int kMeasured = 3;
  std::vector<double> fa(kMeasured * 512), va(kMeasured * 512);
  for (int c = 0; c < kMeasured; ++c) {
    for (int i = 0; i < 512; ++i) {
      fa[c * 512 + i] = grid[i];
      va[c * 512 + i] = Measured(grid[i], c);
    }
  }
  ac->SetCurves(fa.data(), va.data(), kMeasured, 0, nullptr);
  // Target curves on the 121-point third-of-a-third octave grid, 20 Hz up.
  std::vector<double> fb(2 * 121), vb(2 * 121);
  for (int i = 0; i < 121; ++i) {
    const double f = 20.0 * std::pow(1000.0, i / 120.0);
    fb[i] = fb[121 + i] = f;
    vb[i] = Target(f);
    vb[121 + i] = Target(f) - 4.0;
  }
  ac->SetCurves121(fb.data(), vb.data(), 2, 0, nullptr);
  // The corrected response: the first measurement pulled towards the target.
  std::vector<double> fc(512), vc(512);
  for (int i = 0; i < 512; ++i) {
    fc[i] = grid[i];
    vc[i] = Target(grid[i]) + 0.25 * (Measured(grid[i], 0) - Target(grid[i]));
  }
  ac->SetSecondCurves(fc.data(), vc.data(), 1, 0, nullptr);
  return SaveFramed(*ac, m, path);
}

bool Ring(kit::CPaintManagerUI& pm, const std::string& path) {
  auto ring = std::make_unique<ui::CCircleProgressUI>();
  ring->SetManager(&pm, nullptr, false);
  ring->SetAttribute("bkcolor", "#FF2A2F36");
  ring->SetAttribute("forecolor", "#FF3DA5FF");
  ring->SetAttribute("innercolor", "#FF1B1D21");
  ring->SetMinValue(0);
  ring->SetMaxValue(100);
  ring->SetValue(65);
  const int m = pm.ScaleValue(kMargin);
  const int d = pm.ScaleValue(64);
  ring->SetPos({m, m, m + d, m + d});
  return SaveFramed(*ring, m, path);
}

// A pie whose legend names carry bold and colour markup. The chart has no
// text colour of its own (its legend is near black), so it sits on a light
// background.
bool PieChart(kit::CPaintManagerUI& pm, const std::string& path) {
  auto chart = std::make_unique<ui::CChartViewUI>();
  chart->SetManager(&pm, nullptr, false);
  chart->SetAttribute("bkcolor", "#FFE8EAED");
  chart->SetAttribute("showhtml", "true");
  chart->SetAttribute("font", "0");
  chart->Add("{b}Front{/b} L", 30);
  chart->Add("Front R", 30);
  chart->Add("{c #FFBD1717}Sub{/c}", 25);
  chart->Add("\xE5\x90\x8E\xE7\xBD\xAE {b}R{/b}", 15);
  const int m = pm.ScaleValue(kMargin);
  chart->SetPos({m, m, m + 320, m + 200});
  return SaveFramed(*chart, m, path);
}

// A selected and a plain selectable button, both showing markup.
bool HtmlButtons(kit::CPaintManagerUI& pm, const std::string& path) {
  const int m = pm.ScaleValue(kMargin);
  const int w = pm.ScaleValue(120);
  const int h = pm.ScaleValue(32);
  QImage image(2 * w + 3 * m, h + 2 * m, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(kWindow));
  struct Look {
    const char* text;
    bool selected;
  };
  const Look looks[] = {{"{b}SUB{/b} on", true}, {"{c #FF3DA5FF}MUTE{/c} off", false}};
  {
    // The canvas goes (restoring the painter) before the painter ends.
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    for (int i = 0; i < 2; ++i) {
      ui::CSButtonUI button;
      button.SetManager(&pm, nullptr, false);
      button.SetAttribute("showhtml", "true");
      button.SetAttribute("align", "center");
      button.SetAttribute("bkcolor", "#FF2A2F36");
      button.SetAttribute("textcolor", "#FFC9CED6");
      button.SetAttribute("selectedbkcolor", "#FF2F6FB0");
      button.SetAttribute("selectedtextcolor", "#FFFFFFFF");
      button.SetText(looks[i].text);
      button.SetSelected(looks[i].selected);
      const int left = m + i * (w + m);
      button.SetPos({left, m, left + w, m + h}, false);
      button.DoPaint(canvas, {0, 0, image.width(), image.height()});
    }
  }
  return Save(image, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output folder> <scale percent>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QGuiApplication app(argc, argv);
  const std::string out = argv[1];
  const long asked = std::strtol(argv[2], nullptr, 10);
  if (asked < 50 || asked > 400) {
    std::fprintf(stderr, "scale %s is outside 50..400\n", argv[2]);
    return 2;
  }
  const int scale = static_cast<int>(asked);
  MeasuringWindow window;
  velmox::kit::CPaintManagerUI pm;
  pm.Init({}, &window);
  pm.SetDPI(96 * scale / 100);
  pm.AddFont(0, "Inter", 12, false, false, false, true);
  pm.AddFont(1, "Inter", 22, true, false, false, false);
  // Named as the look counters read them: "<picture>[_<en|cn>]_<scale>.png",
  // the language only on a picture that shows a translated text, and the
  // enlargement at the scale it shows the chart at.
  const auto name = [&](const std::string& picture, int at) {
    return out + "/" + picture + "_" + std::to_string(at) + ".png";
  };
  bool ok = EqChart(pm, name("eq_chart", scale), name("eq_chart_zoom", scale * kZoom));
  ok = ResponseChart(pm, name("response_chart", scale)) && ok;
  ok = Ring(pm, name("progress_ring", scale)) && ok;
  ok = BypassChart(pm, "ALL BYPASS", name("eq_bypass_en", scale)) && ok;
  ok = BypassChart(pm, "\xE5\x85\xA8\xE9\x83\xA8\xE7\x9B\xB4\xE9\x80\x9A",
                   name("eq_bypass_cn", scale)) &&
       ok;
  ok = PieChart(pm, name("pie_chart", scale)) && ok;
  ok = HtmlButtons(pm, name("html_buttons", scale)) && ok;
  return ok ? 0 : 1;
}
