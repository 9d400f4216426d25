// A delay typed with more decimals than the unit keeps: over the real main
// window and the mixer, against the emulated unit, in every unit the page
// shows a delay in. Whatever is typed, once Enter has been handled and the
// link has gone idle:
// - the delay frame the unit received carries the delay the edit shows;
// - the delay the page holds is the one the frame carries;
// - the text the edit shows, typed again, sends nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "device/command_codes.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/profile.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using Opener = testing::EditsOverMainWindow::Opener;
using ui::CMainWnd;

struct DelayEdit {
  const char* window;  // window class ("" for the main page)
  Opener open;         // its launcher (none for the main page)
  const char* edit;
  std::uint8_t command;   // the delay command its frames carry
  bool follows_page_unit;  // shown in the page's unit (else in ms)
  // The delay the page holds for the edit.
  float (*held)(CMainWnd& main);
};

const DelayEdit kEdits[] = {
    {"", nullptr, "edit_ch_delay_1", device::DSP_DELAY_CH, true,
     [](CMainWnd& main) { return main.manager().profile().outChannels[1].delay; }},
    // Speaker 3, given to channel 3.
    {"", nullptr, "spk_delay_3", device::DSP_DELAY_CH, true,
     [](CMainWnd& main) { return main.manager().profile().outChannels[2].delay; }},
    // The mixer's first input, on the high-level source.
    {"MixerWnd", ui::ShowMixerDialog, "edit_ch_delay_0", device::DSP_INPUT_DELAY_CH, false,
     [](CMainWnd& main) {
       const model::Profile& p = main.manager().profile();
       return p.inputDelay[p.source][0];
     }},
};

const char* const kUnitNames[] = {"ms", "cm", "in"};

// The delay of the page's model in `unit`, and back (15 ms, 519 cm, 204 in).
double UnitsPerMs(int unit) {
  const model::ModelConfig& m = model::CurrentModel();
  if (unit == 1) return m.mMAX_DELAY_CM / m.mMAX_DELAY_MS;
  if (unit == 2) return m.mMAX_DELAY_INCH / m.mMAX_DELAY_MS;
  return 1.0;
}

class TypedDelay : public testing::EditsOverMainWindow {
 protected:
  // The microseconds of the last delay frame of `command` the unit
  // received since the last call (nullopt: none).
  std::optional<std::int64_t> TakeLastDelay(std::uint8_t command) {
    std::optional<std::int64_t> us;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.op != device::OP_SET || f.command != command || f.payload.size() < 7) continue;
      const std::size_t at = f.payload.size() - 3;
      us = std::int64_t{f.payload[at]} * 1000 + (f.payload[at + 1] << 8) + f.payload[at + 2];
    }
    unit_.Recorder().Clear();
    return us;
  }

  // `text` typed into the edit over its selected value, Enter, until the
  // link is idle.
  void Enter(CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit, const std::string& text) {
    ClickInto(main, w, edit);
    kit::testing::TypeKeys(w, text);
    kit::testing::Key(w, kit::VK_RETURN);
    Settle(main);
  }

  // `typed` entered; the frame, the edit and the delay held agree, and the
  // edit's text entered again sends nothing.
  void Check(CMainWnd& main, kit::WindowImplBase& w, const DelayEdit& e, kit::CEditUI& edit,
             int unit, const std::string& typed) {
    SCOPED_TRACE(std::string(e.edit) + " in " + kUnitNames[unit] + ", typed " + typed);
    Settle(main);
    TakeLastDelay(e.command);
    const float held_before = e.held(main);
    Enter(main, w, edit, typed);
    const std::optional<std::int64_t> sent = TakeLastDelay(e.command);
    const float held = e.held(main);
    const std::string shown = edit.GetText();
    if (!sent) {
      // Nothing was sent: the value typed shows as the one held.
      EXPECT_EQ(held, held_before) << "nothing sent, yet the delay held changed";
    } else {
      const double frame_ms = static_cast<double>(*sent) / 1000.0;
      EXPECT_EQ(static_cast<double>(held), static_cast<double>(static_cast<float>(frame_ms)))
          << "the page holds " << held << " ms, the unit got " << frame_ms << " ms";
      // The edit's number, in its unit, is the frame's delay shown there.
      const double number = std::strtod(shown.c_str(), nullptr);
      const double units_per_ms = e.follows_page_unit ? UnitsPerMs(unit) : 1.0;
      if (unit == 0 || !e.follows_page_unit) {
        EXPECT_EQ(std::llround(number * 1000.0), *sent)
            << "the edit shows " << shown << ", the unit got " << frame_ms << " ms";
      } else {
        EXPECT_EQ(std::llround(number), std::llround(frame_ms * units_per_ms))
            << "the edit shows " << shown << ", the unit got " << frame_ms << " ms";
      }
    }
    // What the page shows, typed again, is what the unit holds: nothing goes.
    // (The main page's channel delay waits out its throttle first, which
    // would otherwise send the delay held once more.)
    if (std::string_view(e.edit).starts_with("edit_ch_") && !*e.window) SettlePastThrottles(main);
    Enter(main, w, edit, shown);
    EXPECT_EQ(TakeLastDelay(e.command), std::nullopt) << shown << " entered again sends";
    EXPECT_EQ(edit.GetText(), shown) << shown << " entered again";
    EXPECT_EQ(e.held(main), held) << shown << " entered again";
  }

  // Runs `work` on each delay edit in each unit it shows delays in.
  void ForEachEditAndUnit(
      const std::function<void(CMainWnd&, kit::WindowImplBase&, const DelayEdit&, kit::CEditUI&,
                               int unit)>& work) {
    model::ModelConfig shaped = testing::EveryWindowModel();
    // The mixer shows each input's delay with channel names by source.
    shaped.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true;
    model::ScopedModelTableForTest table{{shaped}};
    CMainWnd& main = OpenConnected();
    main.OnMenuItem("output_menu_front_left_low_freq", "", 2);
    SettlePastThrottles(main);
    auto* unit_choice = main.GetPaintManager().FindControlAs<kit::CComboUI>("comb_ch_unit");
    ASSERT_NE(unit_choice, nullptr);
    for (int unit = 0; unit < 3; ++unit) {
      unit_choice->SelectItem(unit, true);
      Settle(main);
      for (const DelayEdit& e : kEdits) {
        if (unit > 0 && !e.follows_page_unit) continue;
        int& source = main.manager().profile().source;
        const int kept = source;
        if (e.open) source = model::kSourceHi;
        InWindow(main, e.window, e.open, e.edit, [&](kit::WindowImplBase& w) {
          auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(e.edit);
          ASSERT_TRUE(edit && edit->IsVisible()) << e.edit;
          work(main, w, e, *edit, unit);
        });
        source = kept;
      }
    }
    unit_choice->SelectItem(0, true);
    Settle(main);
  }
};

TEST_F(TypedDelay, a_fourth_decimal_is_held_shown_and_sent_as_one_value) {
  ForEachEditAndUnit([&](CMainWnd& main, kit::WindowImplBase& w, const DelayEdit& e,
                         kit::CEditUI& edit, int unit) {
    for (const char* typed : {"2.4999", "2.0006", "2.0005", "7.12351", "0.0004", "14.9996"}) {
      // In a length unit, the same digits in that unit.
      Check(main, w, e, edit, unit, typed);
    }
  });
}

// Delays with four to six decimals no one picked, in every unit, over every
// delay edit: the frame, the edit and the delay held agree after each.
TEST_F(TypedDelay, any_delay_typed_is_held_shown_and_sent_as_one_value) {
  std::mt19937 random(20261217);
  ForEachEditAndUnit([&](CMainWnd& main, kit::WindowImplBase& w, const DelayEdit& e,
                         kit::CEditUI& edit, int unit) {
    const double top = 15.0 * (e.follows_page_unit ? UnitsPerMs(unit) : 1.0);
    for (int step = 0; step < 8; ++step) {
      const int decimals = std::uniform_int_distribution<int>(4, 6)(random);
      const double value = std::uniform_real_distribution<double>(0.0, top)(random);
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", decimals, value);
      Check(main, w, e, edit, unit, text);
    }
  });
}

}  // namespace
}  // namespace velmox::dialogs
