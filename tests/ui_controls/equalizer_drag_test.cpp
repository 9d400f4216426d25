// The EQ chart's mouse handling driven by synthetic events: hovering,
// grabbing band points, Q handles and markers, the change thresholds, the
// limits, the release notifications and the cursors.
#include <gtest/gtest.h>

#include <cmath>

#include "controls_fixture.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {
namespace {

using kit::CursorShape;
using kit::UIEvent;
using testing::ControlHost;
using testing::ModelScope;
using testing::Mouse;

// The chart is 600 x 300 pixels. With 0 dB at y 140 and 30 dB over the height, 10 pixels make 1
// dB, so the pixel offsets in the tests read directly as gains.
constexpr kit::Rect kChart{10, 20, 610, 320};

// Each test starts with eight peaking bands at 0 dB and Q 2, none selected. A test that edits
// `bands` has to call Load again before the chart shows the change. The events then go straight to
// the control, and the host gathers the notifications, the cursor and the repaint requests.
class EqualizerDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    eq = host.Make<UIEqualizer>(kChart);
    for (int f : {50, 100, 250, 500, 1000, 2500, 6000, 12000}) {
      bands.emplace_back(0.0f, 2.0f, f, 1, model::kEqPeaking);
    }
    Load(-1);
  }
  void Load(int selected) { eq->SetBands(bands.data(), static_cast<int>(bands.size()), selected); }
  kit::Point PointOf(int band) const { return eq->GetBandPoint(band); }
  std::vector<std::string>& notes() { return host.recorder.notes; }

  ControlHost host;
  // Declared after the host, so it is destroyed before the host that made it.
  std::unique_ptr<UIEqualizer> eq;
  std::vector<model::EqBand> bands;
};

// Without SetShowQ a drag ignores the horizontal part: 60 pixels to the right leave the frequency
// at 1000, while 30 pixels up give +3 dB.
TEST_F(EqualizerDrag, GraphicModeMovesOnlyTheGain) {
  const kit::Point p = PointOf(4);
  Mouse(*eq, UIEvent::kButtonDown, p);
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragBand);
  EXPECT_EQ(host.cursor(), CursorShape::kSizeNS);
  Mouse(*eq, UIEvent::kMouseMove, {p.x + 60, p.y - 30});
  EXPECT_EQ(eq->GetBand(4).freq, 1000);
  EXPECT_EQ(eq->GetBandPoint(4).x, p.x);
  EXPECT_NEAR(eq->GetBand(4).gain, 3.0f, 1e-5);
  // The press itself adds no note; this single one comes from the move.
  EXPECT_EQ(notes(), (std::vector<std::string>{"equalizer_eq:4"}));
  // The release lies 30 pixels above the last move, so reaching 6 dB shows that the release
  // applies its own position and does not just end the drag.
  Mouse(*eq, UIEvent::kButtonUp, {p.x + 60, p.y - 60});
  EXPECT_NEAR(eq->GetBand(4).gain, 6.0f, 1e-5);
  EXPECT_EQ(eq->GetBand(4).freq, 1000);
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragIdle);
  EXPECT_EQ(notes().back(), "equalizer_eq_release:4");
  EXPECT_EQ(host.cursor(), CursorShape::kHand);
}

TEST_F(EqualizerDrag, SmallGainChangesAreNotNotifiedButTheReleaseWritesThemExactly) {
  struct Case {
    float offset;
    bool notified;
  };
  // The offsets bracket the notification threshold on both sides of zero: 0.0009 dB stays silent
  // and 0.002 dB is reported.
  for (const Case c : {Case{0.0009f, false}, Case{-0.0009f, false}, Case{0.002f, true}}) {
    notes().clear();
    bands[2].gain = -3.0f + c.offset;  // its point still lies at -3 dB (y 170)
    Load(-1);
    const kit::Point p = PointOf(2);
    ASSERT_EQ(p.y, 170) << c.offset;
    Mouse(*eq, UIEvent::kButtonDown, p);
    // The pointer has not moved, yet the gain still changes: y 170 maps back to exactly -3 dB,
    // which differs from the stored gain by the offset.
    Mouse(*eq, UIEvent::kMouseMove, p);
    EXPECT_EQ(!notes().empty(), c.notified) << c.offset;
    Mouse(*eq, UIEvent::kButtonUp, p);
    // Compared exactly on purpose. The release must write the pixel's gain even where the move
    // found the difference too small to report.
    EXPECT_EQ(eq->GetBand(2).gain, -3.0f) << c.offset;
    EXPECT_EQ(notes().back(), "equalizer_eq_release:2") << c.offset;
  }
}

TEST_F(EqualizerDrag, ParametricModeMovesFrequencyAndGainButAllPassOnlyFrequency) {
  // Showing Q switches the chart to parametric mode, in which a band point can move along both
  // axes.
  eq->SetShowQ(true);
  bands[5].type = model::kEqAllPass;
  Load(-1);
  const kit::Point p = PointOf(3);
  Mouse(*eq, UIEvent::kButtonDown, p);
  EXPECT_EQ(host.cursor(), CursorShape::kSizeAll);
  // Cutting to a whole pixel loses a little: 800 Hz falls at about 330.4, and pixel 330 reads back
  // as about 796 Hz. The expected frequency is therefore taken from the pixel, not from 800.
  const int x = static_cast<int>(eq->FrequencyToX(800));
  Mouse(*eq, UIEvent::kMouseMove, {x, p.y + 30});
  EXPECT_EQ(eq->GetBand(3).freq, eq->XToFrequency(x));
  EXPECT_NEAR(eq->GetBand(3).gain, -3.0f, 1e-5);
  EXPECT_EQ(eq->GetBandPoint(3), (kit::Point{x, p.y + 30}));
  Mouse(*eq, UIEvent::kButtonUp, {x, p.y + 30});

  const kit::Point a = PointOf(5);
  Mouse(*eq, UIEvent::kButtonDown, a);
  // For a peaking band 50 pixels up would be +5 dB. The all-pass band keeps gain 0 and its height,
  // and takes just the new frequency, both here and on release.
  Mouse(*eq, UIEvent::kMouseMove, {a.x + 20, a.y - 50});
  EXPECT_EQ(eq->GetBand(5).gain, 0.0f);
  EXPECT_EQ(eq->GetBandPoint(5).y, a.y);
  EXPECT_EQ(eq->GetBand(5).freq, eq->XToFrequency(a.x + 20));
  Mouse(*eq, UIEvent::kButtonUp, {a.x + 20, a.y - 50});
  EXPECT_EQ(eq->GetBand(5).gain, 0.0f);
  EXPECT_EQ(notes().back(), "equalizer_eq_release:5");
}

// Q is 81 divided by the horizontal distance from the band's point, with the distance held between
// 3 and 162 pixels. The handles belong to the selected band, hence Load(4).
TEST_F(EqualizerDrag, QHandleDragSetsQFromTheDistance) {
  eq->SetShowQ(true);
  Load(4);
  const kit::Point p = PointOf(4);
  const kit::Point handle = testing::Centre(eq->GetQHandleRect(1));
  Mouse(*eq, UIEvent::kButtonDown, handle);
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragQ);
  EXPECT_EQ(host.cursor(), CursorShape::kSizeWE);
  // Right on the point the distance counts as 3 pixels, so Q is 81 / 3 = 27 and there is no
  // division by zero.
  Mouse(*eq, UIEvent::kMouseMove, {p.x, handle.y});
  EXPECT_NEAR(eq->GetBand(4).q, 27.0f, 1e-4);
  // 200 pixels exceed the 162 limit, so Q stops at 81 / 162 = 0.5. One pixel further gives the
  // same Q, and so no third note.
  Mouse(*eq, UIEvent::kMouseMove, {p.x + 200, handle.y});
  EXPECT_NEAR(eq->GetBand(4).q, 0.5f, 1e-4);
  EXPECT_EQ(notes(), (std::vector<std::string>{"equalizer_eq:4", "equalizer_eq:4"}));
  // Q changes under 0.01 are not notified.
  Mouse(*eq, UIEvent::kMouseMove, {p.x + 201, handle.y});
  EXPECT_EQ(notes().size(), 2u);
  // 81 / 81 = 1. The value comes from the release position, since no move went there.
  Mouse(*eq, UIEvent::kButtonUp, {p.x + 81, handle.y});
  EXPECT_NEAR(eq->GetBand(4).q, 1.0f, 1e-4);
  EXPECT_EQ(notes().back(), "equalizer_eq_release:4");
  EXPECT_EQ(host.cursor(), CursorShape::kArrow);
}

TEST_F(EqualizerDrag, PressOnAPointUnderAQHandleGrabsTheHandle) {
  eq->SetShowQ(true);
  bands[4].q = 28.0f;  // handles 3 pixels either side, over the point itself
  Load(4);
  const kit::Point p = PointOf(4);
  // This spot lies both in the point's 16-pixel square and in the left handle, which spans p.x - 7
  // to p.x + 1 and starts 4 pixels below the point. The handle has to be tested first, or a high Q
  // could not be dragged back down.
  Mouse(*eq, UIEvent::kButtonDown, {p.x - 4, p.y + 5});
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragQ);
}

TEST_F(EqualizerDrag, HighPassMarkerStopsBelowTheLowPass) {
  eq->SetPassFilters(100, 1000);
  const kit::Point m = testing::Centre(eq->GetHighPassRect());
  Mouse(*eq, UIEvent::kButtonDown, m);
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragHighPass);
  EXPECT_EQ(eq->GetSelectedBand(), -1);
  const int x500 = static_cast<int>(eq->FrequencyToX(500));
  Mouse(*eq, UIEvent::kMouseMove, {x500, m.y});
  const int f500 = eq->XToFrequency(x500);
  EXPECT_EQ(eq->GetHighPass(), f500);
  // 5000 Hz lies above the low-pass at 1000. The move is refused outright, not clamped to the
  // limit, so the marker stays where the last accepted move left it.
  Mouse(*eq, UIEvent::kMouseMove, {static_cast<int>(eq->FrequencyToX(5000)), m.y});
  EXPECT_EQ(eq->GetHighPass(), f500);
  Mouse(*eq, UIEvent::kButtonUp, {static_cast<int>(eq->FrequencyToX(5000)), m.y});
  EXPECT_EQ(eq->GetHighPass(), f500);
  // One note for the accepted move and one for the release; the refused move adds none.
  EXPECT_EQ(notes().size(), 2u);
  // rfind with position 0 is a starts-with test, so the part after the colon is left unchecked.
  EXPECT_EQ(notes().front().rfind("equalizer_hp:", 0), 0u);
  EXPECT_EQ(notes().back().rfind("equalizer_hp_release:", 0), 0u);
  EXPECT_EQ(host.cursor(), CursorShape::kArrow);
}

// -1 means a hidden marker. Taken as a real frequency it would lie below every position and block
// the whole drag.
TEST_F(EqualizerDrag, HiddenLowPassSetsNoLimitForTheHighPass) {
  eq->SetPassFilters(100, -1);
  const kit::Point m = testing::Centre(eq->GetHighPassRect());
  Mouse(*eq, UIEvent::kButtonDown, m);
  const int x = static_cast<int>(eq->FrequencyToX(5000));
  Mouse(*eq, UIEvent::kMouseMove, {x, m.y});
  EXPECT_EQ(eq->GetHighPass(), eq->XToFrequency(x));
  Mouse(*eq, UIEvent::kButtonUp, {x + 10, m.y});
  EXPECT_EQ(eq->GetHighPass(), eq->XToFrequency(x + 10));
  EXPECT_EQ(notes().back().rfind("equalizer_hp_release:", 0), 0u);
}

TEST_F(EqualizerDrag, LowPassMarkerStaysAboveTheHighPassAndIgnoresAHiddenOne) {
  struct Case {
    int high_pass;
    int target;
    bool moves;
  };
  // 500 is below the high-pass at 1000 and is refused, 3000 is accepted, and 30 is accepted
  // because the high-pass is hidden.
  for (const Case c : {Case{1000, 500, false}, Case{1000, 3000, true}, Case{-1, 30, true}}) {
    notes().clear();
    // All cases share one chart, so the low-pass is put back to 8000 before its marker is located.
    eq->SetPassFilters(c.high_pass, 8000);
    const kit::Point m = testing::Centre(eq->GetLowPassRect());
    Mouse(*eq, UIEvent::kButtonDown, m);
    ASSERT_EQ(eq->GetDragState(), UIEqualizer::kDragLowPass) << c.high_pass;
    const int x = static_cast<int>(eq->FrequencyToX(static_cast<float>(c.target)));
    Mouse(*eq, UIEvent::kMouseMove, {x, m.y});
    Mouse(*eq, UIEvent::kButtonUp, {x, m.y});
    EXPECT_EQ(eq->GetLowPass(), c.moves ? eq->XToFrequency(x) : 8000) << c.target;
    // The release is notified even when the move was refused and the frequency is unchanged.
    EXPECT_EQ(notes().back().rfind("equalizer_lp_release:", 0), 0u) << c.target;
  }
}

// Hovering changes the selection and mirrors its index as text in the user data. It asks for a
// repaint but tells the owner nothing.
TEST_F(EqualizerDrag, HoverSelectsABandWithoutNotifying) {
  Mouse(*eq, UIEvent::kMouseMove, PointOf(3));
  EXPECT_EQ(eq->GetUserData(), "3");
  EXPECT_EQ(host.cursor(), CursorShape::kHand);
  const int before = host.invalidations();
  Mouse(*eq, UIEvent::kMouseMove, PointOf(7));
  EXPECT_EQ(eq->GetSelectedBand(), 7);
  EXPECT_EQ(eq->GetUserData(), "7");
  EXPECT_GT(host.invalidations(), before);
  // Leaving the band keeps it selected.
  Mouse(*eq, UIEvent::kMouseMove, {PointOf(7).x, 300});
  EXPECT_EQ(eq->GetSelectedBand(), 7);
  EXPECT_TRUE(notes().empty());
}

TEST_F(EqualizerDrag, PressOnEmptyChartChangesNothing) {
  Load(2);
  // All points lie at y 140, so a press at y 300 misses them. The old selection must survive it,
  // and the release must not report a drag that never began.
  Mouse(*eq, UIEvent::kButtonDown, {300, 300});
  EXPECT_EQ(eq->GetDragState(), UIEqualizer::kDragIdle);
  EXPECT_EQ(eq->GetSelectedBand(), 2);
  Mouse(*eq, UIEvent::kButtonUp, {300, 300});
  EXPECT_TRUE(notes().empty());
}

TEST(EqualizerDragModel, FirstFourBandsOfTheFirstChannelCannotBeGrabbed) {
  // The model is changed before the host and the chart are built, so both are created under the
  // changed settings.
  ModelScope scope([](model::ModelConfig& m) { m.mEQ_4BANDS_NOT_AJUST = true; });
  ControlHost host;
  auto eq = host.Make<UIEqualizer>(kChart);
  std::vector<model::EqBand> bands;
  for (int f : {50, 100, 250, 500, 1000, 2500}) bands.emplace_back(0.0f, 2.0f, f, 1, 0);
  eq->SetBands(bands.data(), 6, -1);
  struct Case {
    int current;
    int band;
    bool grabbed;
  };
  // Band index 2 is locked on channel 0 but free on channel 1, and index 5 is free on channel 0:
  // the lock needs both the low band and the first channel.
  for (const Case c : {Case{0, 2, false}, Case{0, 5, true}, Case{1, 2, true}}) {
    // Used here just to set the current channel. The count is 2 because a call with 0 curves is
    // ignored.
    eq->SetCurves(nullptr, nullptr, nullptr, 2, c.current, nullptr, 0);
    const kit::Point p = eq->GetBandPoint(c.band);
    Mouse(*eq, UIEvent::kMouseMove, p);  // hovering selects it first
    Mouse(*eq, UIEvent::kButtonDown, p);
    EXPECT_EQ(eq->GetDragState() == UIEqualizer::kDragBand, c.grabbed)
        << "channel " << c.current << " band " << c.band;
    Mouse(*eq, UIEvent::kButtonUp, p);
  }
}

TEST(EqualizerDragSize, ChartWithoutAreaNeverDividesByZero) {
  // Never laid out (zero size), and laid out but too flat for a 0 dB line
  // below its top edge.
  for (const kit::Rect pos : {kit::Rect{}, kit::Rect{5, 5, 300, 7}}) {
    ControlHost host;
    auto eq = host.Make<UIEqualizer>(pos);
    std::vector<model::EqBand> bands{model::EqBand(0.0f, 2.0f, 1000, 1, 0)};
    eq->SetBands(bands.data(), 1, 0);
    eq->SetPassFilters(100, 5000);
    const kit::Point p = eq->GetBandPoint(0);
    // The presses fall on the point, at the origin, inside the flat chart and far below it. The
    // expected results are loose: values must stay finite and the frequency positive, as the
    // logarithmic axis requires.
    for (const kit::Point at : {p, kit::Point{0, 0}, kit::Point{150, 6}, kit::Point{150, 100}}) {
      Mouse(*eq, UIEvent::kButtonDown, at);
      Mouse(*eq, UIEvent::kMouseMove, {at.x + 3, at.y - 1});
      Mouse(*eq, UIEvent::kButtonUp, {at.x + 3, at.y - 1});
      EXPECT_TRUE(std::isfinite(eq->GetBand(0).gain));
      EXPECT_GT(eq->GetBand(0).freq, 0);
      EXPECT_TRUE(std::isfinite(eq->GetBand(0).q));
    }
  }
}

}  // namespace
}  // namespace velmox::ui
