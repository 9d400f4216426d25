// EQ band editing, the gain-slider edit cache and crossover editing of the
// current channel, driven through a fake page and a recording device.
#include <gtest/gtest.h>

#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

using Lines = std::vector<std::string>;

// Tests preset the profile directly, put texts or positions on the fake controls and call the
// manager's handler themselves. The outcome is then read in three places: the stored band, the
// control's text and the lines the device recorded.
class EqEditTest : public EditTest {
 protected:
  // Channel `ch` current; every channel's EQ active (not bypassed).
  void Start(int ch = 0) {
    AddPage();
    // The manager has to exist before profile() is used, because profile() dereferences it.
    NewManager();
    // A bypassed channel takes another path, where an edit first zeroes the stored gains, so
    // bypass is cleared here and tests of that path set it again.
    for (auto& c : profile().outChannels) c.bypass = 0;
    manager->SetCurChannelChange(ch);
    // Drops whatever was recorded during setup, so that a test can compare the whole list with
    // what its own edit sent.
    device.lines.clear();
  }
  // Returns a reference into the profile: writing through it changes the stored band without
  // sending anything or refreshing the controls.
  model::EqBand& Band(int ch, int band) { return profile().GetChannelEqBands(ch)[band]; }
  // Fills all three edits before the single commit, since one commit takes frequency, Q and gain
  // together. A text left over from an earlier call would otherwise be committed along with the
  // new one.
  void Type(int band, const char* freq, const char* q, const char* gain) {
    const std::string n = std::to_string(band);
    controls["eq_freq_" + n].text = freq;
    controls["eq_q_" + n].text = q;
    controls["eq_gain_" + n].text = gain;
    manager->SetChEqEdit(band);
  }
};

// ---- typed edits -----------------------------------------------------------------

struct FreqCase {
  // Text typed into the frequency edit, followed by the frequency the band must hold after the
  // commit.
  const char* text;
  int freq;
};

class EqFreqParseTest : public EqEditTest, public ::testing::WithParamInterface<FreqCase> {};

TEST_P(EqFreqParseTest, thousands_mark_or_integer_else_the_old_frequency) {
  Start();
  // 700 is the result of every refused text, and no accepted case yields it, so a refusal can't be
  // mistaken for a parsed value.
  Band(0, 1).freq = 700;
  Type(1, GetParam().text, "2.000", "3.0");
  EXPECT_EQ(Band(0, 1).freq, GetParam().freq);
  // The edit is rewritten as a plain integer whether or not the text was accepted: "12k" shows as
  // "12000", and "abc" goes back to "700".
  EXPECT_EQ(controls["eq_freq_1"].text, std::to_string(GetParam().freq));
}

// Digits after the mark are a decimal part, so "1k5" is 1.5 thousand, or 1500, while "K5" has
// nothing before the mark and is refused. A frequency that is too high is refused as well, not
// clamped: "25000" leaves 700. A trailing unit passes if it is the right one, as "800 Hz" against
// "80 dB" shows.
INSTANTIATE_TEST_SUITE_P(Texts, EqFreqParseTest,
                         ::testing::Values(FreqCase{"12k", 12000}, FreqCase{"1k5", 1500},
                                           FreqCase{"K5", 700}, FreqCase{"25000", 700},
                                           FreqCase{"250", 250}, FreqCase{"abc", 700},
                                           FreqCase{"", 700}, FreqCase{"2,5", 700},
                                           FreqCase{"800 Hz", 800}, FreqCase{"80 dB", 700}));

TEST_F(EqEditTest, typed_gain_is_held_to_the_band_type_range) {
  Start();
  Band(0, 2).type = model::kEqLowShelf;
  // The type was written straight into the band, so the shelf's slider range is set by hand too.
  // Slider positions are tenths of a gain unit, which makes 60 stand for 6.0.
  controls["eq_slider_2"].slider.min = -60;
  controls["eq_slider_2"].slider.max = 60;
  Type(1, "1000", "2.000", "15");
  Type(2, "100", "2.000", "15");
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 12.0f);
  EXPECT_EQ(controls["eq_gain_1"].text, "12.0");
  EXPECT_FLOAT_EQ(Band(0, 2).gain, 6.0f);
  // The same typed 15 goes out as 12.0 for the peaking band and 6.0 for the shelf. The shelf also
  // goes out with Q 5.80 although 2.000 was typed.
  EXPECT_EQ(device.Only("EQ"),
            (Lines{"EQ 0 b1 1000Hz q2.00 g12.0 t0", "EQ 0 b2 100Hz q5.80 g6.0 t2"}));
}

TEST_F(EqEditTest, unchanged_commit_sends_nothing_but_enables_a_disabled_band) {
  Start();
  // The arguments are gain, Q, frequency, enable and type, and they equal the texts typed next, so
  // the first commit finds no difference.
  Band(0, 1) = model::EqBand(3.0f, 2.0f, 1000, 1, model::kEqPeaking);
  Type(1, "1000", "2.000", "3.0");
  EXPECT_TRUE(device.lines.empty());
  // With the band disabled, the same three texts count as a change: the commit switches the band
  // on and sends it.
  Band(0, 1).enable = 0;
  Type(1, "1000", "2.000", "3.0");
  EXPECT_EQ(Band(0, 1).enable, 1);
  EXPECT_EQ(device.Only("EQ"), (Lines{"EQ 0 b1 1000Hz q2.00 g3.0 t0"}));
}

// A band's edits show what the band holds after every commit: a text that is
// no value in any of them leaves the band alone (nothing sent) and shows it
// again; a value shows as held ("6" as "6.0", a Q to its decimals).
TEST_F(EqEditTest, after_a_commit_the_band_edits_show_what_the_band_holds) {
  const struct {
    const char* freq;
    const char* q;
    const char* gain;
    // The EQ lines the commit must send; an empty list means that the text was refused or changed
    // nothing.
    Lines sent;
    // Expected texts afterwards, in the order frequency, Q, gain.
    const char* shown[3];
  } cases[] = {
      {"1000", "2.000", "abc", {}, {"1000", "2.000", "4.0"}},
      {"1000", "2.000", "", {}, {"1000", "2.000", "4.0"}},
      {"1000", "2.000", "2,5", {}, {"1000", "2.000", "4.0"}},
      {"1000", "x", "4.0", {}, {"1000", "2.000", "4.0"}},
      {"1000", "2.000", "6", {"EQ 0 b1 1000Hz q2.00 g6.0 t0"}, {"1000", "2.000", "6.0"}},
      {"1000", "2.000", "2.54 dB", {"EQ 0 b1 1000Hz q2.00 g2.5 t0"}, {"1000", "2.000", "2.5"}},
      {"1k", "3", "4", {"EQ 0 b1 1000Hz q3.00 g4.0 t0"}, {"1000", "3.000", "4.0"}},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.freq) + " / " + c.q + " / " + c.gain);
    // Restores the band for each case, because an accepted case changes it and the next one would
    // start from the wrong values.
    Band(0, 1) = model::EqBand(4.0f, 2.0f, 1000, 1, model::kEqPeaking);
    // Position 40 is gain 4.0, which keeps the slider in step with the restored band.
    controls["eq_slider_1"].slider.value = 40;
    device.lines.clear();
    Type(1, c.freq, c.q, c.gain);
    EXPECT_EQ(device.Only("EQ"), c.sent);
    EXPECT_EQ(controls["eq_freq_1"].text, c.shown[0]);
    EXPECT_EQ(controls["eq_q_1"].text, c.shown[1]);
    EXPECT_EQ(controls["eq_gain_1"].text, c.shown[2]);
  }
}

// Enter on a crossover frequency the channel already holds sends nothing,
// typed as it shows or as a bare number; a changed one is sent.
TEST_F(EqEditTest, an_unchanged_crossover_frequency_sends_nothing) {
  Start(0);
  // For the high pass and then the low pass, the arguments are frequency, type and slope; the 1
  // and 0 reappear as "t1" and "s0" in the sent line.
  profile().outChannels[0].crossover = model::Crossover(80, 1, 0, 20000, 1, 0);
  for (const char* text : {"80\u2009Hz", "80Hz", "80", " 80 hz"}) {
    controls["hp_freq"].text = text;
    manager->SetHpFreqEdit();
    EXPECT_TRUE(device.lines.empty()) << text;
    // The text is normalized even when nothing is sent: a bare "80" gets its unit back, set off by
    // a thin space (U+2009).
    EXPECT_EQ(controls["hp_freq"].text, "80\u2009Hz") << text;
  }
  controls["lp_freq"].text = "20000\u2009Hz";
  manager->SetLpFreqEdit();
  EXPECT_TRUE(device.lines.empty());
  controls["hp_freq"].text = "90";
  manager->SetHpFreqEdit();
  EXPECT_EQ(device.Only("Filter"), (Lines{"Filter 0 hp 90Hz s0 t1"}));
}

// In delta mode a typed edit leaves the linked channel's band in range, so the
// stored value is the one the unit receives.
TEST_F(EqEditTest, delta_link_result_is_stored_as_sent) {
  Start(0);
  // Channels with the same nonzero group number are linked, here 0 and 2.
  profile().linkGroup[0] = profile().linkGroup[2] = 1;
  Band(0, 1) = model::EqBand(0.0f, 2.0f, 1000, 1, model::kEqPeaking);
  Band(2, 1) = model::EqBand(11.0f, 2.0f, 1000, 1, model::kEqPeaking);
  Type(1, "1000", "2.000", "3.0");
  // Channel 0 rises from 0.0 to 3.0, so channel 2 would move by the same 3.0 from 11.0 to 14.0. It
  // is held at 12.0, both in the profile and in the line sent.
  EXPECT_FLOAT_EQ(Band(2, 1).gain, 12.0f);
  EXPECT_EQ(device.Only("EQ 2"), (Lines{"EQ 2 b1 1000Hz q2.00 g12.0 t0"}));
}

TEST_F(EqEditTest, flat_channel_becomes_bypassed_with_its_group) {
  Start(0);
  profile().linkGroup[0] = profile().linkGroup[3] = 2;
  Band(0, 1).gain = 4.0f;
  // Typing 0 removes the last gain of channel 0. A flat channel is marked bypassed, and its group
  // member 3 follows, with the edited channel sent first.
  Type(1, "1000", "2.000", "0");
  EXPECT_EQ(profile().outChannels[0].bypass, 1);
  EXPECT_EQ(profile().outChannels[3].bypass, 1);
  EXPECT_EQ(device.Only("Bypass"), (Lines{"Bypass 0 1", "Bypass 3 1"}));
  EXPECT_EQ(controls["btn_bypass"].text, "${restore_eq}");
}

TEST_F(EqEditTest, edit_of_a_bypassed_channel_zeroes_its_gains_first) {
  Start(0);
  profile().outChannels[0].bypass = 1;
  // A gain left in another band of a bypassed channel. It must be zeroed before the edit lifts the
  // bypass, or it would take effect together with the typed band.
  Band(0, 3).gain = 5.0f;
  Type(1, "1000", "2.000", "2.0");
  const Lines eq = device.Only("EQ");
  // Two lines mean that just the band with a leftover gain is zeroed on the unit, followed by the
  // typed band; bands already at zero are not sent again.
  ASSERT_EQ(eq.size(), 2u);
  EXPECT_EQ(eq[0].rfind("EQ 0 b3", 0), 0u);
  EXPECT_NE(eq[0].find("g0.0"), std::string::npos);
  EXPECT_EQ(eq[1], "EQ 0 b1 1000Hz q2.00 g2.0 t0");
  EXPECT_EQ(profile().outChannels[0].bypass, 0);
  EXPECT_EQ(device.Only("Bypass"), (Lines{"Bypass 0 0"}));
}

// ---- gain sliders and the edit cache ----------------------------------------------

TEST_F(EqEditTest, slider_click_sends_at_once) {
  Start();
  // The slider supplies the gain alone; the frequency and Q in the expected line are the ones put
  // into the edits here.
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  // With the thumb not held, the move is a finished click, so it skips the cache and nothing stays
  // pending. Position 25 is gain 2.5.
  Drag("eq_slider_1", 25, false);
  manager->SetChEqSlider(1);
  EXPECT_EQ(device.Only("EQ"), (Lines{"EQ 0 b1 1000Hz q2.00 g2.5 t0"}));
  EXPECT_EQ(controls["eq_gain_1"].text, "2.5");
  EXPECT_FALSE(manager->edit_state().eq_pending);
}

TEST_F(EqEditTest, two_second_drag_sends_about_every_500_ms_and_after_the_last_move) {
  Start();
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  // Lets more than one 500 ms interval go by before the drag begins.
  timers.Advance(1000);
  for (int step = 1; step <= 100; ++step) {  // one position every 20 ms
    Drag("eq_slider_1", step, true);
    manager->SetChEqSlider(1);
    timers.Advance(20);
  }
  const std::size_t during = device.Only("EQ").size();
  // The 100 moves, 20 ms apart, take 2000 ms. One send per 500 ms makes four, or five depending on
  // where the first one falls.
  EXPECT_GE(during, 4u);
  EXPECT_LE(during, 5u);
  // Once the moves stop, the timer sends the position still cached: step 100, gain 10.0. Exactly
  // one more line is expected, so the last position is neither lost nor repeated.
  timers.Advance(100);
  EXPECT_EQ(device.Only("EQ").back(), "EQ 0 b1 1000Hz q2.00 g10.0 t0");
  EXPECT_EQ(device.Only("EQ").size(), during + 1);
}

TEST_F(EqEditTest, release_then_focus_loss_sends_twice) {
  Start();
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  Drag("eq_slider_1", 30, false);
  manager->SetChEqSlider(1);
  manager->edit_state().eq_pending = true;  // the slider's focus loss takes its band again
  // The flush sends whatever is marked pending without comparing it with the last send, so the
  // same band goes out a second time.
  manager->FlushChEqOnKillFocus();
  EXPECT_EQ(device.Only("EQ").size(), 2u);
}

// The bypass byte a drag changes reaches the unit with the band.
TEST_F(EqEditTest, drag_to_flat_sends_the_bypass_with_the_band) {
  Start();
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  // Starts from a gain other than zero, so that moving to 0 is a real change that makes the
  // channel flat.
  Band(0, 1).gain = 1.0f;
  // With the interval over, the held move is sent at once instead of being cached, and the lines
  // can be checked without a further timer tick.
  timers.Advance(1000);
  Drag("eq_slider_1", 0, true);
  manager->SetChEqSlider(1);
  EXPECT_EQ(profile().outChannels[0].bypass, 1);
  EXPECT_EQ(device.lines, (Lines{"EQ 0 b1 1000Hz q2.00 g0.0 t0", "Bypass 0 1"}));
}

TEST_F(EqEditTest, another_channel_first_gets_the_cached_band_of_the_old_one) {
  Start(2);
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  Drag("eq_slider_1", 10, true);
  manager->SetChEqSlider(1);  // first move: flushed (long since the last flush)
  // 50 ms is well inside the 500 ms interval, so the next held move stays in the cache.
  timers.Advance(50);
  Drag("eq_slider_1", 20, true);
  manager->SetChEqSlider(1);  // cached
  ASSERT_TRUE(manager->edit_state().eq_pending);
  // The cached band belongs to channel 2 and has to go out before channel 3 becomes current;
  // flushed later, the gain of 2.0 would be applied to the wrong channel.
  manager->SetCurChannelChange(3);
  EXPECT_EQ(device.Only("EQ").back(), "EQ 2 b1 1000Hz q2.00 g2.0 t0");
  EXPECT_FALSE(manager->edit_state().eq_pending);
}

TEST_F(EqEditTest, shelf_slider_beyond_six_db_is_held_at_six) {
  Start();
  Band(0, 1).type = model::kEqHighShelf;
  controls["eq_freq_1"].text = "8000";
  controls["eq_q_1"].text = "5.800";
  // Position 110 stands for 11.0, beyond what a shelf may hold, so the stored gain stops at 6.0.
  Drag("eq_slider_1", 110, false);
  manager->SetChEqSlider(1);
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 6.0f);
}

TEST_F(EqEditTest, slider_on_a_bypassed_channel_zeroes_it_and_its_partner_first) {
  Start(0);
  // Bridging output 0 pairs it with channel 1, which then receives the same edits.
  profile().bridgeOutputs[0] = 1;
  profile().outChannels[0].bypass = 1;
  Band(0, 4).gain = 3.0f;
  Band(1, 4).gain = -2.0f;
  controls["eq_freq_1"].text = "1000";
  controls["eq_q_1"].text = "2.000";
  Drag("eq_slider_1", 15, false);
  manager->SetChEqSlider(1);
  EXPECT_FLOAT_EQ(Band(0, 4).gain, 0.0f);
  EXPECT_FLOAT_EQ(Band(1, 4).gain, 0.0f);
  EXPECT_FLOAT_EQ(Band(1, 1).gain, 1.5f);
  const Lines eq = device.Only("EQ");
  // At least four lines: band 4 zeroed on both channels, then band 1 set on both. The zeroing
  // comes first, channel 0 before its partner.
  ASSERT_GE(eq.size(), 4u);
  EXPECT_EQ(eq[0].rfind("EQ 0 b4", 0), 0u);
  EXPECT_EQ(eq[1].rfind("EQ 1 b4", 0), 0u);
}

// ---- enable, type and arrow steps ------------------------------------------------

TEST_F(EqEditTest, enable_button_silences_a_band_and_brings_its_gain_back) {
  Start(0);
  Band(0, 1) = model::EqBand(3.0f, 2.0f, 1000, 1, model::kEqPeaking);
  // The band was written directly into the profile, so the controls are filled from it before the
  // button is used.
  manager->RefreshChEqControls(0, false);
  manager->OnEqEnable(1);
  EXPECT_EQ(Band(0, 1).enable, 0);
  // Disabling leaves the stored gain at 3.0 while 0.0 is shown and sent. The second press can
  // therefore bring the gain back from the band itself.
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 3.0f);
  EXPECT_EQ(controls["eq_gain_1"].text, "0.0");
  manager->OnEqEnable(1);
  EXPECT_EQ(Band(0, 1).enable, 1);
  EXPECT_EQ(controls["eq_gain_1"].text, "3.0");
  EXPECT_EQ(device.Only("EQ"),
            (Lines{"EQ 0 b1 1000Hz q2.00 g0.0 t0", "EQ 0 b1 1000Hz q2.00 g3.0 t0"}));
  EXPECT_TRUE(controls["pt_enable_1"].selected);
}

TEST_F(EqEditTest, second_low_shelf_resets_the_first) {
  Start(0);
  Band(0, 2) = model::EqBand(4.0f, 5.8f, 100, 1, model::kEqLowShelf);
  Band(0, 4) = model::EqBand(2.0f, 3.0f, 300, 1, model::kEqPeaking);
  // A channel keeps one low shelf at most. Giving band 4 that type turns band 2 back into a flat
  // peaking band with the default Q, and band 4 also starts at gain 0 and the default Q, losing
  // its 2.0 and 3.0.
  manager->ApplyEqBandType(4, model::kEqLowShelf);
  EXPECT_EQ(Band(0, 2).type, model::kEqPeaking);
  EXPECT_FLOAT_EQ(Band(0, 2).gain, 0.0f);
  EXPECT_FLOAT_EQ(Band(0, 2).q, model::kDefaultEqQ);
  EXPECT_EQ(Band(0, 4).type, model::kEqLowShelf);
  EXPECT_FLOAT_EQ(Band(0, 4).gain, 0.0f);
  EXPECT_FLOAT_EQ(Band(0, 4).q, model::kDefaultEqQ);
  // The slider takes on the shelf's range, -6.0 in tenths, and the Q edit is locked.
  EXPECT_EQ(controls["eq_slider_4"].slider.min, -60);
  EXPECT_FALSE(controls["eq_q_4"].enabled);
}

TEST_F(EqEditTest, arrow_steps_move_gain_by_a_tenth_and_q_by_its_step) {
  Start(0);
  Band(0, 1) = model::EqBand(1.0f, 2.0f, 1000, 1, model::kEqPeaking);
  manager->RefreshChEqControls(0, false);
  manager->SetEqGainUp(1, true);
  EXPECT_FLOAT_EQ(Band(0, 1).gain, 1.1f);
  // The flag is the direction, true for up and false for down. One Q step is 0.002, so 2.0 becomes
  // 1.998, and each arrow step sends its own line.
  manager->SetEqQUp(1, false);
  EXPECT_NEAR(Band(0, 1).q, 1.998f, 1e-5);
  EXPECT_EQ(device.Only("EQ").size(), 2u);
}

// ---- crossover -------------------------------------------------------------------

struct CrossoverCase {
  // Becomes part of the generated test's name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  // Selects which edit is typed into and which handler commits it.
  bool high_pass;
  const char* text;
  int hp, lp;  // the channel's crossover before
  // Frequency expected in the profile after the commit; the edit must show the same number.
  int stored;
};

class CrossoverTest : public EqEditTest, public ::testing::WithParamInterface<CrossoverCase> {};

TEST_P(CrossoverTest, parses_clamps_and_keeps_high_pass_below_low_pass) {
  const CrossoverCase& c = GetParam();
  Start(1);
  profile().outChannels[1].crossover = model::Crossover(c.hp, 1, 2, c.lp, 1, 2);
  controls[c.high_pass ? "hp_freq" : "lp_freq"].text = c.text;
  c.high_pass ? manager->SetHpFreqEdit() : manager->SetLpFreqEdit();
  const model::Crossover& x = profile().outChannels[1].crossover;
  EXPECT_EQ(c.high_pass ? x.GetHpFreq() : x.GetLpFreq(), c.stored);
  EXPECT_EQ(controls[c.high_pass ? "hp_freq" : "lp_freq"].text,
            std::to_string(c.stored) + "\u2009Hz");
}

// Refused texts keep the old frequency, but a number out of bounds is clamped, unlike in the band
// edits. A high pass of 25000 stops at the low pass, 18000; a low pass of 100 stops at the high
// pass, 200; a low pass of 30000 stops at 20000. The two frequencies may be equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossoverTest,
    ::testing::Values(CrossoverCase{"thousands_mark", true, "2k5", 20, 20000, 2500},
                      CrossoverCase{"decimal_before_mark", true, "2.5k", 20, 20000, 2500},
                      CrossoverCase{"with_its_unit", true, "80 Hz", 20, 20000, 80},
                      CrossoverCase{"mark_first_is_refused", true, "k2", 50, 20000, 50},
                      CrossoverCase{"empty_is_refused", false, "", 50, 10000, 10000},
                      CrossoverCase{"comma_is_refused", true, "2,5", 50, 20000, 50},
                      CrossoverCase{"high_pass_above_low_pass", true, "25000", 20, 18000, 18000},
                      CrossoverCase{"low_pass_below_high_pass", false, "100", 200, 20000, 200},
                      CrossoverCase{"low_pass_above_range", false, "30000", 20, 10000, 20000},
                      CrossoverCase{"shown_text_reads_back", false, "3500\u2009Hz", 20, 20000,
                                    3500}),
    [](const auto& info) { return info.param.name; });

TEST_F(EqEditTest, crossover_goes_to_partner_and_group_in_their_order) {
  Start(0);
  // Channel 0 has both a bridge partner, 1, and a linked channel, 4, so one edit runs through both
  // ways of passing it on.
  profile().bridgeOutputs[0] = 1;
  profile().linkGroup[0] = profile().linkGroup[4] = 1;
  for (int ch : {0, 1, 4})
    profile().outChannels[ch].crossover = model::Crossover(20, 1, 0, 20000, 1, 0);
  controls["hp_freq"].text = "100";
  manager->SetHpFreqEdit();
  // Members in channel order (the current one among them), then the current
  // channel and its partner.
  EXPECT_EQ(device.lines, (Lines{"Filter 0 hp 100Hz s0 t1", "Filter 4 hp 100Hz s0 t1",
                                 "Filter 0 hp 100Hz s0 t1", "Filter 1 hp 100Hz s0 t1"}));
  device.lines.clear();
  controls["lp_freq"].text = "5k";
  manager->SetLpFreqEdit();
  EXPECT_EQ(device.lines, (Lines{"Filter 0 lp 5000Hz s0 t1", "Filter 4 lp 5000Hz s0 t1",
                                 "Filter 0 lp 5000Hz s0 t1", "Filter 1 lp 5000Hz s0 t1"}));
  EXPECT_EQ(profile().outChannels[1].crossover.GetLpFreq(), 5000);
}

TEST_F(EqEditTest, even_only_type_moves_an_odd_slope_and_stores_it) {
  Start(0);
  // AddPage() doesn't create these combos, so this test adds them before SetFreqDivider() fills
  // them.
  for (const char* combo : {"hp_type", "hp_slop", "lp_type", "lp_slop"}) controls.Add(combo);
  profile().bridgeOutputs[0] = 1;
  for (int ch : {0, 1})
    profile().outChannels[ch].crossover = model::Crossover(80, 1, 3, 20000, 1, 0);
  manager->SetFreqDivider(0);
  EXPECT_EQ(controls["hp_slop"].combo, 3);
  controls["hp_type"].combo = 2;
  manager->SetHpType();
  // Type 2 allows even slopes only, so the stored 3 moves up to 4 and the odd entries are hidden.
  // The new slope is stored and sent along with the type, to the bridge partner too, which keeps
  // profile, combo and unit in agreement.
  EXPECT_EQ(controls["hp_slop"].combo, 4);
  EXPECT_EQ(controls["hp_slop"].hidden_items, (std::set<int>{1, 3, 5, 7}));
  EXPECT_EQ(profile().outChannels[0].crossover.GetHpSlope(), 4);
  EXPECT_EQ(profile().outChannels[1].crossover.GetHpType(), 2);
  EXPECT_EQ(device.lines, (Lines{"Filter 0 hp 80Hz s4 t2", "Filter 1 hp 80Hz s4 t2"}));
  device.lines.clear();
  manager->SetHpType();  // the same choice again sends nothing
  EXPECT_TRUE(device.lines.empty());
}

TEST_F(EqEditTest, frequency_step_stays_below_the_low_pass) {
  Start(0);
  profile().outChannels[0].crossover = model::Crossover(1000, 1, 2, 1010, 1, 2);
  manager->SetHpFreqUp(true);
  // The step up from 1000 ends on 1010, the low pass itself: the high pass may meet it but not go
  // above it.
  EXPECT_EQ(profile().outChannels[0].crossover.GetHpFreq(), 1010);
  EXPECT_EQ(controls["hp_freq"].text, "1010\u2009Hz");
}

}  // namespace
}  // namespace velmox::control::testing
