// The EQ chart's band numbers standing off the curve ("numbersoffcurve"):
// the curve drawn is the sum of the bands, not each band's own response, so
// it can run above a boost's point or below a cut's. Whatever the curve
// does, each number is drawn beside its own point, clear of the curve as
// drawn, of every point and of the other numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::CurveStore;

constexpr kit::Rect kChart{10, 20, 610, 320};

// How far a number may stand from its point and still read as its band's,
// at 100 %.
constexpr int kNearPoint = 30;

int Distance(const kit::Rect& r, kit::Point p) {
  const int dx = std::max({r.left - p.x, 0, p.x - (r.right - 1)});
  const int dy = std::max({r.top - p.y, 0, p.y - (r.bottom - 1)});
  return std::max(dx, dy);
}

TEST(EqualizerNumbers, EachNumberIsClearOfTheDrawnCurveThePointsAndTheOtherNumbers) {
  const struct Case {
    const char* name;
    std::vector<model::EqBand> bands;
    double curve_db;  // the curve: flat at this level
    int scale;
  } cases[] = {
      {"a boost under a higher curve", {model::EqBand(3.0f, 2.0f, 1000, 1, 0)}, 4.0, 100},
      {"a cut over a lower curve", {model::EqBand(-3.0f, 2.0f, 1000, 1, 0)}, -4.0, 100},
      {"the same at 150 %", {model::EqBand(3.0f, 2.0f, 1000, 1, 0)}, 4.0, 150},
      {"a boost at the top under the curve", {model::EqBand(12.0f, 2.0f, 1000, 1, 0)}, 11.0, 100},
      {"two boosts a few hertz apart",
       {model::EqBand(3.0f, 2.0f, 1000, 1, 0), model::EqBand(3.0f, 2.0f, 1030, 1, 0)},
       0.0,
       100},
      {"a row of close bands on the curve",
       {model::EqBand(1.0f, 2.0f, 1000, 1, 0), model::EqBand(1.0f, 2.0f, 1100, 1, 0),
        model::EqBand(1.0f, 2.0f, 1200, 1, 0), model::EqBand(1.0f, 2.0f, 1300, 1, 0)},
       1.0,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHost host(c.scale);
    const kit::Rect chart{kChart.left * c.scale / 100, kChart.top * c.scale / 100,
                          kChart.right * c.scale / 100, kChart.bottom * c.scale / 100};
    auto eq = host.Make<UIEqualizer>(chart);
    eq->SetAttribute("numbersoffcurve", "true");
    eq->SetShowQ(true);
    const int count = static_cast<int>(c.bands.size());
    eq->SetBands(c.bands.data(), count, -1);
    CurveStore store(1, c.curve_db);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                  store.visible.data(), 0);
    kit::RecordingCanvas canvas;
    eq->DoPaint(canvas, eq->GetPos());
    const auto curves = canvas.Calls(DrawOp::kDrawBeziers);
    ASSERT_EQ(curves.size(), 1u) << "the current curve";

    // The small squares that mark the points.
    std::vector<kit::Rect> marks;
    for (const kit::DrawCall& call : canvas.Calls(DrawOp::kFillRect)) {
      if (call.rect.Width() >= chart.Width() / 4) continue;
      for (int j = 0; j < count; ++j) {
        if (!call.rect.Contains(eq->GetBandPoint(j))) continue;
        marks.push_back(call.rect);
        break;
      }
    }
    ASSERT_EQ(marks.size(), c.bands.size());

    std::vector<kit::Rect> numbers;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i + 1);
      std::vector<kit::Rect> drawn;
      for (const kit::DrawCall& call : canvas.Calls(DrawOp::kDrawText))
        if (call.text == std::to_string(i + 1)) drawn.push_back(call.rect);
      ASSERT_EQ(drawn.size(), 1u);
      const kit::Rect number = drawn[0];
      EXPECT_FALSE(kit::BeziersCross(curves[0], number)) << "the curve runs through the number";
      EXPECT_EQ(number.Intersect(chart), number) << "inside the chart";
      for (const kit::Rect& mark : marks)
        EXPECT_TRUE(number.Intersect(mark).IsEmpty()) << "over a point";
      for (const kit::Rect& other : numbers)
        EXPECT_TRUE(number.Intersect(other).IsEmpty()) << "over another number";
      EXPECT_LE(Distance(number, eq->GetBandPoint(i)), kNearPoint * c.scale / 100)
          << "far from its point";
      EXPECT_EQ(eq->GetBandNumberRect(i), number) << "a press finds it where it is drawn";
      numbers.push_back(number);
    }
  }
}

// The band numbers are the chart's labels: no two drawn run together. Where
// the top octave of 31 bands crowds (the main page's 632 px chart, the
// bypassed chart with every band on the 0 dB line) the digits of a number
// would touch its neighbour's ("3031"): such a number is left out. Every
// number left out would have come within a space of one drawn, and the
// selected band's is always drawn. Both kinds of number (on the points and
// off the curve), the chart widths the windows use, 100 and 150 %, flat and
// seeded random bands, with and without a selection.
TEST(EqualizerNumbers, NoTwoNumbersDrawnTouchAndNoneIsLeftOutNeedlessly) {
  std::mt19937 random(30);
  for (const bool off_curve : {false, true}) {
    for (const int scale : {100, 150}) {
      for (const int width : {600, 632, 900}) {
        ControlHost host(scale);
        auto eq = host.Make<UIEqualizer>({0, 0, width * scale / 100, 220 * scale / 100});
        if (off_curve) eq->SetAttribute("numbersoffcurve", "true");
        const int gap = std::max(2, 3 * scale / 100);
        for (int round = 0; round < 12; ++round) {
          SCOPED_TRACE(std::string(off_curve ? "off the curve " : "on the points ") +
                       std::to_string(scale) + "% " + std::to_string(width) + " px, round " +
                       std::to_string(round));
          std::vector<model::EqBand> bands;
          for (int b = 0; b < 31; ++b) {
            const bool flat = round < 2;
            const int f = flat ? model::DefaultEqFreq(31, b)
                               : std::uniform_int_distribution<int>(20, 20000)(random);
            const float gain =
                flat ? 0.0f : std::uniform_real_distribution<float>(-15.0f, 10.0f)(random);
            bands.emplace_back(gain, 2.0f, f, 1, 0);
          }
          const int selected = round == 1 ? 30 : (round % 3 == 0 ? -1 : round);
          eq->SetBands(bands.data(), 31, selected);
          CurveStore store(1, 0.0);
          eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                        store.visible.data(), 0);
          kit::RecordingCanvas canvas;
          eq->DoPaint(canvas, eq->GetPos());
          // Each band's digits as drawn: its measured size, centred in the
          // rectangle it is drawn in.
          std::vector<kit::Rect> boxes(31);
          std::vector<bool> drawn(31, false);
          for (const kit::DrawCall& call : canvas.Calls(DrawOp::kDrawText)) {
            for (int b = 0; b < 31; ++b) {
              if (call.text != std::to_string(b + 1)) continue;
              const kit::Size size = host.pm.GetTextMeasurer().MeasureText(
                  call.text, call.font, kit::TextFlags::kSingleLine, 0);
              const int left = call.rect.left + (call.rect.Width() - size.cx) / 2;
              const int top = call.rect.top + (call.rect.Height() - size.cy) / 2;
              boxes[b] = {left, top, left + size.cx, top + size.cy};
              drawn[b] = true;
            }
          }
          const auto near = [](const kit::Rect& a, const kit::Rect& b, int by) {
            return a.left - by < b.right && b.left < a.right + by && a.top - by < b.bottom &&
                   b.top < a.bottom + by;
          };
          for (int a = 0; a < 31; ++a) {
            for (int b = a + 1; b < 31; ++b) {
              if (drawn[a] && drawn[b]) {
                EXPECT_FALSE(near(boxes[a], boxes[b], 1))
                    << "bands " << a + 1 << " and " << b + 1 << " run together";
              }
            }
          }
          if (selected >= 0) {
            EXPECT_TRUE(drawn[selected]) << "the selected band's number";
          }
          for (int a = 0; a < 31; ++a) {
            if (drawn[a]) continue;
            const kit::Rect box = eq->GetBandNumberTextBox(a);
            bool crowded = false;
            for (int b = 0; b < 31; ++b) crowded = crowded || (drawn[b] && near(box, boxes[b], gap));
            EXPECT_TRUE(crowded) << "band " << a + 1 << "'s number left out with room for it";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmox::ui
