// Skin integers at the far ends of int: every control clamps what it parses,
// so layout and painting stay far inside int (the sanitizer build checks
// that no sum on the way overflows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include "controls_fixture.h"
#include "kit/text_util.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"
#include "ui/controls/sbutton.h"
#include "ui/controls/small_controls.h"

namespace velmox::ui {
namespace {

using testing::ControlHost;
using testing::CurveStore;

// Feeds controls skin integers at and beyond the ends of int and checks what they paint and store.
// Rows lists each control with a builder and the attributes to attack; the first test builds a
// control, sets those attributes, paints it into a RecordingCanvas and passes the recording to
// GeometryInside, which holds each coordinate to kBound. The second test reads the parsed values
// back through getters, then gives the progress ring a range as wide as int itself.
constexpr kit::Rect kPos{10, 10, 330, 230};
// Clamped skin values, scaled by the DPI and added to a position, stay well
// inside this; an unclamped one would not.
constexpr int kBound = 16 * kit::kSkinIntLimit;

bool Inside(int v) {
  return std::abs(v) <= kBound;
}

::testing::AssertionResult GeometryInside(const kit::RecordingCanvas& canvas) {
  for (const kit::DrawCall& c : canvas.calls()) {
    const kit::Rect& r = c.rect;
    if (!Inside(r.left) || !Inside(r.top) || !Inside(r.right) || !Inside(r.bottom)) {
      return ::testing::AssertionFailure() << "op " << static_cast<int>(c.op) << " rect " << r.left
                                           << "," << r.top << "," << r.right << "," << r.bottom;
    }
    for (const kit::Point& p : c.points) {
      if (!Inside(p.x) || !Inside(p.y)) {
        return ::testing::AssertionFailure()
               << "op " << static_cast<int>(c.op) << " point " << p.x << "," << p.y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// One control under test. The control text only labels failures, which is why the two chart views
// can have rows of their own. The builders in Rows leave the value argument unused; the extremes
// are set afterwards by the test.
struct Row {
  const char* control;
  std::vector<const char*> attributes;  // each set to the extreme value
  std::function<std::unique_ptr<kit::CControlUI>(ControlHost&, const char* value)> make;
};

std::vector<Row> Rows() {
  // Static, because the captureless builders use it after Rows has returned.
  static const CurveStore store(2, 3.0);
  return {
      {"UIEqualizer",
       {"font", "bypassfont", "textpadding", "othercurvealpha"},
       [](ControlHost& host, const char*) {
         auto eq = host.Make<UIEqualizer>(kPos);
         const model::EqBand bands[3] = {
             {6, 2, 100, 1, 0}, {-9, 8, 1000, 1, 0}, {0, 1, 12000, 1, 1}};
         eq->SetShowQ(true);
         eq->SetBands(bands, 3, 1);
         eq->SetPassFilters(20, 20000);
         eq->SetCurves(store.freq.data(), store.mag.data(), store.phase.data(), 2, 0,
                       store.visible.data(), 0);
         return std::unique_ptr<kit::CControlUI>(std::move(eq));
       }},
      {"UIEqualizerAc",
       {"font", "textpadding", "axislabelwidth", "axislabelheight"},
       [](ControlHost& host, const char*) {
         auto ac = host.Make<UIEqualizerAc>(kPos);
         ac->SetAttribute("axislabels", "true");
         ac->SetCurves(store.freq.data(), store.mag.data(), 2, 0, store.visible.data());
         ac->SetSecondCurves(store.freq.data(), store.mag.data(), 2, 0, store.visible.data());
         return std::unique_ptr<kit::CControlUI>(std::move(ac));
       }},
      {"CSButtonUI",
       {"font", "selectedfont", "selectedstatecount", "textpadding"},
       [](ControlHost& host, const char*) {
         auto button = host.Make<CSButtonUI>(kPos);
         // Markup in the text together with showhtml sends the label through the markup drawing as
         // well.
         button->SetText("{b}SUB{/b}");
         button->SetAttribute("showhtml", "true");
         button->SetSelected(true);
         return std::unique_ptr<kit::CControlUI>(std::move(button));
       }},
      {"CChartViewUI pie",
       {"font", "shadowimageheight", "pillarimagewidth"},
       [](ControlHost& host, const char*) {
         auto chart = host.Make<CChartViewUI>(kPos);
         chart->SetAttribute("showhtml", "true");
         // Three equal values, so each slice takes a third of the circle. No view is set, as the
         // pie is the default.
         for (const char* name : {"a", "{b}b{/b}", "c"}) chart->Add(name, 2);
         return std::unique_ptr<kit::CControlUI>(std::move(chart));
       }},
      {"CChartViewUI histogram",
       {"font", "shadowimageheight", "pillarimagewidth"},
       [](ControlHost& host, const char*) {
         auto chart = host.Make<CChartViewUI>(kPos);
         // This spelling is the one the control accepts: small_controls_test.cpp checks that it
         // selects kHistogram.
         chart->SetAttribute("view", "histpgram");
         chart->SetAttribute("bkcolor", "#FF101010");  // a negative pillar width draws no pillar
         chart->SetAttribute("shadowimage", "no-such-shadow.png");
         chart->SetAttribute("pillarimage", "no-such-pillar.png");
         // The values run from 1 to 5, so the largest is not zero and there is something to scale
         // the pillars by.
         for (int i = 0; i < 5; ++i) chart->Add("item", i + 1);
         return std::unique_ptr<kit::CControlUI>(std::move(chart));
       }},
      {"CCircleProgressUI",
       {"min", "max", "value"},
       [](ControlHost& host, const char*) {
         // The three attributes all receive the same text, so min equals max at the paint and the
         // ring must cope with an empty range.
         auto ring = host.Make<CCircleProgressUI>(kPos);
         ring->SetAttribute("forecolor", "#FF3DA5FF");
         return std::unique_ptr<kit::CControlUI>(std::move(ring));
       }},
  };
}

// Four texts, two scales and six rows give 48 controls, each painted twice. The 20-digit texts do
// not fit even a 64-bit integer, so they test the parsing itself and not just the clamp after it.
TEST(SkinExtremes, ControlsClampIntegersAndPaintInsideInt) {
  for (const char* value :
       {"2147483647", "-2147483648", "99999999999999999999", "-99999999999999999999"}) {
    for (int scale : {100, 250}) {
      for (const Row& row : Rows()) {
        // Declared before the control so that it is destroyed after it. A fresh pair for each row
        // keeps one extreme from leaking into the next case.
        ControlHost host(scale);
        auto control = row.make(host, value);
        // Set after the builder has run, so the extremes replace its settings, and they add up: at
        // the paint every listed attribute is extreme at once.
        for (const char* name : row.attributes) {
          // Padding takes four integers.
          const std::string v = std::string_view(name) == "textpadding"
                                    ? std::string(value) + "," + value + "," + value + "," + value
                                    : std::string(value);
          control->SetAttribute(name, v);
        }
        kit::RecordingCanvas canvas;
        control->DoPaint(canvas, control->GetPos());
        // GeometryInside accepts an empty recording, so without this check a control that drew
        // nothing would pass.
        EXPECT_FALSE(canvas.calls().empty()) << row.control << " " << value << " at " << scale;
        EXPECT_TRUE(GeometryInside(canvas)) << row.control << " " << value << " at " << scale;
        // A second paint runs the light layout over the clamped state.
        canvas.Clear();
        control->DoPaint(canvas, control->GetPos());
        EXPECT_TRUE(GeometryInside(canvas)) << row.control << " " << value << " at " << scale;
      }
    }
  }
}

TEST(SkinExtremes, ParsedValuesAreTheClampedOnes) {
  ControlHost host;
  auto button = host.Make<CSButtonUI>(kPos);
  auto ring = host.Make<CCircleProgressUI>(kPos);
  struct Case {
    const char* text;
    int expected;
  };
  // The limit is symmetric: the lowest int becomes minus kSkinIntLimit, and text too long for int
  // ends at the limit instead of wrapping. The -7 shows that a small negative value is kept and
  // not raised to zero.
  for (const Case c :
       {Case{"2147483647", kit::kSkinIntLimit}, Case{"-2147483648", -kit::kSkinIntLimit},
        Case{"99999999999999999999", kit::kSkinIntLimit}, Case{"-7", -7}}) {
    button->SetAttribute("selectedstatecount", c.text);
    button->SetAttribute("selectedfont", c.text);
    EXPECT_EQ(button->GetSelectedStateCount(), c.expected) << c.text;
    EXPECT_EQ(button->GetSelectedFont(), c.expected) << c.text;
  }
  // The ring's share of a range from one end of int to the other, as a skin
  // and as code may set it.
  ring->SetAttribute("min", "-2147483648");
  ring->SetAttribute("max", "2147483647");
  ring->SetAttribute("value", "0");
  EXPECT_EQ(ring->SweepDegrees(), 180);
  // The setters take the true ends of int. Their distance is 4294967295, which int cannot hold, so
  // the share needs wider arithmetic: 2147483648 of 4294967295 is just over one half, and 360
  // times that gives 180 whole degrees.
  ring->SetMinValue(std::numeric_limits<int>::min());
  ring->SetMaxValue(std::numeric_limits<int>::max());
  ring->SetValue(0);
  EXPECT_EQ(ring->SweepDegrees(), 180);
}

}  // namespace
}  // namespace velmox::ui
