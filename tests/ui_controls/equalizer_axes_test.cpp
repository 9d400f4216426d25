// The labelled axes around the EQ chart: each label is centred on the grid
// line the chart itself paints for it, at any size and scale, and the 0 dB
// label stands out in the text colour.
#include "ui/controls/equalizer_axes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "controls_fixture.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;

struct AxesCase {
  int scale;
  kit::Rect pos;
  const char* inset;
};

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
  axes.SetManager(&host.pm, nullptr, false);
  axes.SetAttribute("inset", param.inset);
  axes.SetAttribute("textcolor", "#FF8E979F");
  axes.SetAttribute("zerotextcolor", "#FFE6E9ED");
  auto owned = std::make_unique<UIEqualizer>();
  UIEqualizer* chart = owned.get();
  axes.Add(std::move(owned));
  axes.SetPos(param.pos, false);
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
  axes.SetManager(&host.pm, nullptr, false);
  axes.SetAttribute("inset", param.inset);
  auto owned = std::make_unique<UIEqualizer>();
  UIEqualizer* chart = owned.get();
  axes.Add(std::move(owned));
  axes.SetPos(param.pos, false);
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

}  // namespace
}  // namespace velmox::ui
