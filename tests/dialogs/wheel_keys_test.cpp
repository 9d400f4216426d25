// The wheel and the keys on the Qt backend over the real main window and
// the windows it opens, against the emulated amplifier, with clicks, keys,
// pastes and the wheel as the platform delivers them:
// - a wheel changes the value under the pointer and nothing else: a key
//   pressed after it goes where it would have gone before (the edit that
//   had the keyboard, after typing, an arrow step or Enter), or nowhere
//   when the wheel made that edit stand for another channel's value;
// - a text that is no value ("abc" pasted) is refused on Enter, Tab or a
//   click elsewhere, in every kind of window: nothing is sent, the value
//   held shows again, and a note beside the edit says why in the language
//   in use.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/custom_eq_wnd.h"
#include "emulator/dsp_state.h"
#include "kit/edit.h"
#include "kit/qt/qt_window.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/effect_fixture.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using ui::CMainWnd;

// Driver ticks (5 ms apart at the least) a window takes to show.
constexpr int kPatience = 2000;

// How the typing in the edit ends before the wheel turns.
enum class Before { kTyping, kUp, kDown, kEnter };
const char* const kBeforeNames[] = {"while typing", "after Up", "after Down", "after Enter"};

class WheelKeys : public testing::QtMainWindow {
 protected:
  model::ScopedModelTableForTest model_{{testing::EveryWindowModel()}};

  void TearDown() override {
    QtMainWindow::TearDown();
    kit::CResourceManager::GetInstance().SelectLanguage("en");
  }

  std::vector<std::string> Writes() { return testing::TakeWrites(unit_); }

  static kit::CControlUI& Control(kit::WindowImplBase& w, const std::string& name) {
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    pm.UpdateLayout();
    kit::CControlUI* c = pm.FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    static kit::CControlUI none;
    return c ? *c : none;
  }
  static QPoint CentreOf(const kit::CControlUI& c) {
    const kit::Rect r = c.GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static void Click(kit::WindowImplBase& w, const std::string& name) {
    QTest::mouseClick(NativeOf(w.GetHWND()), Qt::LeftButton, {}, CentreOf(Control(w, name)));
  }
  // `notches` turns of the wheel over control `name` (up when positive).
  static void Wheel(kit::WindowImplBase& w, const std::string& name, int notches) {
    QWindow* window = NativeOf(w.GetHWND());
    const QPoint at = CentreOf(Control(w, name));
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
      QWheelEvent wheel(at, window->mapToGlobal(at), {}, {0, notches < 0 ? -120 : 120},
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(window, &wheel);
    }
  }
  // Keys to whichever window has the keyboard.
  static void Type(const std::string& keys) {
    for (const char k : keys) QTest::keyClick(QGuiApplication::focusWindow(), k);
  }
  static void Key(Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); }
  static void Paste(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_V, Qt::ControlModifier);
  }
  static void End(Before before) {
    if (before == Before::kUp) Key(Qt::Key_Up);
    if (before == Before::kDown) Key(Qt::Key_Down);
    if (before == Before::kEnter) Key(Qt::Key_Return);
  }
  static std::string FocusName(kit::WindowImplBase& w) {
    const kit::CControlUI* focus = w.GetPaintManager().GetFocus();
    return focus ? focus->GetName() : "no control";
  }

  // CH2's level entered below its top (so its strip's wheel can turn it
  // either way), then CH1 made current.
  void LevelBelowTopOnCh2ThenCh1Current(CMainWnd& main) {
    Click(main, "edit_ch_volume_1");
    Type("-10");
    Key(Qt::Key_Return);
    Click(main, "ch_enable_0");
    SettlePastThrottles(main);
  }

  CMainWnd& OpenShown() {
    CMainWnd& main = OpenConnected();
    main.ShowWindow(true, true);
    EXPECT_TRUE(WaitFor([&] {
      QCoreApplication::processEvents();
      return QGuiApplication::focusWindow() != nullptr;
    }));
    SettlePastThrottles(main);
    Writes();
    return main;
  }

  // Runs `work` in the window `open` opens, once control `ready` shows,
  // then closes it.
  void InWindow(CMainWnd& main, const char* window_class,
                kit::UINT (*open)(kit::HWND, control::EqualizerManager&), const char* ready,
                const std::function<void(kit::WindowImplBase&)>& work) {
    bool ran = false;
    int tries = 0;
    ModalDriver driver;
    driver.Then([&] {
      auto* w = ModalDriver::WindowOfClass(window_class);
      if (++tries > kPatience) return true;
      if (!w || !w->GetPaintManager().FindControl(ready) || !NativeOf(w->GetHWND()) ||
          QGuiApplication::focusWindow() != NativeOf(w->GetHWND())) {
        QCoreApplication::processEvents();
        return false;
      }
      ran = true;
      work(*w);
      w->Close(0);
      return true;
    });
    open(main.GetHWND(), main.manager());
    Settle(main);
    EXPECT_TRUE(ran) << window_class << " never took the keyboard";
    Writes();
  }
};

// The issue's own paths on the main page, through each way the typing can
// end before the wheel turns.
TEST_F(WheelKeys, a_key_after_a_wheel_on_the_main_page_goes_where_it_went_before_or_nowhere) {
  CMainWnd& main = OpenShown();
  model::Profile& p = main.manager().profile();
  kit::CPaintManagerUI& pm = main.GetPaintManager();
  const auto enter = [&](const char* edit, const char* value) {
    Click(main, edit);
    Type(value);
    Key(Qt::Key_Return);
    SettlePastThrottles(main);
  };
  for (const Before before : {Before::kTyping, Before::kUp, Before::kDown, Before::kEnter}) {
    SCOPED_TRACE(kBeforeNames[static_cast<int>(before)]);
    enter("edit_main_volume", "30");
    enter("hp_freq", "60");
    {
      // High-pass typed, the wheel over the master volume: the digits after
      // it go to the high-pass.
      SCOPED_TRACE("High-pass, the wheel over the master volume");
      Click(main, "hp_freq");
      Type("70");
      End(before);
      Wheel(main, "slider_main_volume", 1);
      EXPECT_EQ(FocusName(main), "hp_freq") << "the wheel moved the keyboard";
      Type("80");
      Key(Qt::Key_Return);
      SettlePastThrottles(main);
      EXPECT_EQ(pm.FindControl("edit_main_volume")->GetText(), "31")
          << "the master volume took more than its notch";
      // (Typing goes on after the digits typed before the wheel.)
      const int hp = before == Before::kTyping ? 7080 : 80;
      EXPECT_EQ(p.outChannels[0].crossover.GetHpFreq(), hp);
      EXPECT_EQ(pm.FindControl("hp_freq")->GetText(), std::to_string(hp) + "\u2009Hz");
    }
    {
      // The panel's level typed, CH2's strip turned: the level goes to CH1
      // and the keys after it to no channel.
      SCOPED_TRACE("the panel's level, the wheel over CH2's strip");
      enter("edit_ch_volume_1", "-10");
      Click(main, "ch_enable_0");
      enter("edit_ch_volume", "-20");
      ASSERT_EQ(p.currOutChannel, 0);
      Click(main, "edit_ch_volume");
      Type("-3");
      End(before);
      Wheel(main, "slider_ch_volume_1", 2);
      SettlePastThrottles(main);
      ASSERT_EQ(p.currOutChannel, 1) << "the strip's wheel makes CH2 current";
      EXPECT_EQ(FocusName(main), "no control") << "the panel's edit now stands for CH2";
      const float ch1 = p.outChannels[0].gain;
      if (before == Before::kTyping) {
        EXPECT_EQ(ch1, -3.0f) << "what was typed went to CH1";
      }
      const float ch2 = p.outChannels[1].gain;
      EXPECT_GT(ch2, -10.0f) << "the wheel turned CH2";
      Type("5");
      Key(Qt::Key_Return);
      SettlePastThrottles(main);
      EXPECT_EQ(p.outChannels[1].gain, ch2) << "a key after the wheel reached CH2";
      EXPECT_EQ(p.outChannels[0].gain, ch1) << "a key after the wheel reached CH1";
      Click(main, "ch_enable_0");
      SettlePastThrottles(main);
    }
    {
      SCOPED_TRACE("the low-pass, the wheel over CH2's strip");
      enter("lp_freq", "9000");
      Click(main, "lp_freq");
      Type("8000");
      End(before);
      const int ch2_lp = p.outChannels[1].crossover.GetLpFreq();
      Wheel(main, "slider_ch_volume_1", -1);
      SettlePastThrottles(main);
      EXPECT_EQ(FocusName(main), "no control");
      Type("2");
      Key(Qt::Key_Return);
      SettlePastThrottles(main);
      EXPECT_EQ(p.outChannels[1].crossover.GetLpFreq(), ch2_lp)
          << "a key after the wheel reached CH2";
      if (before == Before::kTyping) {
        EXPECT_EQ(p.outChannels[0].crossover.GetLpFreq(), 8000);
      }
      Click(main, "ch_enable_0");
      SettlePastThrottles(main);
    }
  }
}

// A strip's level typed (entered or not), another strip's wheel makes that
// channel current, then the panel's level slider is clicked: the click acts
// on the channel the panel showed when it was pressed, and the typed level
// stays with the channel it was typed for. (The focus leaving the strip's
// edit commits its typing, and that commit no longer makes its channel
// current under the pointer's press.)
TEST_F(WheelKeys, a_click_after_a_wheel_acts_on_the_channel_its_control_showed) {
  CMainWnd& main = OpenShown();
  model::Profile& p = main.manager().profile();
  for (const Before before : {Before::kTyping, Before::kEnter}) {
    SCOPED_TRACE(kBeforeNames[static_cast<int>(before)]);
    LevelBelowTopOnCh2ThenCh1Current(main);
    Click(main, "edit_ch_volume_2");
    Type("-34");
    End(before);
    Wheel(main, "slider_ch_volume_1", -1);
    SettlePastThrottles(main);
    ASSERT_EQ(p.currOutChannel, 1) << "the strip's wheel makes CH2 current";
    const float ch2 = p.outChannels[1].gain;
    Click(main, "slider_ch_volume");
    SettlePastThrottles(main);
    EXPECT_EQ(p.currOutChannel, 1) << "the click on the panel made another channel current";
    EXPECT_EQ(p.outChannels[2].gain, -34.0f) << "the click on the panel's slider reached CH3";
    EXPECT_NE(p.outChannels[1].gain, ch2) << "the click on the panel's slider missed CH2";
    // The unit holds the typed level for CH3 (the link is idle).
    unit_.WithState([&](emulator::AmplifierState& s) {
      EXPECT_NEAR(-emulator::DspStateView(s).Trim(2), -34.0, 1e-4);
    });
  }
}

// The panel's level slider has the keyboard when another strip's wheel
// makes that channel current: the slider now stands for that channel, so it
// gives the keyboard up, and an arrow pressed next steps no channel.
TEST_F(WheelKeys, a_key_after_a_wheel_that_changed_the_channel_steps_no_panel_slider) {
  CMainWnd& main = OpenShown();
  model::Profile& p = main.manager().profile();
  LevelBelowTopOnCh2ThenCh1Current(main);
  // (A click on the slider gives its edit the keyboard; Shift+Tab from the
  // edit gives it to the slider.)
  Click(main, "edit_ch_volume");
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab, Qt::ShiftModifier);
  SettlePastThrottles(main);
  ASSERT_EQ(FocusName(main), "slider_ch_volume");
  const float ch1 = p.outChannels[0].gain;
  Wheel(main, "slider_ch_volume_1", -1);
  SettlePastThrottles(main);
  ASSERT_EQ(p.currOutChannel, 1) << "the strip's wheel makes CH2 current";
  const float ch2 = p.outChannels[1].gain;
  EXPECT_EQ(FocusName(main), "no control") << "the panel's slider now stands for CH2";
  Key(Qt::Key_Up);
  SettlePastThrottles(main);
  EXPECT_EQ(p.outChannels[1].gain, ch2) << "a key after the wheel stepped CH2";
  EXPECT_EQ(p.outChannels[0].gain, ch1) << "a key after the wheel stepped CH1";
}

// A strip's level typed and left for the panel's edit while another
// channel is current: the level waits for its throttle's tick, and that
// tick sends it without making its channel current, so the panel's edit
// keeps the keyboard and what is typed there goes to the channel it shows.
TEST_F(WheelKeys, a_level_sent_at_its_tick_leaves_the_panel_typed_in_its_channel) {
  CMainWnd& main = OpenShown();
  model::Profile& p = main.manager().profile();
  LevelBelowTopOnCh2ThenCh1Current(main);
  // CH3's level entered, then another one typed and left within the
  // throttle's interval of the first: the second waits for the tick.
  Click(main, "edit_ch_volume_2");
  Type("-20");
  Key(Qt::Key_Return);
  Wheel(main, "slider_ch_volume_1", -1);
  ASSERT_EQ(p.currOutChannel, 1) << "the strip's wheel makes CH2 current";
  ASSERT_EQ(FocusName(main), "edit_ch_volume_2");
  Type("-30");
  Click(main, "edit_ch_volume");
  Type("-9");
  SettlePastThrottles(main);
  EXPECT_EQ(p.currOutChannel, 1) << "the level's tick made CH3 current";
  EXPECT_EQ(FocusName(main), "edit_ch_volume") << "the level's tick took the keyboard";
  Key(Qt::Key_Return);
  SettlePastThrottles(main);
  EXPECT_EQ(p.outChannels[2].gain, -30.0f);
  EXPECT_EQ(p.outChannels[1].gain, -9.0f) << "what was typed in the panel missed CH2";
  unit_.WithState([&](emulator::AmplifierState& s) {
    EXPECT_NEAR(-emulator::DspStateView(s).Trim(1), -9.0, 1e-4);
    EXPECT_NEAR(-emulator::DspStateView(s).Trim(2), -30.0, 1e-4);
  });
}

// The windows: the digits after a step and a wheel over another field, or
// over another field's edit, go to the field that had the keyboard.
TEST_F(WheelKeys, a_key_after_a_wheel_in_a_window_goes_to_the_field_that_had_the_keyboard) {
  CMainWnd& main = OpenShown();
  model::Profile& p = main.manager().profile();
  for (const Before before : {Before::kTyping, Before::kUp, Before::kDown, Before::kEnter}) {
    SCOPED_TRACE(kBeforeNames[static_cast<int>(before)]);
    InWindow(main, "KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", [&](kit::WindowImplBase& w) {
      SCOPED_TRACE("karaoke: the microphone typed, the wheel over the music");
      Click(w, "edit_mic_volume");
      Type("5");
      End(before);
      Settle(main);
      const int music = p.ktvMusicVolume;
      Wheel(w, "slider_bgmusic_volume", 1);
      EXPECT_EQ(FocusName(w), "edit_mic_volume") << "the wheel moved the keyboard";
      Type("2");
      Key(Qt::Key_Return);
      Settle(main);
      EXPECT_EQ(p.ktvMusicVolume, music + 1) << "the music took more than its notch";
      EXPECT_EQ(p.ktvMicVolume, before == Before::kTyping ? 52 : 2);
    });
    InWindow(
        main, "CustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_10", [&](kit::WindowImplBase& w) {
          const model::EqBand* bands =
              p.GetChannelEqBands(p.currOutChannel) + CCustomEqWnd::kFirstSlot;
          {
            SCOPED_TRACE("custom EQ: band 11's gain typed, the wheel over band 12's slider");
            Click(w, "eq_gain_10");
            Type("6");
            End(before);
            Settle(main);
            // (Enter takes the keyboard on to band 12's frequency.)
            const std::string keys_went = FocusName(w);
            EXPECT_EQ(keys_went, before == Before::kEnter ? "eq_freq_11" : "eq_gain_10");
            const float twelve = bands[11].gain;
            Wheel(w, "eq_slider_11", 1);
            EXPECT_EQ(FocusName(w), keys_went) << "the wheel moved the keyboard";
            Type("2");
            Key(Qt::Key_Return);
            Settle(main);
            EXPECT_NEAR(bands[11].gain, twelve + 0.1f, 0.001f)
                << "band 12 took more than its notch";
            // ("62" typed on is held at the top, 12 dB.)
            if (before != Before::kEnter) {
              EXPECT_NEAR(bands[10].gain, before == Before::kTyping ? 12.0f : 2.0f, 0.001f);
            }
          }
          {
            SCOPED_TRACE("custom EQ: band 2's gain typed, the wheel over band 4's gain");
            Click(w, "eq_gain_1");
            Type("-1");
            End(before);
            Settle(main);
            const std::string keys_went = FocusName(w);
            const float four = bands[3].gain;
            Wheel(w, "eq_gain_3", 2);
            EXPECT_EQ(FocusName(w), keys_went) << "the wheel moved the keyboard";
            Type("2");
            Key(Qt::Key_Return);
            Settle(main);
            EXPECT_NEAR(bands[3].gain, four + 0.2f, 0.001f) << "band 4 took more than its notches";
            if (before != Before::kEnter) {
              EXPECT_NEAR(bands[1].gain, before == Before::kTyping ? -12.0f : 2.0f, 0.001f);
            }
          }
        });
  }
  // The mixer on the source with a second source's gains.
  p.source = model::kSourceOpt;
  InWindow(main, "MixerWnd", ui::ShowMixerDialog, "csm_vice_gain_edit_1",
           [&](kit::WindowImplBase& w) {
             SCOPED_TRACE("mixer: a cell typed, the wheel over a second-source gain");
             Click(w, "box_edit_0_0");
             Type("5");
             Wheel(w, "csm_vice_gain_edit_1", 1);
             EXPECT_EQ(FocusName(w), "box_edit_0_0") << "the wheel moved the keyboard";
             Type("0");
             Key(Qt::Key_Return);
             Settle(main);
             EXPECT_EQ(w.GetPaintManager().FindControl("box_edit_0_0")->GetText(), "50");
           });
}

// "abc" pasted into a value edit and committed every way, in each kind of
// window and in both languages: refused, told beside the edit, nothing sent.
TEST_F(WheelKeys, a_pasted_text_that_is_no_value_is_refused_and_told_in_every_window) {
  CMainWnd& main = OpenShown();
  struct Case {
    const char* window;  // window class ("" for the main page)
    kit::UINT (*open)(kit::HWND, control::EqualizerManager&);
    const char* edit;
    const char* other;  // clicked to leave the edit
  };
  const Case cases[] = {
      {"", nullptr, "edit_ch_volume", "edit_main_volume"},
      {"", nullptr, "edit_main_volume", "hp_freq"},
      {"", nullptr, "hp_freq", "edit_main_volume"},
      {"", nullptr, "eq_gain_0", "edit_main_volume"},
      {"KtvWnd", ui::ShowKtvDialog, "edit_mic_volume", "edit_bass"},
      {"CustomEqWnd", ui::ShowCustomEqDialog, "eq_gain_0", "eq_gain_1"},
      {"MixerWnd", ui::ShowMixerDialog, "box_edit_0_0", "box_edit_1_0"},
  };
  enum class Commit { kEnter, kTab, kClickAway };
  const char* const commit_names[] = {"Enter", "Tab", "a click elsewhere"};
  for (const char* language : {"en", "cn_zh"}) {
    ASSERT_TRUE(kit::CResourceManager::GetInstance().SelectLanguage(language));
    const std::string told =
        kit::CResourceManager::GetInstance().GetText("${edit_refused_no_value}");
    ASSERT_FALSE(told.empty() || told == "${edit_refused_no_value}") << language;
    for (const Case& c : cases) {
      const auto check = [&](kit::WindowImplBase& w) {
        auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
        ASSERT_NE(edit, nullptr) << c.edit;
        for (const Commit commit : {Commit::kEnter, Commit::kTab, Commit::kClickAway}) {
          SCOPED_TRACE(std::string(language) + ", " + (*c.window ? c.window : "main page") + " " +
                       c.edit + ", " + commit_names[static_cast<int>(commit)]);
          Settle(main);
          Writes();
          // (Into the edit from another: the click that brings the focus
          // selects the value, so the paste replaces it.)
          Click(w, c.other);
          Click(w, c.edit);
          const std::string held = edit->GetText();
          Paste("abc");
          ASSERT_EQ(edit->GetText(), "abc") << "the paste reached the edit";
          if (commit == Commit::kEnter) Key(Qt::Key_Return);
          if (commit == Commit::kTab) Key(Qt::Key_Tab);
          if (commit == Commit::kClickAway) Click(w, c.other);
          SettlePastThrottles(main);
          EXPECT_EQ(Writes(), std::vector<std::string>{}) << "a text that is no value was sent";
          EXPECT_EQ(edit->GetText(), held) << "the value held shows again";
          const kit::PassingNote& note = w.GetPaintManager().GetPassingNote();
          EXPECT_TRUE(note.IsShown()) << "the refusal was silent";
          EXPECT_EQ(note.beside(), edit);
          EXPECT_EQ(note.text(), told);
          if (commit == Commit::kEnter) {
            EXPECT_EQ(FocusName(w), c.edit) << "Enter keeps the edit";
          }
        }
      };
      if (*c.window) {
        main.manager().profile().source = model::kSourceOpt;
        InWindow(main, c.window, c.open, c.edit, check);
      } else {
        check(main);
      }
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
