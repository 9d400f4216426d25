// The main page's focus rings, one table per ring.
#include "ui/focus_rings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmox::ui {
namespace {

// Indexes run from 0, so the ends of the runs in the tables below are band 30 and channel 7.
constexpr int kBands = 31;
constexpr int kChannels = 8;

// A page where every field exists and is enabled, with the given speaker
// buttons visible and the given fields missing or disabled.
struct Page {
  std::set<std::string> speakers;
  std::set<std::string> missing;
  std::set<std::string> disabled;
  // The callbacks capture this page by pointer, so it must outlive the returned FocusControls.
  // They read the sets when called.
  FocusControls Controls() const {
    FocusControls c;
    c.exists = [this](std::string_view n) { return !missing.contains(std::string(n)); };
    // A missing field also counts as disabled, so a test need not list it in both sets.
    c.enabled = [this](std::string_view n) {
      return !missing.contains(std::string(n)) && !disabled.contains(std::string(n));
    };
    c.visible = [this](std::string_view n) { return speakers.contains(std::string(n)); };
    return c;
  }
};

struct Case {
  const char* field;
  int index;
  bool right;
  const char* target;  // nullptr: no move
};

void Check(const model::ModelConfig& model, const Page& page, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const auto target =
        ArrowFocusTarget(c.field, c.index, c.right, model, kBands, kChannels, page.Controls());
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.index) +
                 (c.right ? " right" : " left"));
    // A wrong presence ends Check, skipping the table's remaining cases, because target must not
    // be dereferenced when empty. A wrong name below only records a failure and the loop goes on.
    ASSERT_EQ(target.has_value(), c.target != nullptr) << (target ? *target : "");
    if (target) {
      EXPECT_EQ(*target, c.target);
    }
  }
}

// Rightward the ring runs hp_freq, lp_freq, main volume, then all frequencies, all Qs, all gains,
// channel volumes, channel delays and back to hp_freq. Fields outside it, such as edit_acc, give
// no target.
TEST(FocusRings, OtherModels) {
  model::ModelConfig m = model::CompiledInModel();
  m.mTR3307M_UI = false;
  m.mSwModelID = 124;
  Page page;
  // Disabling a field bars it only as a target: eq_q_30 still moves right to eq_gain_0.
  page.disabled = {"eq_q_30"};
  Check(m, page,
        {
            {"hp_freq", 0, true, "lp_freq"},
            {"hp_freq", 0, false, "edit_ch_delay_7"},
            {"lp_freq", 0, true, "edit_main_volume"},
            {"edit_main_volume", 0, true, "eq_freq_0"},
            {"edit_main_volume", 0, false, "lp_freq"},
            {"eq_freq_3", 3, true, "eq_freq_4"},
            {"eq_freq_30", 30, true, "eq_q_0"},
            {"eq_freq_0", 0, false, "edit_main_volume"},
            {"eq_q_30", 30, true, "eq_gain_0"},
            {"eq_q_0", 0, false, "eq_freq_30"},
            {"eq_gain_30", 30, true, "edit_ch_volume_0"},
            // q(n - 1) is disabled here.
            {"eq_gain_0", 0, false, "edit_main_volume"},
            {"edit_ch_volume_7", 7, true, "edit_ch_delay_0"},
            {"edit_ch_volume_0", 0, false, "eq_gain_30"},
            {"edit_ch_delay_7", 7, true, "hp_freq"},
            {"edit_ch_delay_0", 0, false, "edit_ch_volume_7"},
            {"spk_delay_4", 4, true, nullptr},
            {"edit_acc", 0, true, nullptr},
        });
}

// Here the gains follow lp_freq and the speaker delays close the ring, but only those whose
// speaker button is visible are reachable. With 2 and 9 visible, going right from channel volume 7
// finds 2, and going left from hp_freq finds 9. A leftward search from delay 10 starts at 8, so it
// lands on 2.
TEST(FocusRings, SModelsSearchTheVisibleSpeakers) {
  model::ModelConfig m = model::CompiledInModel();
  m.mTR3307M_UI = false;
  m.mSwModelID = 14;
  Page page;
  page.speakers = {"speaker_2", "speaker_9"};
  Check(m, page,
        {
            {"hp_freq", 0, false, "spk_delay_9"},
            {"lp_freq", 0, true, "eq_gain_0"},
            {"edit_main_volume", 0, true, "edit_ch_volume_0"},
            {"eq_q_30", 30, true, "edit_main_volume"},
            {"eq_gain_0", 0, false, "lp_freq"},
            {"edit_ch_volume_7", 7, true, "spk_delay_2"},
            {"spk_delay_3", 3, true, "spk_delay_9"},
            {"spk_delay_10", 10, true, "hp_freq"},
            {"spk_delay_10", 10, false, "spk_delay_2"},
            {"spk_delay_1", 1, false, "edit_ch_volume_7"},  // s - 2 below 0
        });
  // With no speaker visible the delays drop out, and channel volume 7 and hp_freq become direct
  // neighbours.
  page.speakers.clear();
  Check(m, page,
        {{"hp_freq", 0, false, "edit_ch_volume_7"}, {"edit_ch_volume_7", 7, true, "hp_freq"}});
}

// Only the flag is set; mSwModelID stays as compiled in. This page has a single edit_ch_volume,
// and spk_delay_0 is reached from it although no speaker button is visible.
TEST(FocusRings, Tr3307Page) {
  model::ModelConfig m = model::CompiledInModel();
  m.mTR3307M_UI = true;
  Page page;
  Check(m, page,
        {
            {"hp_freq", 0, false, "edit_ch_volume"},
            {"lp_freq", 0, true, "eq_gain_0"},
            {"edit_main_volume", 0, false, "edit_acc"},
            {"edit_acc", 0, false, "eq_q_30"},
            {"eq_q_30", 30, true, "edit_acc"},
            {"eq_gain_30", 30, true, "eq_freq_0"},
            {"edit_ch_volume", 0, true, "spk_delay_0"},
            {"spk_delay_0", 1, false, "edit_ch_volume"},
        });
  // Missing and disabled targets are both passed over. Left from main volume skips edit_acc, then
  // eq_q_30, and ends on eq_gain_30; right from eq_gain_30 goes to main volume, not on to
  // eq_freq_1.
  page.missing = {"edit_acc"};
  page.disabled = {"eq_freq_0", "eq_q_30"};
  Check(m, page,
        {
            {"edit_main_volume", 0, false, "eq_gain_30"},
            {"eq_q_30", 30, true, "edit_main_volume"},
            {"eq_gain_30", 30, true, "edit_main_volume"},
        });
}

// Enter goes through one band's frequency, Q and gain before the next band, whereas the arrows
// cross all bands of one kind first. After band 30 it returns to band 0.
TEST(FocusRings, EnterWalksTheBandFieldsAndWraps) {
  EXPECT_EQ(EnterFocusTarget("eq_freq_4", 4, kBands), "eq_q_4");
  EXPECT_EQ(EnterFocusTarget("eq_q_4", 4, kBands), "eq_gain_4");
  EXPECT_EQ(EnterFocusTarget("eq_gain_4", 4, kBands), "eq_freq_5");
  EXPECT_EQ(EnterFocusTarget("eq_gain_30", 30, kBands), "eq_freq_0");
  EXPECT_FALSE(EnterFocusTarget("hp_freq", 0, kBands).has_value());
  // With zero bands there is no target, even though the empty FocusControls supplies no callbacks
  // to ask.
  EXPECT_FALSE(ArrowFocusTarget("eq_q_0", 0, false, model::CompiledInModel(), 0, kChannels, {}));
}

}  // namespace
}  // namespace velmox::ui
