// The custom EQ window, opened from the main page, worked with the clicks,
// keys and wheel a user gives: a band's slider turned while another band's
// edit is typed in moves that band only, and leaves the edit typed in the
// keyboard and its digits, so the value typed on reaches the band it was
// typed for. Checked against the EQ writes the emulated unit received once
// the link went idle.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "dialogs/custom_eq_wnd.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "kit_test_support.h"
#include "tests/dialogs/edits_over_main_window.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

struct EqWrite {
  int band;  // the custom band (0 is the window's first)
  int freq;
  double gain;
};

class CustomEqKeyboard : public testing::EditsOverMainWindow {
 protected:
  // The EQ writes the unit received since the last call; the recorder is
  // cleared.
  std::vector<EqWrite> TakeEqWrites() {
    std::vector<EqWrite> out;
    for (const emulator::Frame& f : unit_.Recorder().Received()) {
      if (f.op != device::OP_SET || f.command != device::DSP_EQ_CH || f.payload.size() != 11)
        continue;
      // scene, source, channel, band, frequency (BE16), Q (3 bytes), gain pair
      out.push_back({f.payload[3] - CCustomEqWnd::kFirstSlot, f.payload[4] << 8 | f.payload[5],
                     (f.payload[9] & 0x1F) + f.payload[10] / 10.0 - 18});
    }
    unit_.Recorder().Clear();
    return out;
  }

  // In the custom EQ window: a click into `typed_in`, `first` typed, two
  // notches of the wheel over band `turned`'s slider, `second` typed,
  // Enter. The gains the slider passed through are kept in `stepped`
  // (tenths of a dB).
  void TypeAroundATurn(kit::WindowImplBase& w, CMainWnd& main, const std::string& typed_in,
                       const std::string& first, int turned, const std::string& second,
                       std::set<int>& stepped) {
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    auto* edit = pm.FindControlAs<kit::CEditUI>(typed_in);
    auto* slider = pm.FindControlAs<kit::CSliderUI>("eq_slider_" + std::to_string(turned));
    ASSERT_TRUE(edit && slider);
    ClickInto(main, w, *edit);
    TakeEqWrites();
    kit::testing::TypeKeys(w, first);
    stepped.insert(slider->GetValue());
    for (int notch = 0; notch < 2; ++notch) {
      kit::testing::Wheel(w, kit::testing::Centre(*slider), 1);
      stepped.insert(slider->GetValue());
    }
    EXPECT_EQ(stepped.size(), 3u) << "each notch moves band " << turned + 1 << "'s slider";
    EXPECT_EQ(pm.GetFocus(), edit) << typed_in << " keeps the keyboard";
    EXPECT_EQ(edit->GetText(), first) << "the typed digits stay";
    kit::testing::TypeKeys(w, second);
    EXPECT_EQ(edit->GetText(), first + second);
    kit::testing::Key(w, kit::VK_RETURN);
    Settle(main);
  }
};

// Band 2's gain typed as -1, band 4's slider turned two notches, 2 typed
// and Enter: band 2 gets -12 dB, band 4 only its steps.
TEST_F(CustomEqKeyboard, a_band_slider_turned_while_another_bands_gain_is_typed_leaves_it_typed) {
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  std::vector<EqWrite> writes;
  std::set<int> stepped;
  InWindow(main, "CCustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_1", [&](kit::WindowImplBase& w) {
    TypeAroundATurn(w, main, "eq_gain_1", "-1", 3, "2", stepped);
    writes = TakeEqWrites();
    EXPECT_EQ(w.GetPaintManager().FindControl("eq_gain_1")->GetText(), "-12.0");
  });
  ASSERT_FALSE(writes.empty());
  int band2 = 0;
  for (const EqWrite& e : writes) {
    if (e.band == 1) {
      ++band2;
      EXPECT_DOUBLE_EQ(e.gain, -12.0) << "band 2 gets the gain typed for it";
    } else {
      EXPECT_EQ(e.band, 3) << "no other band is written";
      EXPECT_TRUE(stepped.contains(static_cast<int>(std::lround(e.gain * 10))))
          << "band 4 gets only its slider's steps, not " << e.gain;
    }
  }
  EXPECT_EQ(band2, 1);
  EXPECT_EQ(writes.back().band, 1) << "Enter sends band 2 last";
}

// Band 2's frequency typed in two parts around the turn of band 4's slider
// reaches band 2 whole.
TEST_F(CustomEqKeyboard, a_band_slider_turned_while_another_bands_frequency_is_typed_leaves_it_typed) {
  CMainWnd& main = OpenConnected();
  SettlePastThrottles(main);
  std::vector<EqWrite> writes;
  std::set<int> stepped;
  InWindow(main, "CCustomEqWnd", ui::ShowCustomEqDialog, "eq_freq_1", [&](kit::WindowImplBase& w) {
    TypeAroundATurn(w, main, "eq_freq_1", "1", 3, "50", stepped);
    writes = TakeEqWrites();
    EXPECT_EQ(w.GetPaintManager().FindControl("eq_freq_1")->GetText(), "150");
  });
  int band2 = 0;
  for (const EqWrite& e : writes) {
    if (e.band == 1) {
      ++band2;
      EXPECT_EQ(e.freq, 150) << "band 2 gets the frequency typed for it";
    } else {
      EXPECT_EQ(e.band, 3) << "no other band is written";
      EXPECT_TRUE(stepped.contains(static_cast<int>(std::lround(e.gain * 10))))
          << "band 4 gets only its slider's steps, not " << e.gain;
    }
  }
  EXPECT_EQ(band2, 1);
}

}  // namespace
}  // namespace velmox::dialogs
