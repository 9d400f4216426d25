// The response chart: the gain range it accepts, its three curve sets and
// how each is drawn, and the axis labels.
#include "ui/controls/equalizer_ac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "controls_fixture.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::CurveStore;

// Each test paints or queries a fresh chart on a headless host and compares spans, curve counts or
// recorded drawing calls with values worked out by hand. Curves go in through three setters, one
// for each set, and become visible to the tests only through DoPaint on a recording canvas. Many
// expectations depend on this box: with labels off the plot is 316 pixels high, which puts the
// centre line at 158, and with labels on the margins shrink it to 600 by 300.
constexpr kit::Rect kBox{0, 0, 632, 316};

TEST(ResponseChart, GainRangeAcceptsOnlyAConsistentFiniteRange) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double min, max, centre;
    bool accepted;
  };
  // The centre has to lie strictly between the limits: 99.5 passes for 40..100, while 100 and 40
  // themselves are refused. Reversed, empty, infinite and NaN ranges are refused too.
  for (const Case c :
       {Case{40, 100, 70, true}, Case{-10, 10, 0, true}, Case{40, 100, 99.5, true},
        Case{40, 100, 100, false}, Case{40, 100, 40, false}, Case{100, 40, 70, false},
        Case{70, 70, 70, false}, Case{kNan, 100, 70, false}, Case{40, kInf, 70, false},
        Case{40, 100, kNan, false}}) {
    ControlHost host;
    auto ac = host.Make<UIEqualizerAc>(kBox);
    const int before = host.invalidations();
    EXPECT_EQ(ac->SetGainRange(c.min, c.max, c.centre), c.accepted)
        << c.min << " " << c.max << " " << c.centre;
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(ac->GetUpperSpan(), c.max - c.centre);
      // The lower span is signed: 40 with a centre of 70 gives -30, beside an upper span of 30.
      EXPECT_DOUBLE_EQ(ac->GetLowerSpan(), c.min - c.centre);
      EXPECT_GT(host.invalidations(), before);
    } else {
      // A refused range must leave the initial spans of 20 and -20 in place and request no
      // repaint.
      EXPECT_DOUBLE_EQ(ac->GetUpperSpan(), 20);
      EXPECT_DOUBLE_EQ(ac->GetLowerSpan(), -20);
      EXPECT_EQ(host.invalidations(), before);
    }
  }
}

TEST(ResponseChart, AxisLabelsAttributeTakesTheSpansFromTheRange) {
  ControlHost host;
  auto ac = host.Make<UIEqualizerAc>(kBox);
  ac->SetAttribute("axislabels", "true");
  // Switching the labels on replaces the initial spans of 20 with those of 40..100 around 70,
  // which are 30 each way.
  EXPECT_DOUBLE_EQ(ac->GetUpperSpan(), 30);
  EXPECT_DOUBLE_EQ(ac->GetLowerSpan(), -30);
  EXPECT_TRUE(ac->GetAxisLabels());
  // The word "yes" does not count as true, so it switches the labels off again.
  ac->SetAttribute("axislabels", "yes");
  EXPECT_FALSE(ac->GetAxisLabels());
}

TEST(ResponseChart, EachSetKeepsAtMostSixteenCurves) {
  ControlHost host;
  auto ac = host.Make<UIEqualizerAc>(kBox);
  std::vector<double> f(20 * 512, 100.0), v(20 * 512, 0.0);
  // Twenty curves are offered and sixteen kept. The later calls for the other two sets must not
  // disturb that count, and zero curves is a valid request.
  ac->SetCurves121(f.data(), v.data(), 20, 0, nullptr);
  ac->SetCurves(f.data(), v.data(), 3, 0, nullptr);
  ac->SetSecondCurves(f.data(), v.data(), 0, 0, nullptr);
  EXPECT_EQ(ac->GetCurveCount('B'), 16);
  EXPECT_EQ(ac->GetCurveCount('A'), 3);
  EXPECT_EQ(ac->GetCurveCount('C'), 0);
}

TEST(ResponseChart, SetsAreDrawnInOrderWithTheirPensAndCurveKinds) {
  ControlHost host;
  auto ac = host.Make<UIEqualizerAc>(kBox);
  CurveStore long_curves(2, 3.0);
  // Hiding the second curve of set A is what leaves a single DrawBeziers in the expected summary.
  long_curves.visible = {1, 0};
  ac->SetCurves(long_curves.freq.data(), long_curves.mag.data(), 2, 0, long_curves.visible.data());
  ac->SetSecondCurves(long_curves.freq.data(), long_curves.mag.data(), 1, 0, nullptr);
  std::vector<double> f(2 * 121), v(2 * 121, -2.0);
  // Both curves share 121 logarithmic steps: i = 0 gives 20 Hz, i = 60 about 632 Hz and i = 120
  // gives 20000 Hz. No point falls outside the range, so all 121 reach the spline.
  for (int i = 0; i < 121; ++i) f[i] = f[121 + i] = 20.0 * std::pow(1000.0, i / 120.0);
  ac->SetCurves121(f.data(), v.data(), 2, 0, nullptr);
  kit::RecordingCanvas canvas;
  ac->DoPaint(canvas, kBox);
  // Background and outline, 6 level lines, the centre line and 27 frequency
  // lines, then set B (two splines), set A (one visible), set C.
  EXPECT_EQ(testing::Summary(canvas),
            "PushClip FillRect DrawRect DrawLine*34 SetAntiAlias DrawCurve*2 DrawBeziers "
            "DrawCurve SetAntiAlias PopClip");
  // Set A is drawn as Béziers and is absent from this list, so the first two entries belong to set
  // B and the third to set C.
  const auto splines = canvas.Calls(DrawOp::kDrawCurve);
  EXPECT_EQ(splines[0].pen.color, UIEqualizerAc::kPalette[16]);
  EXPECT_EQ(splines[1].pen.color, UIEqualizerAc::kPalette[17]);
  EXPECT_EQ(splines[0].points.size(), 121u);
  EXPECT_FLOAT_EQ(splines[0].tension, 0.5f);
  EXPECT_EQ(splines[2].pen.color, 0xFFE00068u);
  const auto chain = canvas.Calls(DrawOp::kDrawBeziers)[0];
  EXPECT_EQ(chain.pen.dash, kit::DashStyle::kDash);
  EXPECT_EQ(chain.pen.color, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(chain.pen.width, 2.0f);
  // 350 usable points from 20 to 20000 Hz: 349 make the chain.
  EXPECT_EQ(chain.points.size(), 349u);
  const auto lines = canvas.Calls(DrawOp::kDrawLine);
  EXPECT_EQ(lines[6].width, 2) << "the centre line";
  EXPECT_EQ(lines[6].points[0].y, 158);
}

TEST(ResponseChart, DashedCurvesAreDrawnWhateverTheLowestFrequency) {
  // 350 usable points for 20 Hz, 338 for 25 Hz and 315 for 40 Hz: all but
  // the lowest, padded to a whole Bézier chain.
  struct Case {
    int fmin;
    std::size_t drawn;
  };
  // A Bézier chain needs 3n + 1 points. Dropping the lowest point leaves 349 = 3 * 116 + 1 and 337
  // = 3 * 112 + 1, which fit as they are, while 314 is padded by two to 316 = 3 * 105 + 1.
  for (const Case c : {Case{20, 349}, Case{25, 337}, Case{40, 316}}) {
    // The changed record is installed before the chart exists and stays in force until after the
    // painting, then is undone at the end of each pass.
    testing::ModelScope scope([&](model::ModelConfig& m) { m.mEQ_FREQ_MIN = c.fmin; });
    ControlHost host;
    auto ac = host.Make<UIEqualizerAc>(kBox);
    CurveStore store(1, 3.0);
    ac->SetCurves(store.freq.data(), store.mag.data(), 1, 0, nullptr);
    kit::RecordingCanvas canvas;
    ac->DoPaint(canvas, kBox);
    const auto chains = canvas.Calls(DrawOp::kDrawBeziers);
    ASSERT_EQ(chains.size(), 1u) << c.fmin;
    EXPECT_EQ(chains[0].points.size(), c.drawn) << c.fmin;
  }
}

TEST(ResponseChart, SetBPointsAreKeptUpToExactly20k) {
  for (double top : {20000.0, 20001.0}) {
    ControlHost host;
    auto ac = host.Make<UIEqualizerAc>(kBox);
    // The 118 entries left at 0 Hz yield no points, so only the three frequencies set below can be
    // counted.
    std::vector<double> f(121, 0.0), v(121, 1.0);
    f[0] = 100;
    f[1] = 1000;
    f[2] = top;
    ac->SetCurves121(f.data(), v.data(), 1, 0, nullptr);
    kit::RecordingCanvas canvas;
    ac->DoPaint(canvas, kBox);
    EXPECT_EQ(canvas.Calls(DrawOp::kDrawCurve)[0].points.size(), top == 20000.0 ? 3u : 2u);
  }
}

TEST(ResponseChart, LevelLabelsStayInsideThePlotAndFrequencyLabelsAtItsEnds) {
  ControlHost host;
  auto ac = host.Make<UIEqualizerAc>(kBox);
  ac->SetAttribute("axislabels", "true");
  kit::RecordingCanvas canvas;
  ac->DoPaint(canvas, kBox);
  const kit::Rect plot = ac->PlotRect();
  ASSERT_EQ(plot, (kit::Rect{32, 0, 632, 300}));
  // Two maps are needed because the text "100" occurs both as a level and as a frequency; a single
  // map would let one overwrite the other.
  std::map<std::string, kit::DrawCall> levels, labels;
  for (const auto& c : canvas.Calls(DrawOp::kDrawText)) {
    (c.rect.right <= plot.left ? levels : labels)[c.text] = c;
  }
  // 40..100 in a 300-pixel plot: 50 pixels a step, 16-pixel rows.
  EXPECT_EQ(levels.size(), 7u);
  // Centred on its line at y = 0, this row would span -8..8, so it is shifted down to 0..16. The
  // label for 40 is likewise moved up from 292..308 to 284..300, while 70 stays centred on 150.
  EXPECT_EQ(levels.at("100").rect, (kit::Rect{0, 0, 30, 16}));
  EXPECT_EQ(levels.at("40").rect, (kit::Rect{0, 284, 30, 300}));
  EXPECT_EQ(levels.at("70").rect, (kit::Rect{0, 142, 30, 158}));
  EXPECT_TRUE(levels.at("70").flags & kit::TextFlags::kRight);
  EXPECT_EQ(labels.at("20").rect.left, 32);
  EXPECT_FALSE(labels.at("20").flags & (kit::TextFlags::kCenter | kit::TextFlags::kRight));
  EXPECT_EQ(labels.at("20K").rect.right, 632);
  EXPECT_TRUE(labels.at("20K").flags & kit::TextFlags::kRight);
  EXPECT_TRUE(labels.at("1K").flags & kit::TextFlags::kCenter);
  // The level lines are those of 40..100 around the centre 70.
  const auto lines = canvas.Calls(DrawOp::kDrawLine);
  // Level lines are recorded from the bottom up, so index 0 is the line for 40 and index 6 the one
  // for 100.
  EXPECT_EQ(lines[0].points[0].y, 300);
  EXPECT_EQ(lines[6].points[0].y, 0);
}

TEST(ResponseChart, CrowdedFrequencyLabelsMakeRoomByDroppingInBetweenSteps) {
  ControlHost host;
  auto narrow = host.Make<UIEqualizerAc>({0, 0, 332, 216});
  narrow->SetAttribute("axislabels", "true");
  kit::RecordingCanvas canvas;
  narrow->DoPaint(canvas, narrow->GetPos());
  std::vector<kit::DrawCall> under;
  for (const auto& c : canvas.Calls(DrawOp::kDrawText)) {
    if (c.rect.top >= narrow->PlotRect().bottom) under.push_back(c);
  }
  std::set<std::string> shown;
  for (const auto& c : under) shown.insert(c.text);
  for (const char* kept : {"20", "100", "1K", "20K"}) EXPECT_TRUE(shown.count(kept)) << kept;
  EXPECT_LT(shown.size(), 28u);
  // What is drawn does not overlap (fixed-pitch text: 6 pixels a character).
  std::sort(under.begin(), under.end(),
            [](const auto& a, const auto& b) { return a.rect.left < b.rect.left; });
  // Sorting by left edge first makes it enough to compare neighbours.
  for (std::size_t i = 1; i < under.size(); ++i) {
    // A label's rectangle can be wider than its text, so the covered pixels are derived from the
    // alignment. "100" is 18 pixels wide: centred in 50..90 it covers 61..79, and right-aligned to
    // 90 it covers 72..90.
    const auto extent = [](const kit::DrawCall& c) {
      const int w = static_cast<int>(c.text.size()) * 6;
      if (c.flags & kit::TextFlags::kRight) return std::pair{c.rect.right - w, c.rect.right};
      if (c.flags & kit::TextFlags::kCenter) {
        const int l = (c.rect.left + c.rect.right - w) / 2;
        return std::pair{l, l + w};
      }
      return std::pair{c.rect.left, c.rect.left + w};
    };
    // The right end is exclusive, so labels that merely touch are accepted.
    EXPECT_LE(extent(under[i - 1]).second, extent(under[i]).first)
        << under[i - 1].text << " / " << under[i].text;
  }
}

}  // namespace
}  // namespace velmox::ui
