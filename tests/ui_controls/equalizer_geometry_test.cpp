// The EQ chart's storage and geometry: axis mappings, point squares, value
// labels, Q handles, pass-filter markers and the owner operations.
#include <gtest/gtest.h>

#include <cmath>

#include "controls_fixture.h"
#include "kit/recording_canvas.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using testing::ControlHost;
using testing::CurveStore;
using testing::ModelScope;

// 600 x 300 at (10, 20): the 0 dB line sits at 20 + 300 * 12 / 30 = 140.
constexpr kit::Rect kChart{10, 20, 610, 320};

// Each pair is frequency first, then gain, while EqBand takes gain, Q, frequency. Swapping them
// would still compile, because the numbers convert.
std::vector<model::EqBand> Bands(std::initializer_list<std::pair<int, float>> freq_gain,
                                 float q = 2.0f) {
  std::vector<model::EqBand> bands;
  for (auto [f, g] : freq_gain) bands.emplace_back(g, q, f, 1, model::kEqPeaking);
  return bands;
}

// The axis is logarithmic: 600 pixels over three decades make 200 pixels per decade, so 200 Hz
// lies at x 210 and 2000 Hz at x 410.
TEST(EqualizerGeometry, FrequencyAndXRoundTripAcrossTheAxis) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  EXPECT_FLOAT_EQ(eq->FrequencyToX(20), 10.0f);
  EXPECT_NEAR(eq->FrequencyToX(20000), 610.0f, 1e-3);
  EXPECT_EQ(eq->XToFrequency(10), 20);
  EXPECT_EQ(eq->XToFrequency(610), 20000);
  // One pixel spans 0.5 % of frequency on a 600-pixel, three-decade axis.
  for (int f : {20, 31, 100, 440, 1000, 3150, 12500, 20000}) {
    const int x = static_cast<int>(std::lround(eq->FrequencyToX(static_cast<float>(f))));
    // Rounding x moves it by up to half a pixel, a factor of 10^(0.5 / 200), or about 0.58 %. The
    // 0.6 % covers that, and the extra 1 covers rounding to whole hertz.
    EXPECT_NEAR(eq->XToFrequency(x), f, f * 0.006 + 1) << f << " Hz";
  }
}

TEST(EqualizerGeometry, GainAndYRoundTripWithTwelveUpAndEighteenDown) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  ASSERT_FLOAT_EQ(eq->GetZeroY(), 140.0f);
  struct Case {
    float gain;
    float y;
  };
  // +12 and -18 dB are the chart's edges. Between them each dB takes 10 pixels: 0.5 dB gives 140 -
  // 5 = 135, and -9 dB gives 140 + 90 = 230.
  for (const Case c : {Case{12, 20}, Case{-18, 320}, Case{0, 140}, Case{6, 80}, Case{-9, 230},
                       Case{-3, 170}, Case{0.5f, 135}}) {
    EXPECT_FLOAT_EQ(eq->GainToY(c.gain), c.y) << c.gain << " dB";
    EXPECT_NEAR(eq->YToGain(static_cast<int>(c.y)), c.gain, 1e-5) << c.gain << " dB";
  }
  // The right and bottom edges count as inside: x may reach 610 and y 320, although a Rect's width
  // and height end there.
  EXPECT_EQ(eq->ClampToChart({-5, 400}), (kit::Point{10, 320}));
  EXPECT_EQ(eq->ClampToChart({700, 0}), (kit::Point{610, 20}));
}

TEST(EqualizerGeometry, PointSquaresStayInsideTheChart) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  // Corner bands: 20 Hz at +12 dB and 20000 Hz at -18 dB; a middle one.
  const auto bands = Bands({{20, 12.0f}, {20000, -18.0f}, {1000, 0.0f}});
  eq->SetBands(bands.data(), 3, -1);
  // Centred on the corner point (10, 20) the square would be {2, 12, 18, 28}. It is moved inside,
  // not clipped, so it keeps its full 16 pixels to grab.
  EXPECT_EQ(eq->GetBandRect(0), (kit::Rect{10, 20, 26, 36}));
  EXPECT_EQ(eq->GetBandRect(1), (kit::Rect{594, 304, 610, 320}));
  const int x = eq->GetBandPoint(2).x;
  EXPECT_EQ(eq->GetBandRect(2), (kit::Rect{x - 8, 132, x + 8, 148}));
}

// The value label and the Q handles are placed separately, each with its own offset from the point
// and its own stop near the top and bottom edges.
TEST(EqualizerGeometry, ValueLabelSitsBelowThePointExceptNearTheEdges) {
  struct Case {
    float gain;
    int point_y;
    int label_top;
    int q_top;
  };
  // Bottom 320: near the top pinned, near the bottom above the point,
  // elsewhere below it, at the very bottom pinned.
  for (const Case c : {Case{11.5f, 25, 42, 32}, Case{-16.0f, 300, 271, 288},
                       Case{-6.0f, 200, 214, 204}, Case{-17.5f, 315, 283, 300}}) {
    ControlHost host;
    auto eq = host.Make<UIEqualizer>(kChart);
    eq->SetShowQ(true);
    const auto bands = Bands({{1000, c.gain}}, 5.0f);
    eq->SetBands(bands.data(), 1, 0);
    const kit::Point p = eq->GetBandPoint(0);
    // The expected tops hold just for this point height, so a wrong gain mapping ends the test
    // here.
    ASSERT_EQ(p.y, c.point_y) << c.gain;
    EXPECT_EQ(eq->GetValueLabelRect().top, c.label_top) << c.gain;
    EXPECT_EQ(eq->GetValueLabelRect().Height(), 15) << c.gain;
    // Q 5: the handles lie round(81 / 5) = 16 pixels either side.
    EXPECT_EQ(eq->GetQHandleRect(0), (kit::Rect{p.x - 20, c.q_top, p.x - 12, c.q_top + 8}));
    EXPECT_EQ(eq->GetQHandleRect(1), (kit::Rect{p.x + 12, c.q_top, p.x + 20, c.q_top + 8}));
  }
}

TEST(EqualizerGeometry, ValueLabelTextAndWidthFollowTheMode) {
  for (int scale : {100, 150}) {
    ControlHost host(scale);
    auto eq = host.Make<UIEqualizer>(kChart);
    const auto bands = Bands({{1000, -6.0f}}, 5.0f);
    eq->SetBands(bands.data(), 1, 0);
    const int x = eq->GetBandPoint(0).x;
    EXPECT_EQ(eq->GetValueLabel(), "-6.0 dB");
    // Each half is scaled and cut to whole pixels before it is doubled. At 150 % the wide label is
    // 2 * 112 = 224 pixels, not 225.
    const int half = 25 * scale / 100;  // 37 at 150 %
    EXPECT_EQ(eq->GetValueLabelRect().left, x - half) << scale;
    EXPECT_EQ(eq->GetValueLabelRect().right, x + half) << scale;
    // Showing Q switches to the longer text with frequency and Q. The bands are set again before
    // the label is read.
    eq->SetShowQ(true);
    eq->SetBands(bands.data(), 1, 0);
    EXPECT_EQ(eq->GetValueLabel(), "1000 Hz 5.00 Q -6.0 dB");
    EXPECT_EQ(eq->GetValueLabelRect().Width(), 2 * (75 * scale / 100)) << scale;
  }
}

TEST(EqualizerGeometry, QFromDistanceIsTheInverseOfTheHandleSpacing) {
  struct Case {
    int scale;
    int distance;
    float q;
  };
  // On the point the distance counts as 3 (scaled) pixels; 162 and beyond
  // give 0.5; the model's limits 0.404..28.852 hold the result.
  for (const Case c : {Case{100, 0, 27.0f}, Case{100, 3, 27.0f}, Case{100, 81, 1.0f},
                       Case{100, 162, 0.5f}, Case{100, 400, 0.5f}, Case{100, 41, 81.0f / 41},
                       Case{150, 0, 28.852f}, Case{150, 243, 0.5f}}) {
    ControlHost host(c.scale);
    auto eq = host.Make<UIEqualizer>(kChart);
    eq->SetShowQ(true);
    const auto bands = Bands({{1000, 0.0f}});
    // The band has to be selected, because the distance is measured from the selected band's
    // point.
    eq->SetBands(bands.data(), 1, 0);
    const int x = eq->GetBandPoint(0).x;
    EXPECT_NEAR(eq->QFromX(x + c.distance), c.q, 1e-3) << c.scale << "% at " << c.distance;
    // The same distance to the left must give the same Q, since either handle can be dragged.
    EXPECT_NEAR(eq->QFromX(x - c.distance), c.q, 1e-3) << c.scale << "% at -" << c.distance;
  }
}

TEST(EqualizerGeometry, PassFilterMarkersHideOutsideTheAxisAndStayInsideTheChart) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  eq->SetBands(nullptr, 0, -1);
  // 10 and 25000 Hz lie outside the 20 to 20000 axis. Both are stored as -1, the value for a
  // hidden marker, and get an empty rectangle that cannot be hit.
  eq->SetPassFilters(10, 25000);
  EXPECT_EQ(eq->GetHighPass(), -1);
  EXPECT_EQ(eq->GetLowPass(), -1);
  EXPECT_TRUE(eq->GetHighPassRect().IsEmpty());
  EXPECT_TRUE(eq->GetLowPassRect().IsEmpty());

  const int before = host.invalidations();
  // The ends of the axis themselves still count as inside, so both markers show.
  eq->SetPassFilters(20, 20000);
  EXPECT_EQ(host.invalidations(), before) << "markers are set without a repaint";
  // High-pass at -8 dB (y 220), low-pass at -11 dB (y 250), 14 pixels wide,
  // pushed inside the chart's edges.
  EXPECT_EQ(eq->GetHighPassRect(), (kit::Rect{10, 220, 24, 230}));
  EXPECT_EQ(eq->GetLowPassRect(), (kit::Rect{596, 250, 610, 262}));
}

TEST(EqualizerGeometry, SetBandsKeepsTheUserDataWithoutASelection) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  // Without a selection this text must survive SetBands; with one it is replaced by the selected
  // index.
  eq->SetUserData("4");
  const auto bands = Bands({{100, 0.0f}, {1000, 0.0f}});
  eq->SetBands(bands.data(), 2, -1);
  EXPECT_EQ(eq->GetUserData(), "4");
  EXPECT_EQ(eq->GetSelectedBand(), -1);
  EXPECT_TRUE(eq->GetValueLabel().empty());
  eq->SetBands(bands.data(), 2, 1);
  EXPECT_EQ(eq->GetUserData(), "1");
}

TEST(EqualizerGeometry, AllGainsZeroOnlyForExactZeros) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  auto bands = Bands({{100, 0.0f}, {1000, 0.0f}, {5000, 0.0f}});
  eq->SetBands(bands.data(), 3, -1);
  EXPECT_TRUE(eq->AllGainsZero());
  // No tolerance is applied: a gain far too small to move the point by a pixel already counts as
  // not flat.
  bands[2].gain = 0.001f;
  eq->SetBands(bands.data(), 3, -1);
  EXPECT_FALSE(eq->AllGainsZero());
}

TEST(EqualizerGeometry, SetCurvesCopiesAndRepaintsButIgnoresAnEmptySet) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  CurveStore store(3, 1.0);
  const int before = host.invalidations();
  // The pointers are valid and just the count is 0, so it is the count that makes the call return
  // without a repaint.
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 0, 1, store.visible.data(),
                0);
  EXPECT_EQ(eq->GetCurveCount(), 0);
  EXPECT_EQ(host.invalidations(), before);
  eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 3, 1, store.visible.data(),
                0);
  EXPECT_EQ(eq->GetCurveCount(), 3);
  EXPECT_EQ(eq->GetCurrentChannel(), 1);
  EXPECT_GT(host.invalidations(), before);
}

TEST(EqualizerGeometry, CurveColourListSplitsAtSpaceHashAndKeepsThirtyTwo) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  // The separator is the space together with the hash. Each entry is eight hex digits, alpha
  // first.
  eq->SetAttribute("curvecolor", "#FF112233 #80445566 #FF778899");
  ASSERT_EQ(eq->GetCurveColors().size(), 3u);
  EXPECT_EQ(eq->GetCurveColors()[0], 0xFF112233u);
  EXPECT_EQ(eq->GetCurveColors()[1], 0x80445566u);
  EXPECT_EQ(eq->GetCurveColors()[2], 0xFF778899u);
  std::string forty;
  // The two digits from 10 to 49 complete each colour to eight digits and make it unique, so the
  // order can be checked afterwards.
  for (int i = 0; i < 40; ++i) forty += (i ? " #FF0000" : "#FF0000") + std::to_string(10 + i);
  eq->SetAttribute("curvecolor", forty);
  ASSERT_EQ(eq->GetCurveColors().size(), 32u);
  // Entry 31 was written with 10 + 31 = 41, and those digits are read as hex 0x41. This shows that
  // the first 32 are kept and the rest dropped.
  EXPECT_EQ(eq->GetCurveColors()[31], 0xFF000041u);
}

TEST(EqualizerGeometry, FifteenHertzModelStartsTheGridAtFifteen) {
  // The model has to be changed before the chart is made, because the grid is read below before
  // any bands are set.
  ModelScope scope([](model::ModelConfig& m) {
    m.mSwModelID = 47;
    m.mEQ_FREQ_MIN = 15;
  });
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  const auto& grid = eq->GetGridFrequencies();
  ASSERT_EQ(grid.size(), 28u);
  EXPECT_EQ(grid.front(), 15);
  EXPECT_EQ(grid.back(), 10000);
  eq->SetBands(nullptr, 0, -1);
  EXPECT_EQ(eq->XToFrequency(10), 15);
  // All 28 frequencies get a line (none is 20000), and the -15 dB line stays.
  kit::RecordingCanvas canvas;
  eq->DoPaint(canvas, kChart);
  int dotted = 0;
  int upright = 0;
  bool minus_fifteen = false;
  for (const auto& line : canvas.Calls(kit::DrawOp::kDrawLine)) {
    // The comparisons add 0 or 1, so each line is counted in every group it fits. Equal x at both
    // ends marks an upright frequency line.
    dotted += line.line == kit::LineStyle::kDot;
    upright += line.points[0].x == line.points[1].x;
    // -15 dB lies at 140 + 15 * 10 = 290.
    minus_fifteen |= line.line == kit::LineStyle::kDot && line.points[0].y == 290;
  }
  EXPECT_EQ(dotted, 5);
  EXPECT_EQ(upright, 28);
  EXPECT_TRUE(minus_fifteen);
}

TEST(EqualizerGeometry, DefaultGridHasTwentyEightLinesUpTo20k) {
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  // The steps grow with each decade: 8 lines from 20 to 90, 9 from 100 to 900, 9 from 1000 to
  // 9000, then 10000 and 20000, 28 in all.
  const std::vector<int> expected = {20,   30,   40,   50,   60,   70,   80,    90,   100,  200,
                                     300,  400,  500,  600,  700,  800,  900,   1000, 2000, 3000,
                                     4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
  EXPECT_EQ(eq->GetGridFrequencies(), expected);
}

TEST(EqualizerGeometry, AnsweringTheCurveInterfaceAndClassName) {
  // Made without a host or a layout: these answers must not depend on either.
  UIEqualizer eq;
  EXPECT_EQ(eq.GetInterface("Curve"), &eq);
  // The base control's name must still be answered beside the chart's own, while an unknown name
  // gives null.
  EXPECT_EQ(eq.GetInterface("Control"), &eq);
  EXPECT_EQ(eq.GetInterface("Button"), nullptr);
  EXPECT_EQ(eq.GetClass(), "UIEqualizer");
}

}  // namespace
}  // namespace velmox::ui
