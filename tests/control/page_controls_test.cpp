// Main-page controls around the channel panels: the ACC level (slider,
// arrow steps and typed values, with the frames the unit receives), the delay
// slider that shows only while its channel's delay field has the focus, the
// two channel pages and the panel count of the one model that offers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/control/edit_fixture.h"
#include "tests/device/device_log_capture.h"
#include "tests/device/recording_commands.h"

namespace velmox::control::testing {
namespace {

using device::testing::RecordingCommands;
using Frames = std::vector<std::string>;

// ---- ACC level --------------------------------------------------------------------

enum class AccAction { kSlider, kUp, kDown, kEdit };

// One ACC action with the state before it and everything expected after it: stored level, text,
// frames, focus and log line. A stored level of 99 after the action means that the handler refused
// to change it.
struct AccCase {
  const char* name;
  AccAction action;
  int position;       // slider position before the action
  bool dragging;      // thumb held
  const char* typed;  // edit text before the action
  bool no_off;        // mNO_OFF_FOR_ACC
  bool has_slider;
  int acc;             // stored level after
  const char* text;    // edit_acc after
  Frames frames;       // what the unit receives
  bool focused;        // edit_acc focused with its text selected
  const char* logged;  // a line of the device log
};

// Runs the ACC handlers against a device that builds real frames, so the tests check the bytes for
// the unit and not just which call was made. The device log is captured at the same time.
class AccTest : public EditTest, public ::testing::WithParamInterface<AccCase> {
 protected:
  // Also restores the log when a test ends before its own Restore call, so the capture cannot
  // reach into the next test. In the normal course Restore therefore runs twice.
  void TearDown() override {
    log.Restore();
    EditTest::TearDown();
  }
  RecordingCommands link;
  // Built from link, so it has to be declared after it: members are constructed in the order of
  // their declaration.
  ProtocolEditDevice framed{link};
  device::testing::DeviceLogCapture log;
};

// Slider, arrows and edit share the same ending: store the level, send it, show it. What differs
// is the refusal. Without a slider the slider and arrow handlers do nothing at all, while a typed
// value still works. A step up at 15 sends nothing, a typed 99 is held at 15, and a text without a
// number keeps the stored level and shows it again.
TEST_P(AccTest, handler_stores_sends_and_shows_the_level) {
  const AccCase& c = GetParam();
  // With this option on, the lowest level is shown as "-5" and not as "OFF". Typing "OFF" is still
  // understood as -5 in that case.
  UseModel([&](model::ModelConfig& m) { m.mNO_OFF_FOR_ACC = c.no_off; });
  NewManager();
  // Binds the manager again, this time to the framing device. This has to follow NewManager, which
  // creates the manager being bound.
  manager->BindChannelEditing(&controls, &chart, &framed, &timers);
  // The range runs from -5 to 15, and the action starts from the given position. For the slider
  // action this position is already the new level; for an arrow it is the level to step from.
  if (c.has_slider) controls.AddSlider("slider_acc", -5, 15, c.position);
  controls.Add("edit_acc").text = c.typed;
  // Marks the thumb as held. While it is held the handler must leave the focus alone, or the edit
  // would take it in the middle of the drag.
  if (c.has_slider) controls["slider_acc"].slider.captured = c.dragging;
  // 99 lies outside the range of -5 to 15, so no accepted action can produce it. It shows clearly
  // whether a handler stored something: a step past the top leaves 99, although the slider stands
  // at 15.
  profile().acc = 99;
  // Installed only now, so the log holds lines of the action and none from the setup above.
  log.Install();
  // Calls exactly one handler. Both arrows go through SetAccUp, which takes the direction as its
  // argument, and so the log names SetAccUp for steps down as well.
  switch (c.action) {
    case AccAction::kSlider:
      manager->SetAccSlider();
      break;
    case AccAction::kUp:
      manager->SetAccUp(true);
      break;
    case AccAction::kDown:
      manager->SetAccUp(false);
      break;
    case AccAction::kEdit:
      manager->SetAccEdit();
      break;
  }
  // The capture ends before the comparisons. The lines collected so far can still be searched
  // below.
  log.Restore();
  // The last byte of a frame is the level as a signed byte in hexadecimal: 12 is sent as 0C, and
  // -5 as FB, since 256 - 5 = 251. Refused actions expect an empty list, so a frame sent by
  // mistake fails as well.
  EXPECT_EQ(link.Frames(), c.frames);
  EXPECT_EQ(profile().acc, c.acc);
  EXPECT_EQ(controls["edit_acc"].text, c.text);
  EXPECT_EQ(controls["edit_acc"].focused, c.focused);
  // Compared only when something was sent. After a refused action the stored level is still 99,
  // which the slider cannot show, so the comparison would fail without a reason.
  if (c.has_slider && !c.frames.empty()) {
    EXPECT_EQ(controls["slider_acc"].slider.value, c.acc) << "the slider shows the level sent";
  }
  // Cases that name no log line skip this check; their stored level, text and frames are still
  // compared.
  if (*c.logged) {
    EXPECT_TRUE(log.Logged(c.logged)) << c.logged;
  }
}

// The slider runs from -5 (shown as "OFF") to 15; one step is 1.
INSTANTIATE_TEST_SUITE_P(Acc, AccTest,
                         ::testing::Values(AccCase{"slider",
                                                   AccAction::kSlider,
                                                   7,
                                                   false,
                                                   "",
                                                   false,
                                                   true,
                                                   7,
                                                   "7",
                                                   {"Q 3/146/BB: 07"},
                                                   true,
                                                   "SetAccSlider 7\n"},
                                           AccCase{"drag_keeps_focus_away",
                                                   AccAction::kSlider,
                                                   3,
                                                   true,
                                                   "",
                                                   false,
                                                   true,
                                                   3,
                                                   "3",
                                                   {"Q 3/146/BB: 03"},
                                                   false,
                                                   "SetAccRelatedAfterDecidedValue 3\n"},
                                           AccCase{"slider_minimum_is_off",
                                                   AccAction::kSlider,
                                                   -5,
                                                   false,
                                                   "",
                                                   false,
                                                   true,
                                                   -5,
                                                   "OFF",
                                                   {"Q 3/146/BB: FB"},
                                                   true,
                                                   "SetAccSlider -5\n"},
                                           AccCase{"minimum_shown_as_number",
                                                   AccAction::kSlider,
                                                   -5,
                                                   false,
                                                   "",
                                                   true,
                                                   true,
                                                   -5,
                                                   "-5",
                                                   {"Q 3/146/BB: FB"},
                                                   true,
                                                   ""},
                                           AccCase{"step_up",
                                                   AccAction::kUp,
                                                   7,
                                                   false,
                                                   "",
                                                   false,
                                                   true,
                                                   8,
                                                   "8",
                                                   {"Q 3/146/BB: 08"},
                                                   true,
                                                   "SetAccUp 1 \n"},
                                           AccCase{"step_down_to_off",
                                                   AccAction::kDown,
                                                   -4,
                                                   false,
                                                   "",
                                                   false,
                                                   true,
                                                   -5,
                                                   "OFF",
                                                   {"Q 3/146/BB: FB"},
                                                   true,
                                                   "SetAccUp 0 \n"},
                                           AccCase{"step_past_the_top",
                                                   AccAction::kUp,
                                                   15,
                                                   false,
                                                   "15",
                                                   false,
                                                   true,
                                                   99,
                                                   "15",
                                                   {},
                                                   false,
                                                   "SetAccUp 1 \n"},
                                           AccCase{"typed",
                                                   AccAction::kEdit,
                                                   0,
                                                   false,
                                                   "12",
                                                   false,
                                                   true,
                                                   12,
                                                   "12",
                                                   {"Q 3/146/BB: 0C"},
                                                   true,
                                                   "SetAccEdit 12\n"},
                                           AccCase{"typed_off",
                                                   AccAction::kEdit,
                                                   4,
                                                   false,
                                                   "OFF",
                                                   false,
                                                   true,
                                                   -5,
                                                   "OFF",
                                                   {"Q 3/146/BB: FB"},
                                                   true,
                                                   "SetAccEdit OFF\n"},
                                           AccCase{"typed_off_without_off_text",
                                                   AccAction::kEdit,
                                                   4,
                                                   false,
                                                   "OFF",
                                                   true,
                                                   true,
                                                   -5,
                                                   "-5",
                                                   {"Q 3/146/BB: FB"},
                                                   true,
                                                   ""},
                                           AccCase{"typed_above_the_range",
                                                   AccAction::kEdit,
                                                   0,
                                                   false,
                                                   "99",
                                                   false,
                                                   true,
                                                   15,
                                                   "15",
                                                   {"Q 3/146/BB: 0F"},
                                                   true,
                                                   ""},
                                           // No value: refused, the level held shown.
                                           AccCase{"typed_no_number",
                                                   AccAction::kEdit,
                                                   6,
                                                   false,
                                                   "abc",
                                                   false,
                                                   true,
                                                   99,
                                                   "99",
                                                   {},
                                                   true,
                                                   "SetAccEdit: no value, kept 99\n"},
                                           AccCase{"typed_without_slider",
                                                   AccAction::kEdit,
                                                   0,
                                                   false,
                                                   "3",
                                                   false,
                                                   false,
                                                   3,
                                                   "3",
                                                   {"Q 3/146/BB: 03"},
                                                   true,
                                                   "SetAccEdit 3\n"},
                                           AccCase{"slider_missing",
                                                   AccAction::kSlider,
                                                   0,
                                                   false,
                                                   "x",
                                                   false,
                                                   false,
                                                   99,
                                                   "x",
                                                   {},
                                                   false,
                                                   ""},
                                           AccCase{"step_without_slider",
                                                   AccAction::kUp,
                                                   0,
                                                   false,
                                                   "x",
                                                   false,
                                                   false,
                                                   99,
                                                   "x",
                                                   {},
                                                   false,
                                                   ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- delay slider visibility ------------------------------------------------------

class DelaySliderTest : public EditTest {
 protected:
  // Builds the page in its starting state for a model with or without the input mixer and with
  // horizontal or vertical sliders. The two options change which controls the focus may show or
  // hide.
  void Start(bool input_mixer = false, bool vertical = false) {
    UseModel([&](model::ModelConfig& m) {
      m.mENABLE_INPUT_MIXER = input_mixer;
      m.mENABLE_VERTICAL_SLIDER = vertical;
    });
    AddPage();
    // As the skin starts: the sliders and the spare labels hidden.
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      // Slider, container and both labels start hidden, so whatever is visible later was shown by
      // the manager. The edit field is left as it is, because its visibility plays no part here.
      controls.AddSlider("slider_ch_delay_" + n, 0, 15000).visible = false;
      controls.Add("container_ch_delay_" + n).visible = false;
      controls.Add("control_empty_" + n).visible = false;
      controls.Add("input_456_" + n).visible = false;
      controls.Add("edit_ch_delay_" + n);
    }
    // The manager is created last, when all the controls it works with exist.
    NewManager();
  }
  // Per channel: "S" slider and container shown, "E" control_empty shown,
  // "I" input_456 shown, joined in channel order ("S|EI|EI...").
  std::string Shown() {
    // Builds one text for the whole page, so a single comparison covers all the channels, also
    // those a call should have left alone.
    std::string out;
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      const bool slider = controls["slider_ch_delay_" + n].visible;
      // The slider and its container must show and hide together, so one letter can stand for
      // both. This expectation does not stop the test, as a fatal one cannot be used in a function
      // that returns a value.
      EXPECT_EQ(slider, controls["container_ch_delay_" + n].visible) << "channel " << i;
      // The bar goes before each channel but the first, so the text always has eight fields, and a
      // channel with nothing visible gives an empty one.
      out += std::string(i ? "|" : "") + (slider ? "S" : "") +
             (controls["control_empty_" + n].visible ? "E" : "") +
             (controls["input_456_" + n].visible ? "I" : "");
    }
    return out;
  }
};

// The slider takes the place of its channel's two labels: the focused channel reads "S" and the
// others "EI". Moving the focus from channel 2 to channel 5 needs no hide call in between, since
// showing one slider puts the other channels back.
TEST_F(DelaySliderTest, focus_shows_one_channel_slider_at_a_time) {
  Start();
  manager->ShowChDelaySlider(2);
  EXPECT_EQ(Shown(), "EI|EI|S|EI|EI|EI|EI|EI");
  manager->ShowChDelaySlider(5);
  EXPECT_EQ(Shown(), "EI|EI|EI|EI|EI|S|EI|EI");
  // Hiding brings the labels back for each channel, including channel 5, which had the slider
  // until now.
  manager->HideChDelaySliders();
  EXPECT_EQ(Shown(), "EI|EI|EI|EI|EI|EI|EI|EI");
  // 8 is one past the last channel, 7. The call must not fail on it and has the same result as
  // hiding.
  manager->ShowChDelaySlider(8);
  EXPECT_EQ(Shown(), "EI|EI|EI|EI|EI|EI|EI|EI") << "no such channel: all hidden";
  // Showing and hiding concerns the page alone, so the unit receives nothing.
  EXPECT_TRUE(device.lines.empty());
}

// With the mixer on, input_456 never comes into view, neither next to a shown slider nor after
// hiding. Only control_empty gives way to the slider, so channel 0 reads "S" and the rest "E".
TEST_F(DelaySliderTest, input_mixer_keeps_the_input_labels_hidden) {
  Start(true);
  manager->ShowChDelaySlider(0);
  EXPECT_EQ(Shown(), "S|E|E|E|E|E|E|E");
  manager->HideChDelaySliders();
  EXPECT_EQ(Shown(), "E|E|E|E|E|E|E|E");
}

// Vertical sliders are a fixed part of the panel and do not depend on the focus. Both calls must
// leave the page alone.
TEST_F(DelaySliderTest, vertical_sliders_stay_as_they_are) {
  Start(false, true);
  for (int i = 0; i < 8; ++i) {
    // Start hides the sliders, so they are made visible by hand here. The labels stay hidden,
    // which is why the expected text has no "E" or "I": even the labels must not be touched.
    controls["slider_ch_delay_" + std::to_string(i)].visible = true;
    controls["container_ch_delay_" + std::to_string(i)].visible = true;
  }
  manager->ShowChDelaySlider(3);
  manager->HideChDelaySliders();
  EXPECT_EQ(Shown(), "S|S|S|S|S|S|S|S");
}

// ---- channel pages and panel count ------------------------------------------------

TEST_F(EditTest, channel_page_selects_its_button_and_shows_its_highlights) {
  // Each page has one button and two highlights, and all six exist, so the test sees the page that
  // is left as well as the one that is opened.
  for (const char* name : {"ch_select_0", "ch_select_1", "ch_setting_hl_0", "ch_setting_hl_1",
                           "ch_show_hl_0", "ch_show_hl_1"})
    controls.Add(name);
  NewManager();
  // Goes to page 1, back to 0 and to page 1 again. Each page is thus opened after the other one
  // was showing, and a highlight that is not cleared on leaving shows up in the next round.
  for (int page : {1, 0, 1}) {
    manager->ShowChannelSelectPage(page);
    for (int p = 0; p < 2; ++p) {
      const std::string n = std::to_string(p);
      EXPECT_EQ(controls["ch_select_" + n].selected, p == page) << page;
      EXPECT_EQ(controls["ch_setting_hl_" + n].visible, p == page) << page;
      EXPECT_EQ(controls["ch_show_hl_" + n].visible, p == page) << page;
    }
  }
  // The button is only marked as selected. Raising its click from here could call the page handler
  // again.
  EXPECT_TRUE(controls.activated.empty()) << "selecting a page button raises no click";
}

// Fixture for choosing how many channel panels show. It adds all the controls that belong to a
// panel for the eight channels, so a control that fails to follow its panel can be found.
class PanelCountTest : public EditTest {
 protected:
  // The model number decides whether the choice has any effect: in these tests 47 follows it and
  // 12 ignores it. The other two options change which of a shown panel's parts are visible.
  void Start(int model_id, bool vertical = false, bool input_mixer = false) {
    UseModel([&](model::ModelConfig& m) {
      m.mSwModelID = model_id;
      m.mENABLE_VERTICAL_SLIDER = vertical;
      m.mENABLE_INPUT_MIXER = input_mixer;
    });
    AddPage();
    controls.Add("btn_channel_select");
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      for (const char* name : {"ch_show_", "ch_output_btn_", "ch_volume_bg_", "delay_lable_",
                               "container_ch_delay_", "input_123_", "input_456_"})
        controls.Add(name + n);
      controls.AddSlider("slider_ch_delay_" + n, 0, 15000);
      // Option names count inputs from 1 to 6 and channels from 0, as in option_ch_in1_0 for the
      // first input of the first channel.
      for (int k = 1; k <= 6; ++k) controls.Add("option_ch_in" + std::to_string(k) + "_" + n);
    }
    NewManager();
    // Starts from a source that shows all six input options, so the options do not hide for lack
    // of inputs unless a test picks another source.
    profile().source = model::kSourceHi;
  }
  // The channels whose panel shows, as digits ("0123").
  std::string ShownPanels() {
    // Takes ch_enable as the measure for each channel and requires eight more controls to agree
    // with it. A panel that is only half hidden fails here with the name of the control, even if
    // the returned digits are right.
    std::string out;
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      const bool shown = controls["ch_enable_" + n].visible;
      for (const char* name : {"ch_show_", "ch_output_btn_", "slider_ch_volume_", "ch_volume_bg_",
                               "edit_ch_volume_", "ch_mute_", "ch_phase_", "delay_lable_"})
        EXPECT_EQ(controls[name + n].visible, shown) << name << n;
      // Adds the channel number as a digit, which is enough because the channels run from 0 to 7.
      if (shown) out += n;
    }
    return out;
  }
};

// Walks through the items in one run, so panels must appear as well as disappear: after eight
// panels the last case returns to item 2 and must hide channels 4 to 7 again.
TEST_F(PanelCountTest, each_item_gives_its_panel_count) {
  Start(47);
  struct Case {
    int item;
    int panels;
    const char* shown;
  };
  // The item number is not the panel count. Items 1 and 3 both give two panels, item 4 gives
  // three, and items 5 and 6 both give all eight.
  const Case cases[] = {{0, 1, "0"},   {1, 2, "01"},       {2, 4, "0123"},     {3, 2, "01"},
                        {4, 3, "012"}, {5, 8, "01234567"}, {6, 8, "01234567"}, {2, 4, "0123"}};
  for (const Case& c : cases) {
    // Sets the selection as the user would, then calls the handler, which reads the item from the
    // control.
    controls["btn_channel_select"].combo = c.item;
    manager->OnChannelSelectCombo();
    EXPECT_EQ(profile().shownChannelPanels, c.panels) << "item " << c.item;
    EXPECT_EQ(ShownPanels(), c.shown) << "item " << c.item;
    // Delay sliders stay hidden on shown panels too. Showing a panel must not bring back what only
    // the focus of the delay field may show.
    for (int i = 0; i < 8; ++i)
      EXPECT_FALSE(controls["slider_ch_delay_" + std::to_string(i)].visible)
          << "delay sliders show only with the focus";
  }
  // The panel count is a matter of display and is kept in the profile; nothing goes to the unit.
  EXPECT_TRUE(device.lines.empty());
}

// Opening panels must also refresh their routing options for the current source: how many there
// are, and which of them are selected in the stored mask.
TEST_F(PanelCountTest, routing_options_follow_the_current_source) {
  Start(47);
  // A source with fewer inputs than the six options.
  int source = 0;
  // Looks for a source with two to five inputs. At least two make the first and the last input
  // different options, and at most five leave one option beyond the last. The bound is tested
  // first, so no source past the end is asked for its count.
  while (source < model::kSourceCount &&
         (profile().GetSourceInputCount(source) < 2 || profile().GetSourceInputCount(source) > 5))
    ++source;
  // Stops the test when no source fits, since the index would be out of range for the arrays
  // below.
  ASSERT_LT(source, model::kSourceCount);
  profile().source = source;
  const int inputs = profile().GetSourceInputCount(source);
  // Sets the first input, the last one and one bit beyond it. With four inputs this is 1 + 8 + 16
  // = 25: options 1 and 4 must be selected, while the bit for input 5 must select nothing.
  profile().inputs[source][1] = 0x1 | (1u << (inputs - 1)) | (1u << inputs);
  // Item 1 shows two panels, so channel 1, whose mask was set, is among them.
  controls["btn_channel_select"].combo = 1;
  manager->OnChannelSelectCombo();
  for (int k = 1; k <= 6; ++k) {
    // Option k belongs to bit k - 1 of the mask. Options beyond the source's inputs must be
    // hidden, disabled and unselected all at once.
    const FakeControls::Control& option = controls["option_ch_in" + std::to_string(k) + "_1"];
    EXPECT_EQ(option.visible, k <= inputs) << "input " << k;
    EXPECT_EQ(option.enabled, k <= inputs) << "input " << k;
    EXPECT_EQ(option.selected, k == 1 || k == inputs) << "input " << k;
  }
  EXPECT_TRUE(controls["input_456_1"].visible) << "the group labels stay without the mixer";
}

// Combines both model options. Item 4 gives three panels, and the vertical delay sliders of
// channels 0 to 2 show with them without any focus, while those of the hidden panels go away.
TEST_F(PanelCountTest, vertical_sliders_follow_the_panel_and_the_mixer_hides_input_labels) {
  Start(47, true, true);
  controls["btn_channel_select"].combo = 4;
  manager->OnChannelSelectCombo();
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(controls["slider_ch_delay_" + n].visible, i < 3) << i;
    EXPECT_EQ(controls["container_ch_delay_" + n].visible, i < 3) << i;
    // The mixer hides both input labels on all eight channels, so the three shown panels are no
    // exception.
    EXPECT_FALSE(controls["input_123_" + n].visible) << i;
    EXPECT_FALSE(controls["input_456_" + n].visible) << i;
  }
}

// Item 0 would leave a single panel on the model with the choice. Here all eight must stay.
TEST_F(PanelCountTest, other_models_ignore_the_choice) {
  Start(12);
  // No item gives a count of 0, the smallest being 1, so finding 0 afterwards proves that the
  // handler did not write to the profile.
  profile().shownChannelPanels = 0;
  controls["btn_channel_select"].combo = 0;
  manager->OnChannelSelectCombo();
  EXPECT_EQ(profile().shownChannelPanels, 0);
  EXPECT_EQ(ShownPanels(), "01234567");
}

}  // namespace
}  // namespace velmox::control::testing
