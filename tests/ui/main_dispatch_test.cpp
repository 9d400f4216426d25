// Which handler a main-page notification reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/channel_editing_handlers.h"
#include "ui/main_dispatch_table.h"
#include "ui/main_window_handlers.h"

namespace velmox::ui {
namespace {

using E = ChannelEditingHandlers;
using W = MainWindowHandlers;
using Handlers = std::vector<MainPageHandler>;

// Runs the dispatch lookup with defaults that suit most cases: the compiled-in model, channel 1
// and band 0. Channel 1 keeps the channel-zero band lock out of play, so only the lock test passes
// its own channel and band.
Handlers Match(std::string_view type, std::string_view name,
               const model::ModelConfig& model = model::CompiledInModel(), int channel = 1,
               int index = 0) {
  // The braces give the channel first and the band index second. Both are ints, so swapping them
  // would still compile.
  return MatchMainPageHandlers(type, name, model, {channel, index});
}

// Compares whole handler lists, so a missing handler, an extra one or a changed order fails the
// row.
TEST(MainDispatch, PrecedenceOfExactNamesPrefixesAndTypes) {
  // An empty `expected` means the notification must reach no handler; two entries must come back
  // in the listed order.
  struct Case {
    const char* type;
    const char* name;
    Handlers expected;
  };
  // A name matches either exactly or as a prefix ending in an underscore: `ch_mute` and
  // `ch_mute_3` reach the mute handler, while `ch_muted` fits neither form. The type counts as
  // much as the name: `btn_devices` edits the name on `dbclick` but sets the device on
  // `itemselect`.
  const Case cases[] = {
      {"selectchanged", "ch_mute", {&E::OnChMuteOption}},
      {"selectchanged", "ch_mute_3", {&E::OnChMuteOption}},
      {"selectchanged", "ch_muted", {}},
      {"valuechanged", "slider_ch_volume", {&E::SetChVolumeSlider}},
      {"movevaluechanged", "slider_ch_volume_2", {&E::SetChVolumeSlider}},
      // The skin has one band-type combo, for the chart's selected band.
      {"itemselect", "comb_eq_type_4", {}},
      {"itemselect", "comb_eq_type", {&E::SetChEqType}},
      {"click", "ch_output_btn_5", {&W::ShowFreqSettingMenu}},
      {"click", "btn_2ohm_spk_1_12", {&E::OnSpkOhmButton}},
      {"click", "ch_enable_7", {&W::SetCurChannelChange}},
      {"click", "btn_advance", {&W::ShowAdvanceMenu}},
      {"click", "unknown_button", {}},
      // A name of another type's row does nothing.
      {"click", "ch_mute_3", {}},
      {"return", "eq_gain_4", {&E::SetChEqEdit}},
      {"return", "edit_device_name", {&W::CommitDeviceName}},
      {"killfocus", "edit_device_name", {&W::CommitDeviceName}},
      {"dbclick", "btn_devices", {&W::EditDeviceName}},
      {"itemselect", "btn_devices", {&W::SetDevice}},
      {"equalizer_hp_release", "equalizer", {&E::EqualizerCallback}},
      {"equalizer_eq", "other_chart", {}},
      // Focus: the delay sliders' visibility first, then the field's own step.
      {"setfocus", "edit_ch_delay_3", {&E::ShowChDelaySlider, &E::SelectChFocus}},
      {"setfocus", "slider_ch_delay_0", {&E::ShowChDelaySlider, &E::SelectChFocus}},
      {"setfocus", "edit_ch_volume_2", {&E::HideChDelaySliders, &E::SelectChFocus}},
      {"setfocus", "slider_ch_volume_6", {&E::HideChDelaySliders, &E::SelectChFocus}},
      {"setfocus", "spk_delay_4", {&E::HideChDelaySliders, &E::OnSpeakerDelayFocus}},
      {"setfocus", "eq_gain_2", {&E::HideChDelaySliders, &E::UpdateEqualizer}},
      {"setfocus", "edit_ch_volume", {&E::HideChDelaySliders}},
      {"setfocus", "btn_bypass", {&E::HideChDelaySliders}},
      {"click", "ch_select_1", {&E::ShowChannelSelectPage}},
      {"valuechangeddown", "edit_acc", {&E::SetAccUp}},
      {"killfocus", "edit_acc", {&E::SetAccEdit}},
  };
  for (const Case& c : cases) {
    // The streamed type and name identify the failing row, since every row fails on this same
    // line.
    EXPECT_EQ(Match(c.type, c.name), c.expected) << c.type << " " << c.name;
  }
}

TEST(MainDispatch, SwitchesStopTheChainExceptForTheLinkButtons) {
  // All three switches are set explicitly, so the results don't depend on their compiled-in
  // values.
  model::ModelConfig off = model::CompiledInModel();
  off.mENABLE_AUTO_CALIBRATION = false;
  off.mHAS_LINK_SEL_CH_BUTTON = false;
  off.mENABLE_MIXER_BUTTON = false;
  // Copied after the switches are cleared, so `on` and `off` differ in these three fields alone.
  model::ModelConfig on = off;
  on.mENABLE_AUTO_CALIBRATION = true;
  on.mHAS_LINK_SEL_CH_BUTTON = true;
  on.mENABLE_MIXER_BUTTON = true;
  // The type is spelled out because a bare `{}` gives the comparison template nothing to deduce
  // from.
  EXPECT_EQ(Match("click", "btn_irc", off), Handlers{});
  EXPECT_EQ(Match("click", "btn_irc", on), Handlers{&W::ShowAutoCalDialog});
  // The link option's switch is tested first: with it off the name falls
  // through to the rows after it (none match here).
  EXPECT_EQ(Match("selectchanged", "ch_synchronize_3", off), Handlers{});
  EXPECT_EQ(Match("selectchanged", "ch_synchronize_3", on), Handlers{&W::ShowLinkGroupMenu});
  EXPECT_EQ(Match("selectchanged", "delay_link_2", on), Handlers{&W::ShowDelayLinkGroupMenu});
  // The mixer button is tested for every click, besides the main chain.
  EXPECT_EQ(Match("click", "advance_item_mixer", on), Handlers{&W::ShowMixer});
  EXPECT_EQ(Match("click", "advance_item_mixer", off), Handlers{});
  // Speaker delay commits on focus loss only on the S models; elsewhere the
  // focus leaving shows the delay held again.
  model::ModelConfig s_model = off;
  // Only the model id differs from `off`, so it alone accounts for the different handler on the
  // same focus loss.
  s_model.mSwModelID = 14;
  EXPECT_EQ(Match("killfocus", "spk_delay_3", off), Handlers{&E::ShowSpeakerDelay});
  EXPECT_EQ(Match("killfocus", "spk_delay_3", s_model), Handlers{&E::SetSpeakerDelayEdit});
  // Enter commits on a model that isn't an S model too; the model id decides only what focus loss
  // does.
  EXPECT_EQ(Match("return", "spk_delay_3", off), Handlers{&E::SetSpeakerDelayEdit});
}

// A band is inert only when the switch is on, the channel is 0 and the band is 0 to 3.
TEST(MainDispatch, FixedBandsOfChannelZeroAreInert) {
  model::ModelConfig locked = model::CompiledInModel();
  locked.mEQ_4BANDS_NOT_AJUST = true;
  struct Case {
    int channel;
    int band;
    bool lock;
    bool acts;
  };
  // The first two rows are the ends of the locked range. Each later row breaks one condition: band
  // 4, channel 1, then the switch off.
  const Case cases[] = {{0, 0, true, false},
                        {0, 3, true, false},
                        {0, 4, true, true},
                        {1, 0, true, true},
                        {0, 0, false, true}};
  for (const Case& c : cases) {
    // A fresh copy per row keeps one row's lock setting from reaching the next.
    model::ModelConfig m = locked;
    m.mEQ_4BANDS_NOT_AJUST = c.lock;
    // The suffix 2 in these names doesn't decide the lock: with band 4 passed as the index,
    // `eq_slider_2` must act although 2 lies in the locked range.
    for (auto [type, name] :
         {std::pair{"valuechanged", "eq_slider_2"}, std::pair{"valuechangedup", "eq_gain_2"},
          std::pair{"equalizer_eq", "equalizer"}}) {
      // Checks only whether anything matches, not which handler it is.
      EXPECT_EQ(!Match(type, name, m, c.channel, c.band).empty(), c.acts)
          << type << " channel " << c.channel << " band " << c.band << " lock " << c.lock;
    }
    // Corner frequencies are never locked.
    EXPECT_FALSE(Match("equalizer_hp", "equalizer", m, c.channel, c.band).empty());
  }
}

// Parsing stops at the first non-digit, so `12abc` gives 12. Text without leading digits gives 0,
// the same result as a real index 0.
TEST(MainDispatch, UserDataIsReadAsLeadingDigits) {
  EXPECT_EQ(UserDataIndex("12abc"), 12);
  EXPECT_EQ(UserDataIndex(""), 0);
  EXPECT_EQ(UserDataIndex("abc"), 0);
  EXPECT_EQ(UserDataIndex("7"), 7);
  // Twenty digits don't fit an int. Only the upper bound is fixed here, not the exact result.
  EXPECT_LT(UserDataIndex("99999999999999999999"), 1000000000);
}

}  // namespace
}  // namespace velmox::ui
