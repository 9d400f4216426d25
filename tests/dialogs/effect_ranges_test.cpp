// The ranges of the effect windows' values and how their values read: the
// sliders span what an installer works in, the edits show every stored
// value as it is and accept what the unit's commands carry, and every value
// is written the one way model/unit_text.h writes it. Each window is worked
// through the kit's real events (a click into an edit, typed characters,
// Enter, a drag of the thumb) and checked on the frames the emulated unit
// received.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/effect_windows.h"
#include "effect_fixture.h"
#include "kit/text_util.h"

namespace velmox::dialogs::testing {
namespace {

using ui::ShowCompressorDialog;
using ui::ShowCompressorsOnDialog;
using ui::ShowKtvDialog;
using ui::ShowNoiseGateDialog;
using ui::ShowPowerOffDelayDialog;
using ui::ShowPowerOnDelayDialog;

// A click into the edit, its text cleared with Backspace, `text` typed as
// characters and, with `enter`, Enter. Clearing first types the same text
// whether or not the focus arriving selected the edit's text.
void TypeInto(User& u, const std::string& edit, std::string_view text, bool enter = true) {
  EffectWindow& w = u.window();
  kit::testing::Click(w, kit::testing::Centre(u.Get(edit)));
  ASSERT_EQ(u.Focused(), edit);
  const std::size_t shown = kit::Utf8Length(u.Text(edit));
  for (std::size_t i = 0; i <= shown; ++i) u.Key(kit::VK_BACK);
  ASSERT_EQ(u.Text(edit), "");
  for (char16_t c : kit::Utf8ToUtf16(text)) w.SendMessage(kit::WM_CHAR, c, 0);
  if (enter) u.Key(kit::VK_RETURN);
}

// The thumb pressed, dragged past one end of the track and released there.
void DragThumbToEnd(User& u, const std::string& slider, bool right) {
  auto& s = u.Get<kit::CSliderUI>(slider);
  kit::testing::Centre(s);  // lays the window out
  const kit::Rect thumb = s.GetThumbRect();
  const kit::Point from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  const kit::Point to{right ? s.GetPos().right - 1 : s.GetPos().left, from.y};
  kit::testing::Move(u.window(), from);
  kit::testing::Press(u.window(), from);
  kit::testing::Move(u.window(), to);
  kit::testing::Release(u.window(), to);
}

class EffectRanges : public EffectTest {};

// Each compressor slider spans the range an installer works in, so the
// values a tuner uses are spread over the track (a 30 ms attack is no longer
// at the left end of a 65535 ms track).
TEST_F(EffectRanges, compressor_sliders_span_the_working_ranges) {
  const struct {
    Launcher launcher;
    const char* slider;
    int min, max;
  } cases[] = {
      {ShowCompressorDialog, "slider_noise", -600, 0},
      {ShowCompressorDialog, "slider_ratio", 10, 200},
      {ShowCompressorDialog, "slider_attack_time", 1, 300},
      {ShowCompressorDialog, "slider_release_time", 10, 3000},
      {ShowCompressorDialog, "slider_soft_knee", 0, 240},
      {ShowCompressorsOnDialog, "slider_threshold_0", -600, 0},
      {ShowCompressorsOnDialog, "slider_attack_time_7", 1, 300},
      {ShowCompressorsOnDialog, "slider_release_time_3", 10, 3000},
  };
  for (const auto& c : cases) {
    Run(c.launcher, [&](User& u) {
      auto& s = u.Get<kit::CSliderUI>(c.slider);
      EXPECT_EQ(s.GetMinValue(), c.min) << c.slider;
      EXPECT_EQ(s.GetMaxValue(), c.max) << c.slider;
    });
  }
  for (int c = 0; c < model::kMaxEqChannels; ++c) profile().compAttack[c] = 30;
  Run(ShowCompressorDialog, [](User& u) {
    auto& s = u.Get<kit::CSliderUI>("slider_attack_time");
    kit::testing::Centre(s);
    const int track = s.GetPos().Width() - s.GetThumbSize().cx;
    EXPECT_GE(s.GetThumbRect().left - s.GetPos().left, track / 20) << "30 ms on the track";
  });
  EXPECT_TRUE(Writes().empty());
}

// The Profile's own compressor values (64.0 dB, ratio 100, 1000 ms, 30000
// ms, as a read of the unit may leave them too) lie beyond the sliders: the
// edits show them as they are, the thumbs sit at the ends, and clicking
// through the edits sends nothing. The value changes only when the user
// moves the slider or types.
TEST_F(EffectRanges, a_stored_value_beyond_the_slider_shows_as_it_is_until_the_user_changes_it) {
  const struct {
    Launcher launcher;
    const char* edit;
    const char* slider;
    const char* shown;
    int position;
  } cases[] = {
      {ShowCompressorDialog, "edit_noise", "slider_noise", "64.0\u2009dB", 0},
      {ShowCompressorDialog, "edit_ratio", "slider_ratio", "100.0:1", 200},
      {ShowCompressorDialog, "edit_attack_time", "slider_attack_time", "1000\u2009ms", 300},
      {ShowCompressorDialog, "edit_release_time", "slider_release_time", "30000\u2009ms", 3000},
      {ShowCompressorsOnDialog, "edit_threshold_0", "slider_threshold_0", "64.0\u2009dB", 0},
      {ShowCompressorsOnDialog, "edit_attack_time_0", "slider_attack_time_0", "1000\u2009ms", 300},
      {ShowCompressorsOnDialog, "edit_release_time_0", "slider_release_time_0", "30000\u2009ms",
       3000},
  };
  for (const auto& c : cases) {
    NewManager();  // the Profile's defaults
    Run(c.launcher, [&](User& u) {
      EXPECT_EQ(u.Text(c.edit), c.shown);
      EXPECT_EQ(u.Position(c.slider), c.position) << c.slider;
      // The focus passes through the edit and on to the next control.
      kit::testing::Click(u.window(), kit::testing::Centre(u.Get(c.edit)));
      EXPECT_EQ(u.Focused(), c.edit);
      u.Key(kit::VK_TAB);
      EXPECT_NE(u.Focused(), c.edit);
      EXPECT_EQ(u.Text(c.edit), c.shown);
      EXPECT_EQ(u.Position(c.slider), c.position) << c.slider;
    });
    EXPECT_EQ(Writes(), std::vector<std::string>{}) << c.edit;
  }

  // Dragging the attack's thumb from its end to the left end sends 1 ms;
  // typing sends what was typed, also beyond the slider.
  NewManager();
  Run(ShowCompressorDialog, [](User& u) {
    DragThumbToEnd(u, "slider_attack_time", false);
    EXPECT_EQ(u.Text("edit_attack_time"), "1\u2009ms");
    TypeInto(u, "edit_release_time", "4500");
    EXPECT_EQ(u.Text("edit_release_time"), "4500\u2009ms");
    EXPECT_EQ(u.Position("slider_release_time"), 3000);
  });
  EXPECT_EQ(Writes(), (std::vector<std::string>{
                          "1/62: 00 00 00 01 A4 00 64 00 18 00 00 01 75 30",
                          "1/62: 00 00 00 01 A4 00 64 00 18 00 00 01 11 94",
                      }));
  EXPECT_EQ(profile().compAttack[0], 1);
  EXPECT_EQ(profile().compRelease[0], 4500);
}

// Each compressor window accepts only what both compressor commands carry
// alike, so a value typed into one goes out unchanged from the other (but
// for a release between two tenths of a second, which the overview's
// command cannot carry); a typed value beyond is held to the nearest end and
// shown as held.
TEST_F(EffectRanges, both_compressor_windows_send_what_the_other_accepted) {
  const struct {
    const char* what;
    Launcher typed_in;
    const char* edit;
    const char* typed;
    const char* shown;
    Launcher then;
    const char* then_edit;  // a change there sends the whole record
    const char* then_typed;
    std::string then_sends;
  } cases[] = {
      {"-120 dB in the overview is -100.0 dB in the compressor window", ShowCompressorsOnDialog,
       "edit_threshold_0", "-120", "-100.0\u2009dB", ShowCompressorDialog, "edit_ratio", "2",
       "1/62: 00 00 00 01 00 00 02 00 18 00 03 E8 75 30"},
      {"150 dB in the compressor window is 127.9 dB in the overview", ShowCompressorDialog,
       "edit_noise", "150", "127.9\u2009dB", ShowCompressorsOnDialog, "edit_attack_time_0", "5",
       "1/74: 00 00 00 00 7F 09 00 05 1E 00"},
      // The overview holds it to the tenth of a second its command carries.
      {"a 100000 ms release in the overview is 65500 ms in the compressor window",
       ShowCompressorsOnDialog, "edit_release_time_0", "100000", "65500\u2009ms",
       ShowCompressorDialog, "edit_ratio", "2", "1/62: 00 00 00 01 A4 00 02 00 18 00 03 E8 FF DC"},
      // Where the two commands differ: the overview's tenths round a
      // release typed between two of them in the compressor window.
      {"a 1234 ms release in the compressor window goes out from the overview as 1.2 s",
       ShowCompressorDialog, "edit_release_time", "1234", "1234\u2009ms", ShowCompressorsOnDialog,
       "edit_threshold_0", "-3", "1/74: 00 00 00 00 FD 00 03 E8 01 02"},
      {"a 250 ms release in the compressor window goes out from the overview as 0.3 s",
       ShowCompressorDialog, "edit_release_time", "250", "250\u2009ms", ShowCompressorsOnDialog,
       "edit_threshold_0", "-3", "1/74: 00 00 00 00 FD 00 03 E8 00 03"},
      {"-1e9 ms of attack in the compressor window is 0 ms", ShowCompressorDialog,
       "edit_attack_time", "-1000000000", "0\u2009ms", ShowCompressorsOnDialog, "edit_threshold_0",
       "-3", "1/74: 00 00 00 00 FD 00 00 00 1E 00"},
  };
  for (const auto& c : cases) {
    NewManager();
    Run(c.typed_in, [&](User& u) {
      TypeInto(u, c.edit, c.typed);
      EXPECT_EQ(u.Text(c.edit), c.shown) << c.what;
    });
    EXPECT_EQ(Writes().size(), 1u) << c.what;
    Run(c.then, [&](User& u) { TypeInto(u, c.then_edit, c.then_typed); });
    EXPECT_EQ(Writes(), std::vector<std::string>{c.then_sends}) << c.what;
  }
}

// The overview shows each channel's release as its command carries it, in
// whole tenths of a second, so what it shows is what a change there sends;
// the compressor window, whose command carries milliseconds, shows the
// release as typed.
TEST_F(EffectRanges, the_overview_shows_the_release_its_command_carries) {
  const struct {
    const char* typed;  // into the compressor window
    const char* overview;
    const char* sends;  // from the overview, a threshold typed there
  } cases[] = {
      {"250", "300\u2009ms", "1/74: 00 00 00 00 FD 00 03 E8 00 03"},
      {"1949", "1900\u2009ms", "1/74: 00 00 00 00 FD 00 03 E8 01 09"},
      {"1950", "2000\u2009ms", "1/74: 00 00 00 00 FD 00 03 E8 02 00"},
      {"20", "0\u2009ms", "1/74: 00 00 00 00 FD 00 03 E8 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    NewManager();
    Run(ShowCompressorDialog, [&](User& u) { TypeInto(u, "edit_release_time", c.typed); });
    Writes();
    Run(ShowCompressorsOnDialog, [&](User& u) {
      EXPECT_EQ(u.Text("edit_release_time_0"), c.overview);
      TypeInto(u, "edit_threshold_0", "-3");
      EXPECT_EQ(u.Text("edit_release_time_0"), c.overview);
    });
    EXPECT_EQ(Writes(), std::vector<std::string>{c.sends});
    Run(ShowCompressorDialog, [&](User& u) {
      EXPECT_EQ(u.Text("edit_release_time"), std::string(c.typed) + "\u2009ms");
    });
  }
}

// The compressor ratio holds what its byte and tenths digit carry from
// 1.0:1, beyond the slider's 20:1.
TEST_F(EffectRanges, the_ratio_is_held_from_one_to_what_its_byte_carries) {
  const struct {
    const char* typed;
    const char* shown;
    const char* sends;
  } cases[] = {
      {"0.5", "1.0:1", "1/62: 00 00 00 01 A4 00 01 00 18 00 03 E8 75 30"},
      {"20", "20.0:1", "1/62: 00 00 00 01 A4 00 14 00 18 00 03 E8 75 30"},
      {"150", "150.0:1", "1/62: 00 00 00 01 A4 00 96 00 18 00 03 E8 75 30"},
      {"300", "255.9:1", "1/62: 00 00 00 01 A4 00 FF 09 18 00 03 E8 75 30"},
  };
  for (const auto& c : cases) {
    NewManager();
    Run(ShowCompressorDialog, [&](User& u) {
      TypeInto(u, "edit_ratio", c.typed);
      EXPECT_EQ(u.Text("edit_ratio"), c.shown) << c.typed;
    });
    EXPECT_EQ(Writes(), std::vector<std::string>{c.sends}) << c.typed;
  }
}

// The remote-out delay goes out as one byte: its slider and edit end at
// 255 ms, so what the window shows is what the unit gets.
TEST_F(EffectRanges, the_remote_out_delay_offers_what_its_byte_carries) {
  Run(ShowPowerOnDelayDialog, [](User& u) {
    EXPECT_EQ(u.Get<kit::CSliderUI>("slider_remout_delay").GetMaxValue(), 255);
    DragThumbToEnd(u, "slider_remout_delay", true);
    EXPECT_EQ(u.Text("edit_remout_delay"), "255\u2009ms");
    TypeInto(u, "edit_remout_delay", "304");
    EXPECT_EQ(u.Text("edit_remout_delay"), "255\u2009ms");
  });
  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  for (const std::string& w : writes) EXPECT_EQ(w, "3/151: FF");
  EXPECT_EQ(profile().remOutDelay, 255);
}

// One style in the whole family: the number, a thin space (none before "%"
// and ":1") and the unit, as model/unit_text.h writes it. What a window
// shows, typed back, is read as its value (each a value the unit does not
// hold yet, so that Enter sends it).
TEST_F(EffectRanges, every_value_is_written_with_its_unit_and_reads_back) {
  const struct {
    Launcher launcher;
    const char* edit;
    const char* text;  // typed, and shown after Enter
    std::string sends;
  } cases[] = {
      {ShowKtvDialog, "edit_mic_volume", "61\u2009dB", "7/1: 3D"},
      {ShowKtvDialog, "edit_bass", "-3\u2009dB", "7/9: FD"},
      {ShowKtvDialog, "edit_treble", "5\u2009dB", "7/10: 05"},
      {ShowKtvDialog, "edit_echo_delay", "120\u2009ms", "7/5: 00 78"},
      {ShowKtvDialog, "edit_reverb_level", "50%", "7/6: 32"},
      {ShowKtvDialog, "edit_voice_changer", "5", "7/8: 05"},
      {ShowCompressorDialog, "edit_ratio", "4.0:1",
       "1/62: 00 00 00 01 A4 00 04 00 18 00 03 E8 75 30"},
      {ShowCompressorDialog, "edit_attack_time", "30\u2009ms",
       "1/62: 00 00 00 01 A4 00 64 00 18 00 00 1E 75 30"},
      {ShowCompressorsOnDialog, "edit_threshold_0", "-20.5\u2009dB",
       "1/74: 00 00 00 00 EC FB 03 E8 1E 00"},
      {ShowNoiseGateDialog, "edit_noise_threshold", "-31.5\u2009dB", "1/80: 00 01"},
      {ShowNoiseGateDialog, "edit_drc_gain", "3\u2009dB", "1/79: 00 23"},
      {ShowPowerOnDelayDialog, "edit_acc", "3\u2009s", "3/146: 03"},
      {ShowPowerOnDelayDialog, "edit_remout_delay", "120\u2009ms", "3/151: 78"},
      {ShowPowerOffDelayDialog, "value_edt", "500\u2009ms", "3/145: 01 F4"},
  };
  for (const auto& c : cases) {
    NewManager();
    Run(c.launcher, [&](User& u) {
      TypeInto(u, c.edit, c.text);
      EXPECT_EQ(u.Text(c.edit), c.text);
    });
    EXPECT_EQ(Writes(), std::vector<std::string>{c.sends}) << c.edit;
  }
}

}  // namespace
}  // namespace velmox::dialogs::testing
