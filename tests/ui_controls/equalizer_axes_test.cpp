// The labelled axes around the charts: each label is centred on the grid
// line the chart itself paints for it, at any size and scale, and the 0 dB
// label stands out in the text colour; the response chart gets the same
// frequency labels and its level scale; the EQ chart's phase curve is drawn
// against a degree scale of its own, right of the plot.
#include "ui/controls/equalizer_axes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include "controls_fixture.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::CurveStore;
using testing::Mouse;

struct AxesCase {
  int scale;
  kit::Rect pos;
  const char* inset;
};

// Axes with `chart` inside, set up and laid out as `param` says; the chart
// is returned (the axes own it). `configure` sets the chart up before it is
// laid out.
template <class Chart>
Chart* AroundChart(UIEqualizerAxes& axes, ControlHost& host, const AxesCase& param,
                   const std::function<void(Chart&)>& configure = {}) {
  axes.SetManager(&host.pm, nullptr, false);
  axes.SetAttribute("inset", param.inset);
  auto owned = std::make_unique<Chart>();
  Chart* chart = owned.get();
  if (configure) configure(*chart);
  axes.Add(std::move(owned));
  axes.SetPos(param.pos, false);
  return chart;
}

void PrintTo(const AxesCase& c, std::ostream* out) {
  *out << c.scale << "% at " << c.pos.left << "," << c.pos.top << " " << c.pos.Width() << "x"
       << c.pos.Height();
}

class EqualizerAxes : public ::testing::TestWithParam<AxesCase> {};

// Where the chart's own painting puts its vertical and horizontal lines.
struct GridLines {
  std::vector<int> xs;
  std::vector<int> ys;
};

GridLines ChartLines(const kit::RecordingCanvas& canvas, const kit::Rect& chart) {
  GridLines out;
  for (const kit::DrawCall& c : canvas.Calls(DrawOp::kDrawLine)) {
    if (c.points[0].x == c.points[1].x) out.xs.push_back(c.points[0].x);
    if (c.points[0].y == c.points[1].y) out.ys.push_back(c.points[0].y);
  }
  out.xs.push_back(chart.left);
  out.xs.push_back(chart.right);  // 20 kHz: the plot's right edge
  return out;
}

bool Has(const std::vector<int>& v, int x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST_P(EqualizerAxes, EveryLabelIsCentredOnTheGridLineTheChartDraws) {
  const AxesCase& param = GetParam();
  ControlHost host(param.scale);
  UIEqualizerAxes axes;
  axes.SetAttribute("textcolor", "#FF8E979F");
  axes.SetAttribute("zerotextcolor", "#FFE6E9ED");
  UIEqualizer* chart = AroundChart<UIEqualizer>(axes, host, param);
  chart->SetBands(nullptr, 0, -1);
  ASSERT_TRUE(chart->IsLayoutValid());

  kit::RecordingCanvas canvas;
  axes.DoPaint(canvas, axes.GetPos());
  const kit::Rect plot = chart->GetChartRect();
  const GridLines lines = ChartLines(canvas, plot);

  std::map<std::string, kit::DrawCall> painted;
  for (const kit::DrawCall& c : canvas.Calls(DrawOp::kDrawText)) painted[c.text] = c;
  const std::vector<std::string> frequencies = {"20", "50", "100", "200", "500",
                                                "1k", "2k", "5k",  "10k", "20k"};
  const std::vector<std::string> gains = {"+10", "+5", "0 dB", "-5", "-10", "-15"};
  for (const std::string& text : frequencies) {
    ASSERT_TRUE(painted.count(text)) << text;
    const kit::Rect& r = painted[text].rect;
    const int centre = (r.left + r.right) / 2;
    // The two end labels stay inside the control, so they may sit off-centre.
    if (r.left > axes.GetPos().left && r.right < axes.GetPos().right) {
      EXPECT_TRUE(Has(lines.xs, centre)) << text << " centred at " << centre;
    }
    EXPECT_GE(r.top, plot.bottom) << text << " below the plot";
    EXPECT_LE(r.bottom, axes.GetPos().bottom) << text;
    EXPECT_EQ(painted[text].color, 0xFF8E979Fu) << text;
  }
  for (const std::string& text : gains) {
    ASSERT_TRUE(painted.count(text)) << text;
    const kit::Rect& r = painted[text].rect;
    EXPECT_TRUE(Has(lines.ys, (r.top + r.bottom) / 2)) << text;
    EXPECT_LE(r.right, plot.left) << text << " left of the plot";
    EXPECT_EQ(painted[text].color, text == "0 dB" ? 0xFFE6E9EDu : 0xFF8E979Fu) << text;
  }
  // Nothing else is written outside the plot.
  const auto texts = canvas.Calls(DrawOp::kDrawText);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [&](const kit::DrawCall& c) {
                            return !plot.Contains({c.rect.left, c.rect.top});
                          }),
            static_cast<long>(frequencies.size() + gains.size()));
}

TEST_P(EqualizerAxes, LabelsFollowTheChartsOwnMapping) {
  const AxesCase& param = GetParam();
  ControlHost host(param.scale);
  UIEqualizerAxes axes;
  UIEqualizer* chart = AroundChart<UIEqualizer>(axes, host, param);
  chart->SetBands(nullptr, 0, -1);
  const std::map<std::string, float> at = {{"100", 100.0f}, {"1k", 1000.0f}, {"10k", 10000.0f}};
  const std::map<std::string, float> gain = {{"+10", 10.0f}, {"0 dB", 0.0f}, {"-15", -15.0f}};
  for (const auto& label : axes.Labels()) {
    const int cx = (label.rect.left + label.rect.right) / 2;
    const int cy = (label.rect.top + label.rect.bottom) / 2;
    if (at.count(label.text)) {
      EXPECT_EQ(cx, static_cast<int>(chart->FrequencyToX(at.at(label.text)))) << label.text;
    }
    if (gain.count(label.text)) {
      EXPECT_EQ(cy, static_cast<int>(chart->GainToY(gain.at(label.text)))) << label.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SizesAndScales, EqualizerAxes,
                         ::testing::Values(AxesCase{100, {0, 0, 900, 280}, "36,0,12,18"},
                                           AxesCase{100, {13, 7, 613, 247}, "36,0,12,18"},
                                           AxesCase{125, {0, 0, 1100, 330}, "36,0,12,18"},
                                           AxesCase{150, {20, 40, 1400, 460}, "36,0,12,18"}));

TEST(EqualizerAxesEdges, NothingIsWrittenBeforeTheChartIsLaidOut) {
  ControlHost host;
  UIEqualizerAxes axes;
  axes.SetManager(&host.pm, nullptr, false);
  EXPECT_TRUE(axes.Labels().empty()) << "no chart";
  axes.Add(std::make_unique<UIEqualizer>());
  EXPECT_TRUE(axes.Labels().empty()) << "chart never laid out";
}

// A drag repaints the chart every frame: the labels keep their places and
// their shaped lines, and are measured and shaped again only when the
// control's size changes.
TEST(EqualizerAxesRepaint, ADragRepaintNeitherMeasuresNorShapesTheLabelsAgain) {
  ControlHost host;
  UIEqualizerAxes axes;
  UIEqualizer* chart =
      AroundChart<UIEqualizer>(axes, host, AxesCase{100, {0, 0, 900, 280}, "36,0,12,18"});
  std::vector<model::EqBand> bands;
  for (int f : {100, 1000, 10000}) bands.emplace_back(0.0f, 2.0f, f, 1, model::kEqPeaking);
  chart->SetBands(bands.data(), static_cast<int>(bands.size()), -1);
  const auto label_calls = [&axes](const kit::RecordingCanvas& canvas) {
    std::vector<kit::DrawCall> out;
    for (const kit::DrawCall& c : canvas.Calls(DrawOp::kDrawText))
      if (!axes.Chart()->GetChartRect().Contains({c.rect.left, c.rect.top})) out.push_back(c);
    return out;
  };
  const auto shaped_labels = [&label_calls](const kit::RecordingCanvas& canvas) {
    std::size_t n = 0;
    for (const kit::DrawCall& c : label_calls(canvas)) {
      const auto& shaped = canvas.shaped_texts();
      n += std::count(shaped.begin(), shaped.end(), c.text);
    }
    return n;
  };

  kit::RecordingCanvas first;
  axes.DoPaint(first, axes.GetPos());
  const std::vector<kit::DrawCall> labels = label_calls(first);
  ASSERT_EQ(labels.size(), 16u);
  EXPECT_EQ(shaped_labels(first), labels.size()) << "the first paint shapes each once";

  // The user drags the middle band up, as the kit delivers it.
  const kit::Point p = chart->GetBandPoint(1);
  Mouse(*chart, kit::UIEvent::kButtonDown, p);
  Mouse(*chart, kit::UIEvent::kMouseMove, {p.x, p.y - 40});
  ASSERT_GT(chart->GetBand(1).gain, 1.0f);
  const int measured = host.window.measurements();
  kit::RecordingCanvas during;
  axes.DoPaint(during, axes.GetPos());
  EXPECT_EQ(host.window.measurements(), measured) << "no label measured again";
  EXPECT_EQ(shaped_labels(during), 0u) << "no label shaped again";
  const std::vector<kit::DrawCall> redrawn = label_calls(during);
  ASSERT_EQ(redrawn.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(redrawn[i].text, labels[i].text);
    EXPECT_EQ(redrawn[i].rect, labels[i].rect) << labels[i].text;
  }
  Mouse(*chart, kit::UIEvent::kButtonUp, {p.x, p.y - 40});

  axes.SetPos({0, 0, 700, 280}, false);
  kit::RecordingCanvas resized;
  axes.DoPaint(resized, axes.GetPos());
  EXPECT_GT(host.window.measurements(), measured) << "a new size lays the labels out again";
  EXPECT_EQ(shaped_labels(resized), labels.size()) << "and shapes them again";
  const std::vector<kit::DrawCall> moved = label_calls(resized);
  ASSERT_EQ(moved.size(), labels.size());
  EXPECT_NE(moved[9].rect, labels[9].rect) << "20k follows the plot's right edge";
}

// Where a painted text's characters lie (fixed-pitch: 6 pixels a character
// at 100 %).
std::pair<int, int> TextExtent(const kit::DrawCall& c, int scale) {
  const int w = static_cast<int>(c.text.size()) * 6 * scale / 100;
  if (c.flags & kit::TextFlags::kRight) return {c.rect.right - w, c.rect.right};
  if (c.flags & kit::TextFlags::kCenter) {
    const int l = (c.rect.left + c.rect.right - w) / 2;
    return {l, l + w};
  }
  return {c.rect.left, c.rect.left + w};
}

// Two painted texts share pixels.
bool Overlap(const kit::DrawCall& a, const kit::DrawCall& b, int scale) {
  const auto [al, ar] = TextExtent(a, scale);
  const auto [bl, br] = TextExtent(b, scale);
  const int row = 14 * scale / 100;
  const int ay = (a.rect.top + a.rect.bottom) / 2, by = (b.rect.top + b.rect.bottom) / 2;
  return al < br && bl < ar && std::abs(ay - by) < row;
}

class ResponseChartAxes : public ::testing::TestWithParam<AxesCase> {};

// The response chart of the measurement windows, laid out as they lay it
// out: its own labels off (no room for them), the axes around it.
TEST_P(ResponseChartAxes, FrequenciesAndLevelsAreLabelledOnTheChartsLinesWithoutCrowding) {
  const AxesCase& param = GetParam();
  ControlHost host(param.scale);
  UIEqualizerAxes axes;
  UIEqualizerAc* chart = AroundChart<UIEqualizerAc>(axes, host, param, [](UIEqualizerAc& c) {
    c.SetAttribute("axislabels", "true");
    c.SetAttribute("axislabelwidth", "0");
    c.SetAttribute("axislabelheight", "0");
  });
  ASSERT_TRUE(chart->SetGainRange(40, 100, 80));

  kit::RecordingCanvas canvas;
  axes.DoPaint(canvas, axes.GetPos());
  const kit::Rect plot = chart->PlotRect();
  ASSERT_EQ(plot, chart->GetPos());
  const GridLines lines = ChartLines(canvas, plot);
  const auto texts = canvas.Calls(DrawOp::kDrawText);
  // Under the plot: frequencies; left of it: levels.
  std::map<std::string, kit::DrawCall> under, beside;
  for (const kit::DrawCall& c : texts) (c.rect.top >= plot.bottom ? under : beside)[c.text] = c;

  const std::vector<std::string> frequencies = {"20", "50", "100", "200", "500",
                                                "1k", "2k", "5k",  "10k", "20k"};
  EXPECT_EQ(under.size(), frequencies.size());
  for (const std::string& text : frequencies) {
    ASSERT_TRUE(under.count(text)) << text;
    const kit::Rect& r = under[text].rect;
    if (r.left > axes.GetPos().left && r.right < axes.GetPos().right) {
      EXPECT_TRUE(Has(lines.xs, (r.left + r.right) / 2)) << text;
    }
  }
  // Every 10 dB of the range, on the chart's own level lines; the two at
  // the plot's edges are kept beside it.
  EXPECT_EQ(beside.size(), 7u);
  for (int level = 40; level <= 100; level += 10) {
    const std::string text = std::to_string(level);
    ASSERT_TRUE(beside.count(text)) << text;
    const kit::Rect& r = beside[text].rect;
    EXPECT_LE(r.right, plot.left) << text;
    EXPECT_GE(r.top, plot.top) << text;
    EXPECT_LE(r.bottom, plot.bottom) << text;
    if (level != 40 && level != 100) {
      EXPECT_TRUE(Has(lines.ys, (r.top + r.bottom) / 2)) << text;
    }
  }
  EXPECT_EQ(texts.size(), frequencies.size() + 7) << "nothing else, no uppercase K";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(Overlap(texts[i], texts[j], param.scale))
          << texts[i].text << " and " << texts[j].text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SizesAndScales, ResponseChartAxes,
                         ::testing::Values(AxesCase{100, {0, 0, 574, 440}, "36,0,14,18"},
                                           AxesCase{100, {10, 20, 384, 240}, "36,0,14,18"},
                                           AxesCase{150, {0, 0, 861, 660}, "36,0,14,18"}));

// A chart with one curve whose phase is flat at `degrees`, inside axes that
// widen their right inset to 44 while the phase shows.
struct PhaseChart {
  explicit PhaseChart(ControlHost& host) {
    axes.SetManager(&host.pm, nullptr, false);
    axes.SetAttribute("inset", "36,0,14,18");
    axes.SetAttribute("phaseinset", "44");
    auto owned = std::make_unique<UIEqualizer>();
    chart = owned.get();
    axes.Add(std::move(owned));
    axes.SetPos({0, 0, 900, 280}, false);
    chart->SetBands(nullptr, 0, -1);
  }
  void Show(double degrees) {
    CurveStore store(1, 0.0);
    // The chart's phase field holds +-12 for +-180 degrees.
    const double field = degrees / 180.0 * 12.0;
    std::fill(store.phase.begin(), store.phase.end(), field);
    chart->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                     store.visible.data(), 0);
    chart->show_phase_curve = true;
  }
  UIEqualizerAxes axes;
  UIEqualizer* chart = nullptr;
};

TEST(EqualizerAxesPhase, ThePhaseIsDrawnAgainstItsOwnDegreeScaleInsideThePlot) {
  ControlHost host;
  for (int degrees : {180, 90, 0, -90, -180}) {
    PhaseChart phase(host);
    phase.Show(degrees);
    kit::RecordingCanvas canvas;
    phase.axes.DoPaint(canvas, phase.axes.GetPos());
    const kit::Rect plot = phase.chart->GetChartRect();
    std::map<std::string, kit::DrawCall> painted;
    for (const kit::DrawCall& c : canvas.Calls(DrawOp::kDrawText)) painted[c.text] = c;
    const std::string label = (degrees > 0 ? "+" : "") + std::to_string(degrees) + "°";
    ASSERT_TRUE(painted.count(label)) << label;
    const kit::Rect& r = painted[label].rect;
    EXPECT_GE(r.left, plot.right) << label << " right of the plot";
    EXPECT_LE(r.right, phase.axes.GetPos().right) << label;
    // The dashed phase chain runs along the label's height, well inside the
    // plot even at half a turn.
    std::vector<kit::DrawCall> dashed;
    for (const kit::DrawCall& c : canvas.Calls(DrawOp::kDrawBeziers))
      if (c.pen.dash == kit::DashStyle::kDash) dashed.push_back(c);
    ASSERT_EQ(dashed.size(), 1u) << label;
    const int y = dashed[0].points[dashed[0].points.size() / 2].y;
    EXPECT_NEAR(y, (r.top + r.bottom) / 2, 1) << label;
    EXPECT_GT(y, plot.top + plot.Height() / 20) << label;
    EXPECT_LT(y, plot.bottom - plot.Height() / 20) << label;
  }
}

TEST(EqualizerAxesPhase, TheScaleTakesItsRoomOnlyWhileThePhaseShows) {
  ControlHost host;
  PhaseChart phase(host);
  kit::RecordingCanvas plain;
  phase.axes.DoPaint(plain, phase.axes.GetPos());
  const kit::Rect without = phase.chart->GetChartRect();
  EXPECT_EQ(without.right, 900 - 14);

  phase.Show(45);
  kit::RecordingCanvas shown;
  phase.axes.DoPaint(shown, phase.axes.GetPos());
  EXPECT_EQ(phase.chart->GetChartRect().right, 900 - 44);
  std::size_t degree_labels = 0;
  for (const kit::DrawCall& c : shown.Calls(DrawOp::kDrawText))
    degree_labels += c.text.find("°") != std::string::npos;
  EXPECT_EQ(degree_labels, 5u);

  phase.chart->show_phase_curve = false;
  kit::RecordingCanvas again;
  phase.axes.DoPaint(again, phase.axes.GetPos());
  EXPECT_EQ(phase.chart->GetChartRect(), without);
  for (const kit::DrawCall& c : again.Calls(DrawOp::kDrawText))
    EXPECT_EQ(c.text.find("°"), std::string::npos) << c.text;
}

}  // namespace
}  // namespace velmox::ui
