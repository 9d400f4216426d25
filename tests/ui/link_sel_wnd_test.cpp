// The channel-link selection window: the pair list in both copy directions,
// which boxes show, the boxes of pairs already linked, and what confirm,
// cancel and close return; once headless through LinkPairList and once on
// the real window with clicks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "ui/msg_link_sel_wnd.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

using kit::testing::Centre;
using kit::testing::Click;
using Pairs = std::vector<LinkPair>;

// Front tweeters, midranges and woofers left/right on 0..5 (link stage 1 of
// the compiled-in model) and front full range left/right on 6 and 7 (stage 2).
constexpr int kFourPairs[8] = {1, 7, 2, 8, 3, 9, 6, 12};

class LinkSel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseProgramSkin();
    SetTypes(kFourPairs);
  }
  template <std::size_t N>
  void SetTypes(const int (&types)[N]) {
    std::fill(std::begin(profile.outputs), std::end(profile.outputs), 0);
    for (std::size_t i = 0; i < N; ++i) profile.outputs[i] = types[i];
  }
  void UseOutputs(int count) {
    model::ModelConfig m = model::CompiledInModel();
    m.mOUT_CHANNEL_NUMBER = count;
    model_.emplace(std::vector<model::ModelConfig>{m});
  }
  LinkPairList List(bool left_to_right = true) const {
    LinkPairList list;
    list.BuildPartners(profile);
    list.BuildPairs(profile, left_to_right);
    return list;
  }

  model::Profile profile;
  std::optional<model::ScopedModelTableForTest> model_;
};

std::vector<std::string> Labels(const LinkPairList& list) {
  std::vector<std::string> labels;
  for (int i = 0; i < LinkPairList::kBoxCount; ++i)
    if (list.Shows(i)) labels.push_back(LinkPairList::Label(list.Pairs()[i]));
  return labels;
}

TEST_F(LinkSel, pairs_follow_the_copy_direction) {
  EXPECT_EQ(Labels(List(true)),
            (std::vector<std::string>{"CH1 -> CH2", "CH3 -> CH4", "CH5 -> CH6", "CH7 -> CH8"}));
  EXPECT_EQ(Labels(List(false)),
            (std::vector<std::string>{"CH2 -> CH1", "CH4 -> CH3", "CH6 -> CH5", "CH8 -> CH7"}));
  // The left channel need not come first: a right type on channel 0 still
  // gives the pair from the lower type.
  const int swapped[] = {7, 1};
  SetTypes(swapped);
  EXPECT_EQ(List(true).Pairs(), (Pairs{{1, 0}}));
  EXPECT_EQ(List(false).Pairs(), (Pairs{{0, 1}}));
}

TEST_F(LinkSel, partners_stay_within_a_link_stage) {
  // Channel 5 (stage 1) and channel 6 (stage 2) hold a left/right pair;
  // channel 0 and 1 hold one within stage 1; channel 2 has no counterpart.
  const int types[] = {2, 8, 3, 0, 0, 1, 7, 0};
  SetTypes(types);
  const LinkPairList list = List();
  EXPECT_EQ(list.Partner(5), -1);
  EXPECT_EQ(list.Partner(6), -1);
  EXPECT_EQ(list.Partner(2), -1);
  EXPECT_EQ(list.Partner(3), -1);  // empty output
  EXPECT_EQ(list.Pairs(), (Pairs{{0, 1}}));
}

TEST_F(LinkSel, boxes_show_at_most_four_pairs_and_half_the_outputs) {
  // Five pairs: 0..5 in stage 1, 6..9 in stage 2 of a ten-output model.
  const int five[] = {1, 7, 2, 8, 3, 9, 6, 12, 13, 16};
  SetTypes(five);
  const struct {
    int outputs;
    int shown;
  } cases[] = {{10, 4}, {8, 4}, {6, 3}, {2, 1}};
  for (const auto& c : cases) {
    UseOutputs(c.outputs);
    const LinkPairList list = List();
    EXPECT_EQ(list.Pairs().size(), 5u);
    int shown = 0;
    for (int i = 0; i < LinkPairList::kBoxCount; ++i) shown += list.Shows(i);
    EXPECT_EQ(shown, c.shown) << c.outputs << " outputs";
    // A checked box that is not shown adds nothing.
    EXPECT_EQ(list.Chosen({true, true, true, true}).size(), static_cast<std::size_t>(c.shown));
  }
}

TEST_F(LinkSel, linked_pairs_are_taken_from_the_lower_type_only_while_linked) {
  profile.linkOutputs[0] = 1;
  profile.linkOutputs[1] = 0;
  profile.linkOutputs[6] = 7;
  profile.linkOutputs[7] = 6;
  EXPECT_TRUE(LinkPairList::LinkedPairs(profile).empty());
  profile.linkMode = 1;
  EXPECT_EQ(LinkPairList::LinkedPairs(profile), (Pairs{{0, 1}, {6, 7}}));
}

// ---- the window ---------------------------------------------------------------

void ClickControl(DialogBase& w, std::string_view name) {
  kit::CControlUI* control = w.GetPaintManager().FindControl(name);
  ASSERT_NE(control, nullptr) << name;
  ASSERT_TRUE(control->IsVisible()) << name;
  Click(w, Centre(*control));
}

struct Box {
  bool visible;
  bool checked;
  std::string text;
  bool operator==(const Box&) const = default;
};

std::vector<Box> Boxes(CMsgLinkSelWnd& w) {
  std::vector<Box> boxes;
  auto& pm = w.GetPaintManager();
  for (int i = 0; i < LinkPairList::kBoxCount; ++i) {
    auto* box = pm.FindControlAs<kit::COptionUI>("check_box_" + std::to_string(i));
    if (!box) return {};
    boxes.push_back({box->IsVisible(), box->IsSelected(), box->IsVisible() ? box->GetText() : ""});
  }
  return boxes;
}

TEST_F(LinkSel, window_offers_the_pairs_and_relabels_them_for_the_other_direction) {
  profile.linkMode = 1;
  profile.linkOutputs[2] = 3;
  profile.linkOutputs[3] = 2;
  Pairs result;
  CMsgLinkSelWnd w;
  w.SetProfile(&profile);
  w.SetResult(&result);
  ASSERT_TRUE(w.Open({}));
  EXPECT_EQ(Boxes(w), (std::vector<Box>{{true, false, "CH1 -> CH2"},
                                        {true, true, "CH3 -> CH4"},
                                        {true, false, "CH5 -> CH6"},
                                        {true, false, "CH7 -> CH8"}}));
  ClickControl(w, "check_box_0");
  testing::CapturedLog log;
  ClickControl(w, "check_box_right");
  EXPECT_NE(log.Text().find("OnSelectChanged\n"), std::string::npos);
  // Relabelled; the checks stay where they were.
  EXPECT_EQ(Boxes(w), (std::vector<Box>{{true, true, "CH2 -> CH1"},
                                        {true, true, "CH4 -> CH3"},
                                        {true, false, "CH6 -> CH5"},
                                        {true, false, "CH8 -> CH7"}}));
  ClickControl(w, "confirm_btn");
  EXPECT_EQ(w.ShowModal(), 1u);
  EXPECT_EQ(result, (Pairs{{1, 0}, {3, 2}}));
}

TEST_F(LinkSel, window_hides_boxes_without_a_pair) {
  const int one[] = {0, 0, 2, 8};
  SetTypes(one);
  CMsgLinkSelWnd w;
  w.SetProfile(&profile);
  ASSERT_TRUE(w.Open({}));
  EXPECT_EQ(Boxes(w), (std::vector<Box>{{true, false, "CH3 -> CH4"},
                                        {false, false, ""},
                                        {false, false, ""},
                                        {false, false, ""}}));
  ClickControl(w, "cancel_btn");
  EXPECT_EQ(w.ShowModal(), 0u);
}

TEST_F(LinkSel, window_results_by_button) {
  const struct {
    const char* check;  // a box checked first, or nullptr
    const char* button;
    UINT result;
    Pairs pairs;
  } cases[] = {
      {nullptr, "confirm_btn", 1, {}},
      {"check_box_3", "confirm_btn", 1, {{6, 7}}},
      {"check_box_3", "cancel_btn", 0, {{9, 9}}},  // the result is left alone
      {"check_box_3", "closebtn", 0, {{9, 9}}},
  };
  for (const auto& c : cases) {
    Pairs result{{9, 9}};
    CMsgLinkSelWnd w;
    w.SetProfile(&profile);
    w.SetResult(&result);
    ASSERT_TRUE(w.Open({}));
    if (c.check) ClickControl(w, c.check);
    ClickControl(w, c.button);
    EXPECT_EQ(w.ShowModal(), c.result) << c.button;
    EXPECT_EQ(result, c.pairs) << c.button;
  }
}

// An owner whose timer clicks controls of the open selection window, so the
// opener runs its own modal loop.
class ClickingOwner : public kit::testing::TestWindow {
 public:
  ClickingOwner() : TestWindow(R"(<Window size="50,50"><Control/></Window>)") {}
  std::vector<const char*> clicks;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 77) return 0;
    platform::KillTimer(GetHWND(), 77);
    auto* w = dynamic_cast<CMsgLinkSelWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("msgcbwnd")));
    if (w)
      for (const char* name : clicks) ClickControl(*w, name);
    bHandled = true;
    return 0;
  }
};

TEST_F(LinkSel, opener_runs_the_window_and_hands_back_the_checked_pairs) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  const struct {
    std::vector<const char*> clicks;
    int result;
    Pairs pairs;
  } cases[] = {
      {{"check_box_right", "check_box_2", "confirm_btn"}, 1, {{5, 4}}},
      {{"check_box_2", "closebtn"}, 0, {}},
  };
  for (const auto& c : cases) {
    ClickingOwner owner;
    ASSERT_TRUE(owner.CreateHidden());
    owner.clicks = c.clicks;
    ASSERT_TRUE(platform::SetTimer(owner.GetHWND(), 77, platform::Millis(10)));
    Pairs pairs{{9, 9}};
    EXPECT_EQ(ShowLinkSelWnd(owner.GetHWND(), profile, pairs), c.result);
    EXPECT_EQ(pairs, c.pairs);
    owner.DestroyWindow();
  }
}

// The two directions name the side whose settings are kept; each name is
// whole, in both languages.
TEST_F(LinkSel, window_shows_each_direction_whole) {
  auto& rm = kit::CResourceManager::GetInstance();
  for (const char* language : {"en", "cn"}) {
    SCOPED_TRACE(language);
    rm.SelectLanguage(language);
    CMsgLinkSelWnd w;
    w.SetProfile(&profile);
    ASSERT_TRUE(w.Open({}));
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    pm.UpdateLayout();
    for (const char* name : {"check_box_left", "check_box_right"}) {
      auto* option = pm.FindControlAs<kit::COptionUI>(name);
      ASSERT_NE(option, nullptr) << name;
      const kit::Rect padding = option->GetTextPadding();
      const int room = option->GetPos().Width() - padding.left - padding.right;
      const kit::Size text = pm.GetTextMeasurer().MeasureText(option->GetDisplayText(),
                                                              pm.GetFont(option->GetFont()), 0, 0);
      EXPECT_LE(text.cx, room) << name << ": " << option->GetDisplayText();
    }
    ClickControl(w, "cancel_btn");
    EXPECT_EQ(w.ShowModal(), 0u);
  }
  rm.SelectLanguage("en");
}

}  // namespace
}  // namespace velmox::ui
