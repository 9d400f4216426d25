// What the EQ chart paints, through the recording canvas: the order of the
// elements, their colours and widths, which curves are drawn and how many
// points their Bézier chains get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

#include "controls_fixture.h"
#include "kit/resource_manager.h"
#include "model/channel_records.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using kit::DrawOp;
using testing::ControlHost;
using testing::CurveStore;
using testing::ModelScope;

constexpr kit::Rect kChart{10, 20, 610, 320};

std::vector<model::EqBand> ThreeBands(float gain = 3.0f) {
  return {model::EqBand(gain, 2.0f, 100, 1, 0), model::EqBand(gain, 2.0f, 1000, 1, 0),
          model::EqBand(gain, 2.0f, 8000, 1, 0)};
}

struct Painted {
  kit::RecordingCanvas canvas;
  std::vector<kit::DrawCall> Of(DrawOp op) const { return canvas.Calls(op); }
};

std::unique_ptr<Painted> Paint(UIEqualizer& eq) {
  auto out = std::make_unique<Painted>();
  eq.DoPaint(out->canvas, eq.GetPos());
  return out;
}

kit::ARGB Rgb(kit::ARGB c) {
  return c & 0x00FFFFFFu;
}

// The model's grey-grid, blue-curve switch is on in the compiled-in record;
// most tests want the plain colours.
void PlainColours(model::ModelConfig& m) {
  m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE = false;
  m.mCRUVE_FORCE_COLOR = 0;
}

TEST(EqualizerPaint, ElementsArePaintedInTheirOrder) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetShowQ(true);
  const auto bands = ThreeBands();
  eq->SetBands(bands.data(), 3, 1);
  eq->SetPassFilters(80, 5000);
  CurveStore store(2, 3.0);
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 2, 0, store.visible.data(),
                0);
  const auto p = Paint(*eq);
  // Clip, background, border, zero line + 5 dotted dB lines + 27 frequency
  // lines, the other channel, the current one filled, the 3 numbers'
  // backings, then the numbers and the value label, 2 Q handles, the two
  // marker letters.
  EXPECT_EQ(testing::Summary(p->canvas),
            "PushClip FillRect DrawRect DrawLine*33 SetAntiAlias DrawBeziers SetAntiAlias "
            "FillPolygon SetAntiAlias DrawBeziers FillRect*3 DrawText*4 DrawRect*2 DrawText*2 "
            "PopClip");
  // The fill under the current curve is drawn aliased (the curve's stroke
  // covers its edge), the curves themselves smoothed.
  const auto smoothing = p->Of(DrawOp::kSetAntiAlias);
  ASSERT_EQ(smoothing.size(), 3u);
  EXPECT_TRUE(smoothing[0].on);
  EXPECT_FALSE(smoothing[1].on);
  EXPECT_TRUE(smoothing[2].on);
  const auto lines = p->Of(DrawOp::kDrawLine);
  EXPECT_EQ(lines[0].line, kit::LineStyle::kSolid);
  EXPECT_EQ(lines[0].points[0], (kit::Point{10, 140}));
  EXPECT_EQ(lines[0].points[1], (kit::Point{610, 140}));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(lines[i].line, kit::LineStyle::kDot) << i;
  EXPECT_EQ(lines[1].points[0].y, 290) << "-15 dB";
  EXPECT_EQ(lines[5].points[0].y, 40) << "+10 dB";
  const auto texts = p->canvas.Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "1000 Hz 2.00 Q 3.0 dB", "H", "L"}));
}

// A band's number stands on its point, and a flat band's point on the 0 dB
// line, where the flat curve runs too: each number is drawn on a backing of
// the chart's background, laid after the lines and curves, so they pass
// behind the digits instead of striking them out. The backing is the
// digits' size, within the band's hit square, at every scale.
TEST(EqualizerPaint, BandNumbersStandOnTheChartsBackgroundOverTheLinesThroughThem) {
  for (const int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    ControlHost host(scale);
    auto eq = host.Make<UIEqualizer>(kChart);
    const auto bands = ThreeBands(0.0f);
    eq->SetBands(bands.data(), 3, -1);
    CurveStore store(1, 0.0);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                  store.visible.data(), 0);
    const auto p = Paint(*eq);
    const auto& calls = p->canvas.calls();
    const auto last_curve = std::find_if(calls.rbegin(), calls.rend(), [](const kit::DrawCall& c) {
      return c.op == DrawOp::kDrawBeziers;
    });
    ASSERT_NE(last_curve, calls.rend()) << "the flat current curve is drawn";
    const int zero_y = p->Of(DrawOp::kDrawLine)[0].points[0].y;
    int numbers = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
      const kit::DrawCall& text = calls[i];
      if (text.op != DrawOp::kDrawText || text.text.size() != 1 || !std::isdigit(text.text[0]))
        continue;
      ++numbers;
      SCOPED_TRACE("band " + text.text);
      const kit::Point centre{(text.rect.left + text.rect.right) / 2,
                              (text.rect.top + text.rect.bottom) / 2};
      // Its backing: the fill after the curves and before it, under its centre.
      const auto curves_end = static_cast<std::size_t>(calls.rend() - last_curve);
      std::size_t b = i;
      while (b > curves_end &&
             !(calls[b - 1].op == DrawOp::kFillRect && calls[b - 1].rect.Contains(centre))) {
        --b;
      }
      ASSERT_GT(b, curves_end) << "a backing under the number, after the curves";
      const kit::DrawCall& back = calls[b - 1];
      EXPECT_EQ(back.color, eq->GetBkColor());
      EXPECT_LT(back.rect.top, zero_y);
      EXPECT_GT(back.rect.bottom, zero_y) << "across the 0 dB line";
      EXPECT_GE(back.rect.left, text.rect.left);
      EXPECT_LE(back.rect.right, text.rect.right);
      EXPECT_GE(back.rect.top, text.rect.top);
      EXPECT_LE(back.rect.bottom, text.rect.bottom) << "within the hit square";
    }
    EXPECT_EQ(numbers, 3);
  }
}

// Where bands crowd (the top octave of 31 bands on the main page's narrow
// chart) a number's backing must not hide a neighbour's digits: nothing is
// filled over a band number once it is drawn. Seeded walks over gains, Q and
// frequencies, both chart widths the main page takes, at 100 and 150 %.
TEST(EqualizerPaint, NoBackingHidesAnotherBandsNumber) {
  std::mt19937 random(31);
  for (const int scale : {100, 150}) {
    for (const int width : {632, 900}) {
      ControlHost host(scale);
      auto eq = host.Make<UIEqualizer>({0, 0, width * scale / 100, 300 * scale / 100});
      for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(std::to_string(scale) + "% " + std::to_string(width) + " px, round " +
                     std::to_string(round));
        std::vector<model::EqBand> bands;
        for (int b = 0; b < 31; ++b) {
          const int f = round == 0 ? model::DefaultEqFreq(31, b)
                                   : std::uniform_int_distribution<int>(20, 20000)(random);
          const float gain =
              round == 0 ? 0.0f : std::uniform_real_distribution<float>(-15.0f, 10.0f)(random);
          bands.emplace_back(gain, 2.0f, f, 1, 0);
        }
        eq->SetBands(bands.data(), 31, -1);
        const auto p = Paint(*eq);
        const auto& calls = p->canvas.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
          const kit::DrawCall& number = calls[i];
          if (number.op != DrawOp::kDrawText || number.text.empty() ||
              !std::all_of(number.text.begin(), number.text.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            continue;
          }
          for (std::size_t j = i + 1; j < calls.size(); ++j) {
            if (calls[j].op != DrawOp::kFillRect) continue;
            EXPECT_TRUE(calls[j].rect.Intersect(number.rect).IsEmpty())
                << "a fill over band " << number.text << "'s number";
          }
        }
      }
    }
  }
}

// Where the numbers stand off the curve (the custom EQ) each band's point
// is marked by a small square, and every square shows whole inside the
// chart, the first and last bands' at its edges too.
TEST(EqualizerPaint, PointMarksShowWholeInsideTheChart) {
  std::mt19937 random(20);
  for (const int scale : {100, 150}) {
    ControlHost host(scale);
    auto eq = host.Make<UIEqualizer>(kChart);
    eq->SetAttribute("numbersoffcurve", "true");
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(std::to_string(scale) + "%, round " + std::to_string(round));
      std::vector<model::EqBand> bands;
      for (int b = 0; b < 20; ++b) {
        // The ends of the range and of the gains in every round.
        const int f = b == 0    ? 20
                      : b == 19 ? 20000
                                : std::uniform_int_distribution<int>(20, 20000)(random);
        const float gain = b % 5 == 0 ? (b % 10 == 0 ? 10.0f : -15.0f)
                                      : std::uniform_real_distribution<float>(-15.0f, 10.0f)(random);
        bands.emplace_back(gain, 2.0f, f, 1, 0);
      }
      eq->SetBands(bands.data(), 20, round % 21 - 1);
      CurveStore store(1, 0.0);
      eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                    store.visible.data(), 0);
      const auto p = Paint(*eq);
      const auto fills = p->Of(DrawOp::kFillRect);
      ASSERT_GE(fills.size(), 21u);
      const kit::Rect chart = fills[0].rect;  // the background
      int marks = 0;
      for (std::size_t k = 1; k < fills.size(); ++k) {
        const kit::Rect& r = fills[k].rect;
        if (r.Width() > 4 * scale / 100 + 4 || r.Width() != r.Height()) continue;  // not a mark
        ++marks;
        EXPECT_GE(r.left, chart.left) << "mark " << marks;
        EXPECT_LE(r.right, chart.right) << "mark " << marks;
        EXPECT_GE(r.top, chart.top) << "mark " << marks;
        EXPECT_LE(r.bottom, chart.bottom) << "mark " << marks;
      }
      EXPECT_EQ(marks, 20);
    }
  }
}

TEST(EqualizerPaint, BypassTextAppearsForAllZeroGainsUnlessALogoIsSet) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  const auto bands = ThreeBands(0.0f);
  eq->SetBands(bands.data(), 3, -1);
  const kit::Rect bypass_rect{10, 60, 610, 320};
  auto has_bypass = [&](const Painted& p) {
    const auto texts = p.Of(DrawOp::kDrawText);
    return std::any_of(texts.begin(), texts.end(), [&](const kit::DrawCall& c) {
      return c.rect == bypass_rect && c.color == colors::kBypassText;
    });
  };
  EXPECT_TRUE(has_bypass(*Paint(*eq)));
  eq->SetAttribute("curvelogo", "file='logo.png'");
  EXPECT_FALSE(has_bypass(*Paint(*eq)));
  eq->SetAttribute("curvelogo", "");
  auto boosted = ThreeBands(0.0f);
  boosted[1].gain = 0.5f;
  eq->SetBands(boosted.data(), 3, -1);
  EXPECT_FALSE(has_bypass(*Paint(*eq)));
}

TEST(EqualizerPaint, HiddenChannelsAreSkippedButTheCurrentOneIsAlwaysDrawn) {
  ModelScope scope(PlainColours);
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetAttribute("curvecolor", "#FF0000AA #FF0000BB #FF0000CC");
  eq->SetAttribute("othercurvealpha", "255");
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(3, 2.0);
  store.visible = {1, 0, 0};
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 3, 2, store.visible.data(),
                0);
  const auto curves = Paint(*eq)->Of(DrawOp::kDrawBeziers);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].pen.color, 0xFF0000AAu);
  EXPECT_EQ(curves[1].pen.color, 0xFF0000CCu) << "the current channel, drawn last";
}

TEST(EqualizerPaint, CurveColoursAndWidthsFollowTheColourListAndModel) {
  struct Case {
    const char* name;
    bool gray_blue;
    kit::ARGB force;
    const char* list;
    kit::ARGB current;
    kit::ARGB other;
    float other_width;
  };
  const Case cases[] = {
      {"no list", false, 0, "", colors::kCurrentCurve, colors::kOtherCurve, 3.0f},
      {"list", false, 0, "#FF101010 #FF202020", 0xFF202020, 0xFF101010, 2.0f},
      {"list too short for the current", false, 0, "#FF101010", colors::kCurrentCurve, 0xFF101010,
       3.0f},
      {"grey and blue model", true, 0, "#FF101010 #FF202020", colors::kGrayBlueCurve, 0xFF101010,
       2.0f},
      {"forced colour", true, 0xFF123456, "#FF101010 #FF202020", 0xFF123456, 0xFF101010, 2.0f},
  };
  for (const Case& c : cases) {
    ModelScope scope([&](model::ModelConfig& m) {
      m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE = c.gray_blue;
      m.mCRUVE_FORCE_COLOR = c.force;
    });
    ControlHost host;
    auto eq = host.Make<UIEqualizer>(kChart);
    if (*c.list) eq->SetAttribute("curvecolor", c.list);
    eq->SetAttribute("othercurvealpha", "255");
    eq->SetBands(nullptr, 0, -1);
    CurveStore store(2, 2.0);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 2, 1,
                  store.visible.data(), 0);
    const auto p = Paint(*eq);
    const auto curves = p->Of(DrawOp::kDrawBeziers);
    ASSERT_EQ(curves.size(), 2u) << c.name;
    EXPECT_EQ(curves[0].pen.color, c.other) << c.name;
    EXPECT_FLOAT_EQ(curves[0].pen.width, c.other_width) << c.name;
    EXPECT_EQ(curves[1].pen.color, c.current) << c.name;
    EXPECT_FLOAT_EQ(curves[1].pen.width, 2.0f) << c.name;
    // The fill is the current curve's colour, faint.
    const auto fill = p->Of(DrawOp::kFillPolygon);
    ASSERT_EQ(fill.size(), 1u) << c.name;
    EXPECT_EQ(Rgb(fill[0].color), Rgb(c.current)) << c.name;
    EXPECT_LT(kit::AlphaOf(fill[0].color), 0x80) << c.name;
  }
}

TEST(EqualizerPaint, OtherChannelsAreDimmedTowardsTheBackground) {
  // Over an opaque background the dimmed colour is mixed in (and stays
  // opaque); over none it becomes translucent.
  struct Case {
    const char* background;
    kit::ARGB other;
  };
  for (const Case c : {Case{"#FF000000", 0xFF402010}, Case{"#FFFFFFFF", 0xFFBF9F8F},
                       Case{"#00000000", 0x80804020}}) {
    ModelScope scope(PlainColours);
    ControlHost host;
    auto eq = host.Make<UIEqualizer>(kChart);
    eq->SetAttribute("bkcolor", c.background);
    eq->SetAttribute("curvecolor", "#FF804020 #FF405060");
    eq->SetAttribute("othercurvealpha", "128");
    eq->SetBands(nullptr, 0, -1);
    CurveStore store(2, 2.0);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 2, 1,
                  store.visible.data(), 0);
    const auto curves = Paint(*eq)->Of(DrawOp::kDrawBeziers);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].pen.color, c.other) << c.background;
    EXPECT_EQ(curves[1].pen.color, 0xFF405060u) << c.background;
  }
}

TEST(EqualizerPaint, FaintChannelsAreDimmedFurtherButNeverTheCurrentOne) {
  // Channels 0 and 2 faint (muted, say), channel 2 current: channel 0 at the
  // faint weight, channel 1 at the usual one, channel 2 at full colour.
  ModelScope scope(PlainColours);
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetAttribute("bkcolor", "#FF000000");
  eq->SetAttribute("curvecolor", "#FF804020 #FF804020 #FF804020");
  eq->SetAttribute("othercurvealpha", "128");
  eq->SetAttribute("faintcurvealpha", "64");
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(3, 2.0);
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 3, 2, store.visible.data(),
                0);
  const int before = host.invalidations();
  const std::vector<std::uint8_t> faint = {1, 0, 1};
  eq->SetFaintChannels(faint);
  EXPECT_GT(host.invalidations(), before) << "a change repaints";
  const auto curves = Paint(*eq)->Of(DrawOp::kDrawBeziers);
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_EQ(curves[0].pen.color, 0xFF201008u) << "faint";
  EXPECT_EQ(curves[1].pen.color, 0xFF402010u) << "dimmed as usual";
  EXPECT_EQ(curves[2].pen.color, 0xFF804020u) << "current, faint or not";

  const int after = host.invalidations();
  eq->SetFaintChannels(faint);
  EXPECT_EQ(host.invalidations(), after) << "the same flags again repaint nothing";
  eq->SetFaintChannels({});
  EXPECT_FALSE(eq->IsFaint(0));
}

TEST(EqualizerPaint, CurveWithoutUsableFrequenciesDrawsNothing) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(1, 2.0);
  std::fill(store.freq.begin(), store.freq.end(), 0.0);
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0, store.visible.data(),
                0);
  const auto p = Paint(*eq);
  EXPECT_TRUE(p->Of(DrawOp::kDrawBeziers).empty());
  EXPECT_TRUE(p->Of(DrawOp::kFillPolygon).empty());
}

TEST(EqualizerPaint, PhaseCurvesAreDashedUnfilledAndFollowTheirChannel) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->show_phase_curve = true;
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(3, 2.0);
  store.visible = {1, 0, 1};
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 3, 0, store.visible.data(),
                0);
  const auto p = Paint(*eq);
  const auto curves = p->Of(DrawOp::kDrawBeziers);
  ASSERT_EQ(curves.size(), 4u) << "channels 2 and 0, magnitude and phase each";
  EXPECT_EQ(curves[0].pen.dash, kit::DashStyle::kSolid);
  EXPECT_EQ(curves[1].pen.dash, kit::DashStyle::kDash);
  EXPECT_EQ(curves[3].pen.dash, kit::DashStyle::kDash);
  EXPECT_EQ(p->Of(DrawOp::kFillPolygon).size(), 1u);
  // Magnitude flat at 2 dB (y 120, 10 pixels a dB above the zero line at
  // 140); phase field 1 is 15 degrees, on the phase's own scale (18 degrees
  // a dB) 0.83 dB above the zero line: y 131.7.
  EXPECT_EQ(curves[2].points[10].y, 120);
  EXPECT_EQ(curves[3].points[10].y, 132);
}

TEST(EqualizerPaint, CurvesAreDrawnWhateverTheLowestFrequency) {
  // The 512-point grid leaves 386 usable points (10..20100 Hz) for 20 Hz:
  // all but the lowest, 385, make a whole Bézier chain. Other lowest
  // frequencies leave 421, 365, 351 and 330 points; their chains are padded
  // to a whole number of segments instead of the curve being dropped.
  struct Case {
    int fmin;
    std::size_t drawn;
  };
  for (const Case c : {Case{20, 385}, Case{15, 421}, Case{25, 364}, Case{30, 352}, Case{40, 331}}) {
    ModelScope scope([&](model::ModelConfig& m) { m.mEQ_FREQ_MIN = c.fmin; });
    ControlHost host;
    auto eq = host.Make<UIEqualizer>(kChart);
    eq->SetBands(nullptr, 0, -1);
    CurveStore store(1, 2.0);
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0,
                  store.visible.data(), 0);
    const auto curves = Paint(*eq)->Of(DrawOp::kDrawBeziers);
    ASSERT_EQ(curves.size(), 1u) << c.fmin;
    EXPECT_EQ(curves[0].points.size() % 3, 1u) << c.fmin;
    EXPECT_EQ(curves[0].points.size(), c.drawn) << c.fmin;
  }
}

TEST(EqualizerPaint, CurrentChannelPastTheSlotsHighlightsNone) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(2, 2.0);
  for (int current : {32, 40, -1}) {
    eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 2, current,
                  store.visible.data(), 0);
    const auto p = Paint(*eq);
    EXPECT_EQ(p->Of(DrawOp::kDrawBeziers).size(), 2u) << current;
    EXPECT_TRUE(p->Of(DrawOp::kFillPolygon).empty()) << current;
  }
}

TEST(EqualizerPaint, DraggedMarkerLetterTakesTheSelectedColour) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetAttribute("selecttextcolor", "#FFAA5500");
  eq->SetBands(nullptr, 0, -1);
  eq->SetPassFilters(100, 5000);
  auto letter = [&](const char* text) {
    for (const auto& c : Paint(*eq)->Of(DrawOp::kDrawText)) {
      if (c.text == text) return c.color;
    }
    return kit::ARGB{0};
  };
  EXPECT_EQ(letter("H"), colors::kBandNumber);
  const kit::Point at = testing::Centre(eq->GetHighPassRect());
  testing::Mouse(*eq, kit::UIEvent::kButtonDown, at);
  EXPECT_EQ(letter("H"), 0xFFAA5500u);
  EXPECT_EQ(letter("L"), colors::kBandNumber);
  testing::Mouse(*eq, kit::UIEvent::kButtonUp, at);
  EXPECT_EQ(letter("H"), colors::kBandNumber);
}

TEST(EqualizerPaint, LineAndCurveWidthsGrowWithTheScale) {
  ControlHost host(150);
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  CurveStore store(1, 2.0);
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 1, 0, store.visible.data(),
                0);
  const auto p = Paint(*eq);
  EXPECT_EQ(p->Of(DrawOp::kDrawRect)[0].width, 1);
  EXPECT_EQ(p->Of(DrawOp::kDrawLine)[0].width, 1);
  EXPECT_FLOAT_EQ(p->Of(DrawOp::kDrawBeziers)[0].pen.width, 3.0f);
}

}  // namespace
}  // namespace velmox::ui
