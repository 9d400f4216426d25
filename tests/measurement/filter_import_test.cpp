// The filter import: the placement of filters onto a channel's bands (the
// edge cases of the least-distance assignment, clamps and shelf rules), and
// the main page's import through the launcher against the emulated unit:
// the EQ frames of the current channel and its bypass flag, and a refused
// file that changes and sends nothing.
#include "measurement/windows/filter_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/list.h"
#include "kit/resource_manager.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "ui/language_text.h"
#include "windows_fixture.h"

namespace velmox::measurement {
namespace {

// The helper takes the type last so that most calls can leave it out, while the record stores it
// second, right after the number. The tests below use 0 for peaking, 1 for all-pass, 2 for a low
// shelf and 3 for a high shelf.
FilterSettingRecord Filter(int number, double fc, double gain, double q = 2.0, int type = 0) {
  return {number, type, fc, gain, q};
}

FilterSettingList List(std::vector<FilterSettingRecord> records) {
  FilterSettingList list;
  list.records = std::move(records);
  return list;
}

// The band index holding frequency `hz`, -1 when none.
int BandAt(const FilterPlacement& p, int hz) {
  // A frequency match alone is not enough: a band left at its default may sit on the same
  // frequency, so a gain other than 0 is needed to count it as holding a filter. A filter placed
  // with gain 0 is therefore not found by this helper.
  for (std::size_t i = 0; i < p.bands.size(); ++i)
    if (p.bands[i].freq == hz && std::fabs(p.bands[i].gain) > 0.0f) return static_cast<int>(i);
  return -1;
}

// Places filters at 60, 1000 and 8000 Hz. Band 5 has 63 Hz by default, yet after placement it
// holds the filter's own 60 Hz: the table's frequency picks the band, and the filter's frequency
// replaces it.
TEST(FilterPlacement, three_filters_go_to_their_nearest_bands_and_the_rest_reset) {
  const auto p =
      PlaceFilters(List({Filter(1, 60, -3), Filter(2, 1000, 2), Filter(3, 8000, -4)}), 31);
  // The count is asserted, not just expected, because the loop below indexes all 31 bands.
  ASSERT_EQ(p.bands.size(), 31u);
  EXPECT_EQ(p.placed, 3);
  EXPECT_EQ(p.skipped, 0);
  // 63 Hz is band 5, 1000 Hz band 17, 8000 Hz band 26 of the third-octave table.
  EXPECT_EQ(BandAt(p, 60), 5);
  EXPECT_EQ(BandAt(p, 1000), 17);
  EXPECT_EQ(BandAt(p, 8000), 26);
  // Bands without a filter do not keep earlier settings; each holds its default frequency, gain 0
  // and Q 5.8.
  for (int i = 0; i < 31; ++i) {
    if (i == 5 || i == 17 || i == 26) continue;
    EXPECT_EQ(p.bands[i].freq, model::DefaultEqFreq(31, i)) << i;
    EXPECT_EQ(p.bands[i].gain, 0.0f);
    EXPECT_FLOAT_EQ(p.bands[i].q, 5.8f);
  }
  EXPECT_TRUE(p.audible);
}

// Checks the assignment on crowded and out-of-range frequencies. The table checks where each
// filter lands; the calls after it check which filter landed there and how gain and Q are clamped.
TEST(FilterPlacement, edge_cases) {
  struct Case {
    const char* name;
    std::vector<FilterSettingRecord> filters;
    std::vector<std::pair<int, int>> band_freq;  // band index, frequency
  };
  // Two filters at 1000 Hz cannot share band 17. Bands 16 and 17 cost 200 + 0 Hz, bands 17 and 18
  // cost 0 + 250 Hz, so the lower pair wins. Frequencies outside the table are pulled to its ends,
  // 5 Hz to 20 Hz and 30000 Hz to 20000 Hz.
  const Case cases[] = {
      // Both nearest to 1000 Hz (band 17): 800 Hz and 1000 Hz (190 + 10)
      // beat 1000 Hz and 1250 Hz (10 + 240).
      {"two near one band", {Filter(1, 990, 1), Filter(2, 1010, 1)}, {{16, 990}, {17, 1010}}},
      // Equal frequencies ordered by their filter numbers.
      {"same frequency by number",
       {Filter(7, 1000, 2), Filter(3, 1000, -2)},
       {{16, 1000}, {17, 1000}}},
      {"clamped low", {Filter(1, 5, 1)}, {{0, 20}}},
      {"clamped high", {Filter(1, 30000, 1)}, {{30, 20000}}},
  };
  for (const Case& c : cases) {
    const auto p = PlaceFilters(List(c.filters), 31);
    for (const auto& [band, hz] : c.band_freq) EXPECT_EQ(p.bands[band].freq, hz) << c.name;
  }
  // Both filters have the same frequency, so the table above cannot tell them apart; the opposite
  // gains can. Filter 3 stands second in the list but takes the lower band, which shows that the
  // number decides and not the position.
  const auto same = PlaceFilters(List({Filter(7, 1000, 2), Filter(3, 1000, -2)}), 31);
  EXPECT_EQ(same.bands[16].gain, -2.0f);  // filter 3 first
  EXPECT_EQ(same.bands[17].gain, 2.0f);
  // Gain -25 is held at -18 dB, and Q 50 at the current model's upper limit, read from the model
  // here so that the check follows it.
  const auto clamp = PlaceFilters(List({Filter(1, 1000, -25, 50)}), 31);
  EXPECT_EQ(clamp.bands[17].gain, -18.0f);
  EXPECT_FLOAT_EQ(clamp.bands[17].q, model::CurrentModel().mEQ_FACTOR_MAX);
}

// More filters than bands: the first 31 are placed and the remaining 40 - 31 = 9 are counted as
// skipped, although their frequencies are in range.
TEST(FilterPlacement, forty_filters_fill_the_bands_in_order_and_nine_are_skipped) {
  std::vector<FilterSettingRecord> filters;
  // Each frequency is 1.18 times the one before, from 20 Hz up to about 12.7 kHz for the fortieth,
  // so none is clamped. Numbers and frequencies rise together, so this list does not tell which of
  // the two orders decides who is left out.
  for (int i = 0; i < 40; ++i) filters.push_back(Filter(i + 1, 20 * std::pow(1.18, i), 1));
  const auto p = PlaceFilters(List(filters), 31);
  EXPECT_EQ(p.placed, 31);
  EXPECT_EQ(p.skipped, 9);
  // Bands hold whole hertz, so the file's fractional frequency is compared after rounding. With as
  // many filters as bands, filter i sits on band i even where that is far from the band's default
  // frequency.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(p.bands[i].freq, std::lround(filters[i].frequency)) << i;
  // The applied count stands in brackets and the skipped count after a colon; the two labels come
  // from the caller.
  EXPECT_EQ(FilterImportStatus("Applied", "Skipped", p.placed, p.skipped),
            "Applied (31); Skipped: 9");
}

TEST(FilterPlacement, shelf_rules_and_the_audible_flag) {
  // A shelf has a tighter gain limit than the 18 dB of a peaking filter: 9 dB becomes 6. Its Q is
  // set to 5.8 whatever the file says, here 1.
  auto p = PlaceFilters(List({Filter(1, 100, 9, 1, 2)}), 31);
  EXPECT_EQ(p.bands[7].gain, 6.0f);
  EXPECT_FLOAT_EQ(p.bands[7].q, 5.8f);
  // A low shelf at 5 kHz and a high shelf at 1 kHz: the high shelf lies on
  // the lower band, goes first and is raised to 5 kHz.
  p = PlaceFilters(List({Filter(1, 5000, 3, 1, 2), Filter(2, 1000, 3, 1, 3)}), 31);
  // Band 17 is chosen from the file's 1000 Hz, before the frequency is raised to 5000. Were the
  // frequency raised first, both shelves would compete for the bands around 5 kHz and the high
  // shelf would not be on band 17.
  EXPECT_EQ(p.bands[17].type, 3);
  EXPECT_EQ(p.bands[17].freq, 5000);
  EXPECT_EQ(p.bands[24].type, 2);
  EXPECT_EQ(p.bands[24].freq, 5000);
  // Gain 0 peaking filters are not audible; an all-pass is.
  EXPECT_FALSE(PlaceFilters(List({Filter(1, 100, 0)}), 31).audible);
  // An all-pass loses its 5 dB on placement and still sets the audible flag, so the flag cannot be
  // worked out from the gains alone.
  const auto ap = PlaceFilters(List({Filter(1, 100, 5, 1, 1)}), 31);
  EXPECT_TRUE(ap.audible);
  EXPECT_EQ(ap.bands[7].gain, 0.0f);
}

// A filter whose frequency, gain or Q is not a finite number is refused
// where it is placed, whichever reader made the list: it takes no band and
// counts as skipped, and the other filters are placed as without it.
TEST(FilterPlacement, a_value_that_is_not_finite_is_refused_where_it_is_placed) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // Each bad filter has number 2 and is placed beside a good filter 1 at 1000 Hz. The all-pass row
  // matters because its gain would be replaced by 0 anyway: the NaN must still be refused on the
  // values as given, before the type's rules are applied.
  const struct {
    const char* what;
    FilterSettingRecord bad;
  } cases[] = {
      {"NaN gain", Filter(2, 100, nan)},
      {"NaN Q", Filter(2, 100, 3, nan)},
      {"infinite gain", Filter(2, 100, -inf)},
      {"infinite Q", Filter(2, 100, 3, inf)},
      {"NaN frequency", Filter(2, nan, 3)},
      {"infinite frequency", Filter(2, inf, 3)},
      {"NaN gain of an all-pass", Filter(2, 100, nan, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = PlaceFilters(List({Filter(1, 1000, 2), c.bad}), 31);
    EXPECT_EQ(p.placed, 1);
    EXPECT_EQ(p.skipped, 1);
    // The filled list names the bands that took a filter. Comparing the whole list proves both
    // that the good filter kept band 17 and that the refused one left no entry.
    EXPECT_EQ(p.filled, std::vector<int>{17});
    EXPECT_EQ(p.bands[17].gain, 2.0f);
    for (std::size_t i = 0; i < p.bands.size(); ++i) {
      // A NaN passes through many comparisons and clamps unnoticed, so finiteness is checked on
      // every band, not just the one that was filled.
      EXPECT_TRUE(std::isfinite(p.bands[i].gain) && std::isfinite(p.bands[i].q)) << "band " << i;
      if (i != 17) {
        EXPECT_EQ(p.bands[i].freq, model::DefaultEqFreq(31, static_cast<int>(i))) << i;
      }
    }
  }
}

// True when every multi-byte UTF-8 character of `text` is whole.
bool WholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the character's length: below 0x80 one byte, from 0xC0 two, from 0xE0
    // three, from 0xF0 four. The tests must run from high to low, as 0xE5 is also above 0xC0. A
    // byte from 0x80 to 0xBF gives 0, since it can only continue a character.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // Catches a text that begins inside a character or ends before one is complete. For example
    // 0xE5 0xB7 at the end asks for three bytes and finds two. The check also keeps the inner loop
    // within the text.
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Checks the limits of the status text: 127 bytes in all and 63 for the skipped part, with no
// character split by the cut.
TEST(FilterPlacement, status_text_is_cut_on_character_boundaries) {
  const std::string long_label(200, 'x');
  EXPECT_EQ(FilterImportStatus(long_label, "y", 3, 2).size(), 127u);
  std::string many;
  // Six characters of 3 bytes, 30 times, make 540 bytes, far over the limit. As 127 is 42 * 3 + 1,
  // a plain cut at 127 bytes would leave one stray byte of the next character.
  for (int i = 0; i < 30; ++i) many += "已应用滤波器";  // 3 bytes a character
  for (const auto& text :
       {FilterImportStatus(many, many, 3, 2), FilterImportStatus("ok", many, 3, 2)}) {
    EXPECT_LE(text.size(), 127u);
    EXPECT_TRUE(WholeUtf8(text));
  }
  // "ok" takes 2 bytes and " (3)" takes 4, which leaves at most 63 for the separator and the
  // skipped label, 69 in all. The long second label is cut by its own limit well before the total
  // one.
  EXPECT_LE(FilterImportStatus("ok", many, 3, 2).size(), 2u + 4u + 63u);
}

// ---- the main page's import against the unit ----------------------------------

using testing::Bytes;
using testing::MeasurementWindows;

// Three peaking filters that go to bands 5, 17 and 26. The header line has to be there, or the
// reader refuses the text.
constexpr const char* kFile =
    "Filter Settings file\n"
    "Room EQ V5.20\n"
    "Filter  1: ON  PK       Fc   60.0 Hz  Gain  -3.0 dB  Q  2.000\n"
    "Filter  2: ON  PK       Fc   1000 Hz  Gain   2.5 dB  Q  4.000\n"
    "Filter  3: ON  PK       Fc   8000 Hz  Gain  -4.0 dB  Q  1.000\n";

TEST_F(MeasurementWindows, import_sends_the_current_channel_with_its_bypass_cleared) {
  ui::CMainWnd& wnd = OpenConnected();
  auto& manager = wnd.manager();
  // Channel 2 makes the channel byte in the frames telling, and the bypass flag is set beforehand
  // so that its clearing can be seen both in the profile and on the wire.
  manager.profile().currOutChannel = 2;
  manager.profile().outChannels[2].bypass = 1;
  files_.answers.push_back(WriteFile("cabin.txt", kFile));
  // The recorder is emptied after connecting, so the frames counted below come from the import.
  unit_.Recorder().Clear();
  EXPECT_EQ(ui::ShowFilterImportDialog(wnd.GetHWND(), manager), 1u);
  ASSERT_EQ(files_.last.filters.size(), 2u);
  EXPECT_EQ(files_.last.filters[0].second, "*.txt;*.filter;*.eq");
  // The wait is for the bypass frame, yet the full set of 31 band frames is expected right after
  // it. This relies on the bypass going out after the bands; with the order reversed the count
  // could be taken too early.
  ASSERT_TRUE(WaitFrames([&] { return !Received(device::DSP_EQ_BYPASS).empty(); }));
  const auto eq = Received(device::DSP_EQ_CH);
  ASSERT_EQ(eq.size(), 31u);
  // Scene and source are taken from the first frame, as this test does not fix their values; it
  // does require the later frames to carry the same ones.
  const std::uint8_t scene = eq[0].payload[0], source = eq[0].payload[1];
  // Band 5 at 60 Hz, Q 2.000, -3.0 dB peaking; band 17 at 1000 Hz, Q 4,
  // +2.5 dB; band 0 back to its default 20 Hz, Q 5.8, 0 dB.
  EXPECT_EQ(eq[5].payload, (Bytes{scene, source, 2, 5, 0x00, 60, 2, 0x00, 0x00, 15, 0}));
  // After scene, source, channel and band come the frequency, high byte first (0x03E8 is 1000),
  // the Q as a whole part and two fraction bytes, and the gain raised by 18 so that it is never
  // negative. +2.5 dB becomes 20.5, sent as 20 and 5 tenths.
  EXPECT_EQ(eq[17].payload, (Bytes{scene, source, 2, 17, 0x03, 0xE8, 4, 0x00, 0x00, 20, 5}));
  EXPECT_EQ(eq[26].payload, (Bytes{scene, source, 2, 26, 0x1F, 0x40, 1, 0x00, 0x00, 14, 0}));
  // The Q fraction is in thousandths: 5.8 is sent as 5 and 0x0320, which is 800. Gain 0 dB appears
  // as 18.
  EXPECT_EQ(eq[0].payload, (Bytes{scene, source, 2, 0, 0x00, 20, 5, 0x03, 0x20, 18, 0}));
  for (const auto& f : eq) EXPECT_EQ(f.payload[2], 2);  // only the current channel
  const auto bypass = Received(device::DSP_EQ_BYPASS);
  ASSERT_EQ(bypass.size(), 1u);
  EXPECT_EQ(bypass[0].payload, (Bytes{scene, source, 2, 2, 0}));
  EXPECT_EQ(manager.profile().outChannels[2].bypass, 0);
  EXPECT_NE(log_.Text().find("[FilterSetting] applied file="), std::string::npos);
  EXPECT_NE(log_.Text().find("channel=2 filters=3 skipped=0"), std::string::npos);
}

// Feeds one file for each kind of refusal, then a file that does not exist, then a cancelled
// choice. Each must return 0, and the first three are also checked for frames sent.
TEST_F(MeasurementWindows, a_refused_file_changes_and_sends_nothing_and_says_why) {
  ui::CMainWnd& wnd = OpenConnected();
  auto& manager = wnd.manager();
  // This is a copy, not a reference, so the comparison at the end is against the values from
  // before the imports.
  const model::EqBand before = manager.profile().GetChannelEqBands(0)[3];
  const struct {
    std::string name, text, key;
  } cases[] = {
      {"plain.txt", "just some text\n", "${filter_setting_format_error}"},
      {"empty.txt", "Filter Settings file\n", "${filter_setting_no_filter}"},
      {"broken.txt", "Filter Settings file\nFilter 1: ON PK Fc abc Hz Gain 1 dB Q 1\n",
       "${filter_setting_corrupted_error}"},
  };
  for (const auto& c : cases) {
    boxes_.texts.clear();
    boxes_.titles.clear();
    files_.answers.push_back(WriteFile(c.name, c.text));
    unit_.Recorder().Clear();
    EXPECT_EQ(ui::ShowFilterImportDialog(wnd.GetHWND(), manager), 0u) << c.name;
    // Settle runs before the checks because the absence of frames right after the call would prove
    // little.
    Settle(wnd);
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{c.key})) << c.name;
    EXPECT_EQ(boxes_.titles, (std::vector<std::string>{"${filter_setting_title}"})) << c.name;
    EXPECT_TRUE(Received(device::DSP_EQ_CH).empty()) << c.name;
  }
  // The path is handed out without the file being written, so the failure comes from opening it
  // and not from its content.
  files_.answers.push_back(Dir() / "missing.txt");
  boxes_.texts.clear();
  EXPECT_EQ(ui::ShowFilterImportDialog(wnd.GetHWND(), manager), 0u);
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${filter_setting_file_open_error}"}));
  // Cancel: nothing shown.
  boxes_.texts.clear();
  // No answer is queued for this call, which stands for a user closing the file dialog; unlike the
  // missing file it must stay silent.
  EXPECT_EQ(ui::ShowFilterImportDialog(wnd.GetHWND(), manager), 0u);
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(manager.profile().GetChannelEqBands(0)[3].freq, before.freq);
  EXPECT_EQ(manager.profile().GetChannelEqBands(0)[3].gain, before.gain);
}

TEST_F(MeasurementWindows, undo_of_the_import_window_puts_the_channel_back) {
  ui::CMainWnd& wnd = OpenConnected();
  auto& manager = wnd.manager();
  // The pointer leads into the profile itself, so the checks below see what apply and undo write
  // without fetching the bands again.
  model::EqBand* bands = manager.profile().GetChannelEqBands(1);
  // 777 Hz is neither a default frequency nor one in the test file, so finding it again after the
  // undo can only mean the old band was restored.
  bands[4] = model::EqBand(5.0f, 2.0f, 777, 1, model::kEqPeaking);
  manager.profile().outChannels[1].bypass = 1;
  FilterSettingList list;
  FilterParseError error;
  ASSERT_TRUE(ParseFilterSettingsText(kFile, &list, &error));
  // The window is driven without being opened: manager, channel and parsed list are set by hand,
  // and all three are in place before ApplyFilters is called.
  CFilterSettingImportWnd import;
  import.SetManager(&manager);
  import.SetChannel(1);
  import.SetFile("cabin.txt", list);
  unit_.Recorder().Clear();
  ASSERT_TRUE(import.ApplyFilters());
  // No filter goes to band 4, so apply puts it back to its default. That makes it a good witness:
  // the undo has to restore bands that were merely reset, too.
  EXPECT_EQ(bands[4].freq, model::DefaultEqFreq(31, 4));
  EXPECT_EQ(manager.profile().outChannels[1].bypass, 0);
  ASSERT_TRUE(WaitFrames([&] { return !Received(device::DSP_EQ_BYPASS).empty(); }));
  // The frames of the apply are waited for and then dropped, so that the next wait cannot be
  // satisfied by them instead of by the undo's own.
  unit_.Recorder().Clear();
  import.UndoApply();
  EXPECT_EQ(bands[4].freq, 777);
  EXPECT_EQ(manager.profile().outChannels[1].bypass, 1);
  EXPECT_FALSE(import.applied());
  ASSERT_TRUE(WaitFrames([&] { return !Received(device::DSP_EQ_BYPASS).empty(); }));
  // Byte 4 is the high byte of the frequency: 777 >> 8 is 3, while a frequency below 256 Hz would
  // give 0. Indexing the frames by 4 relies on the bands being sent in order from 0.
  EXPECT_EQ(Received(device::DSP_EQ_CH)[4].payload[4], 777 >> 8);
  EXPECT_EQ(Received(device::DSP_EQ_BYPASS)[0].payload[4], 1);
}

// The window lists, before anything is applied, each band a filter will
// go to with what the band will hold (clamps and shelf rules included);
// apply writes exactly that into the channel.
TEST_F(MeasurementWindows, the_import_window_lists_the_bands_apply_writes) {
  ui::CMainWnd& wnd = OpenConnected();
  auto& manager = wnd.manager();
  CFilterSettingImportWnd import;
  import.SetManager(&manager);
  import.SetChannel(1);
  ASSERT_TRUE(import.Open(wnd.GetHWND()));
  auto* list = import.GetPaintManager().FindControlAs<kit::CListUI>("filter_list");
  ASSERT_NE(list, nullptr);
  // The list exists and is empty before a file is chosen; the rows come from parsing, not from
  // opening the window.
  EXPECT_EQ(list->GetElementCount(), 0) << "no file yet";
  import.SelectAndParseFile(WriteFile("cabin.txt",
                                      "Filter Settings file\n"
                                      "Filter  1: ON  PK  Fc   60.0 Hz  Gain -3.0 dB  Q 2.000\n"
                                      "Filter  2: ON  LS  Fc    100 Hz  Gain  9.0 dB  Q 1.000\n"
                                      "Filter  3: ON  AP  Fc    500 Hz  Gain  4.0 dB  Q 0.700\n"
                                      "Filter  4: ON  PK  Fc   1000 Hz  Gain  2.5 dB  Q 4.000\n"
                                      "Filter  5: ON  PK  Fc   8000 Hz  Gain -25 dB  Q 1.000\n")
                                .string());
  // Type names are looked up through the current text source, as the expected cells must match
  // whatever language or stand-alone keys are in force.
  const auto text = [](std::string_view key) { return model::CurrentTextSource().LookupText(key); };
  struct Row {
    int band;  // 0-based
    std::uint8_t type;
    int freq;
    float gain, q;
    std::vector<std::string> shown;
  };
  // One table serves both halves of the test: what the list shows, and what apply writes. The band
  // is shown counting from 1, so band 5 appears as "6", and a thin space separates number and
  // unit. The last row shows the file's -25 dB already held at -18.
  const std::vector<Row> rows = {
      {5, 0, 60, -3.0f, 2.0f, {"6", text("${eq_peak}"), "60\u2009Hz", "-3.0\u2009dB", "2.00"}},
      // A shelf's gain is held to 6 dB and its Q to 5.8.
      {7, 2, 100, 6.0f, 5.8f, {"8", text("${eq_low_shelf}"), "100\u2009Hz", "6.0\u2009dB", "5.80"}},
      // An all-pass has no gain.
      {14,
       1,
       500,
       0.0f,
       0.7f,
       {"15", text("${eq_all_pass}"), "500\u2009Hz", "0.0\u2009dB", "0.70"}},
      {17, 0, 1000, 2.5f, 4.0f, {"18", text("${eq_peak}"), "1000\u2009Hz", "2.5\u2009dB", "4.00"}},
      {26,
       0,
       8000,
       -18.0f,
       1.0f,
       {"27", text("${eq_peak}"), "8000\u2009Hz", "-18.0\u2009dB", "1.00"}},
  };
  ASSERT_EQ(list->GetElementCount(), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* element = dynamic_cast<kit::CListTextElementUI*>(list->GetElementAt(static_cast<int>(i)));
    ASSERT_NE(element, nullptr);
    std::vector<std::string> shown;
    for (int column = 0; column < 5; ++column) shown.push_back(element->GetText(column));
    EXPECT_EQ(shown, rows[i].shown) << i;
  }

  kit::CControlUI* apply = import.GetPaintManager().FindControl("apply_btn");
  ASSERT_NE(apply, nullptr);
  unit_.Recorder().Clear();
  // Apply is triggered by a click on the button and not by a direct call, so the button's
  // connection to the action is tested as well.
  kit::testing::Click(import, kit::testing::Centre(*apply));
  Pump();
  ASSERT_TRUE(import.applied());
  const model::EqBand* bands = manager.profile().GetChannelEqBands(1);
  for (const Row& row : rows) {
    EXPECT_EQ(bands[row.band].type, row.type) << row.band;
    EXPECT_EQ(bands[row.band].freq, row.freq) << row.band;
    EXPECT_FLOAT_EQ(bands[row.band].gain, row.gain) << row.band;
    EXPECT_FLOAT_EQ(bands[row.band].q, row.q) << row.band;
  }
  ASSERT_TRUE(WaitFrames([&] { return !Received(device::DSP_EQ_BYPASS).empty(); }));
  // The channel given to SetChannel decides where the frames go; this test never sets the
  // profile's current channel.
  for (const auto& f : Received(device::DSP_EQ_CH)) EXPECT_EQ(f.payload[2], 1);
  EXPECT_EQ(list->GetElementCount(), static_cast<int>(rows.size())) << "still what it applies";
  import.DestroyWindow();
  Pump();
}

// The window's counts and status lines take the language's own marks: a
// Chinese line never mixes ASCII ":" and ";" with its full-width "，".
TEST_F(MeasurementWindows, the_import_windows_lines_use_the_languages_own_punctuation) {
  ui::CMainWnd& wnd = OpenConnected();
  std::string file = "Filter Settings file\n";
  // The frequencies run from 40 to 9640 Hz in steps of 300, all in range, so the 33 - 31 = 2
  // skipped filters are due to the lack of bands.
  for (int i = 0; i < 33; ++i)  // two more than the channel has bands
    file += "Filter " + std::to_string(i + 1) + ": ON  PK  Fc " + std::to_string(40 + 300 * i) +
            " Hz  Gain -1.0 dB  Q 2.000\n";
  // An unsupported type is counted as ignored when the file is read, separately from filters
  // skipped for lack of a band. It therefore does not raise the count of 33.
  file += "Filter 34: ON  LP  Fc 12000 Hz\n";  // a type the unit has not
  const std::string path = WriteFile("many.txt", file).string();
  struct Case {
    const char* language;
    const char* file;
    std::string label_gap, list_gap;
  };
  const Case cases[] = {{"en", "lan\\lan_en.xml", ": ", "; "},
                        {"cn_zh", "lan\\lan_cn.xml", "\uFF1A", "\uFF1B"}};
  // The source is declared before the scoped object that refers to it, so it is destroyed after
  // it.
  const ui::SkinTextSource texts;  // as the program installs it
  const model::ScopedTextSource use_texts(texts);
  auto& rm = kit::CResourceManager::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // A language that cannot be selected yet is loaded from its file first; one loaded by an
    // earlier test is simply selected.
    if (!rm.SelectLanguage(c.language)) {
      ASSERT_EQ(rm.LoadLanguage(c.file, c.language), 1);
    }
    const auto text = [](std::string_view key) {
      return model::CurrentTextSource().LookupText(key);
    };
    CFilterSettingImportWnd import;
    import.SetManager(&wnd.manager());
    import.SetChannel(1);
    ASSERT_TRUE(import.Open(wnd.GetHWND()));
    import.SelectAndParseFile(path);
    kit::CPaintManagerUI& pm = import.GetPaintManager();
    const auto shown = [&](std::string_view name) { return pm.FindControl(name)->GetText(); };
    // Count and ready line are copied before the click, because applying replaces the text of the
    // same status label.
    const std::string count = shown("filter_count_label");
    const std::string ready = shown("status_label");
    kit::testing::Click(import, kit::testing::Centre(*pm.FindControl("apply_btn")));
    Pump();
    ASSERT_TRUE(import.applied());
    const std::string applied = shown("status_label");
    // Without this check a failed lookup would give empty words on both sides, and the comparisons
    // below would pass on punctuation alone.
    ASSERT_FALSE(text("${filter_setting_filter_count}").empty()) << "the language's texts";
    EXPECT_EQ(count, text("${filter_setting_filter_count}") + c.label_gap + "33");
    EXPECT_EQ(ready, text("${filter_setting_ready}") + c.list_gap +
                         text("${filter_setting_ignored}") + c.label_gap + "1");
    EXPECT_EQ(applied, text("${filter_setting_applied}") + " (31)" + c.list_gap +
                           text("${filter_setting_skipped}") + c.label_gap + "2");
    if (std::string_view(c.language) == "cn_zh") {
      for (const std::string& line : {count, ready, applied})
        EXPECT_EQ(line.find_first_of(":;"), std::string::npos) << line;
    }
    import.DestroyWindow();
    Pump();
  }
  // The resource manager is one shared instance, so English is selected again for the tests that
  // run later.
  rm.SelectLanguage("en");
}

}  // namespace
}  // namespace velmox::measurement
