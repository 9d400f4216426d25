// The automatic EQ window: its opener through the launcher, the mapping
// modes, the signature and the settings it keeps, a duplicate assignment
// snapping back, apply being all or nothing, undo resending exactly the
// channels it changed, background smoothing one record a tick, and what
// mapping fitted filters onto the bands' default frequencies costs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "measurement/auto_eq_fitter.h"
#include "measurement/mdat_reader.h"
#include "measurement/response_math.h"
#include "measurement/windows/auto_eq_wnd.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "tests/ui/read_only_settings.h"
#include "windows_fixture.h"

namespace velmox::measurement {
namespace {

using emulator::Frame;
using testing::Bytes;

std::string Data(const char* name) {
  return std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/" + name;
}

MeasurementDocument Read(const char* name) {
  MeasurementDocument document;
  EXPECT_TRUE(ParseMdatFile(Data(name), &document, nullptr)) << name;
  return document;
}

// ---- the pieces, without a window -------------------------------------------

TEST(AutoEqPieces, signature_is_fnv1a_over_names_counts_and_rounded_ends) {
  MeasurementDocument empty;
  EXPECT_EQ(MappingSignature(empty), 0x811C9DC5u);
  MeasurementDocument one;
  one.records.resize(1);
  one.records[0].name = "A";
  one.records[0].points.resize(2);
  one.records[0].startFreq = 19.6;   // 20
  one.records[0].endFreq = 20000.4;  // 20000
  // FNV-1a: 'A', then the words 2, 20 and 20000.
  std::uint32_t h = 0x811C9DC5u;
  for (std::uint32_t v : {0x41u, 2u, 20u, 20000u}) h = (h ^ v) * 16777619u;
  EXPECT_EQ(MappingSignature(one), h);
  one.records[0].endFreq = 19999.6;  // rounds to the same
  EXPECT_EQ(MappingSignature(one), h);
  one.records[0].name = "B";
  EXPECT_NE(MappingSignature(one), h);
  EXPECT_NE(MappingSignature(Read("cabin_eight.mdat")), MappingSignature(Read("cabin_two.mdat")));
}

TEST(AutoEqPieces, target_levels) {
  const struct {
    const char* text;
    bool ok;
    double level;
  } cases[] = {{"80", true, 80},    {"79.6", true, 79.6}, {"-120", true, -120}, {"150", true, 150},
               {"+90", true, 90},   {" 80 ", true, 80},   {"80 dB", true, 80},  {"80dB", true, 80},
               {"151", false, 0},   {"-120.5", false, 0}, {"abc", false, 0},    {"", false, 0},
               {"80 Hz", false, 0}, {"8,0", false, 0},    {"inf", false, 0},    {"nan", false, 0},
               {"1e999", false, 0}, {"-inf", false, 0},   {"0x50", false, 0}};
  for (const auto& c : cases) {
    double level = 0;
    EXPECT_EQ(ParseTargetLevel(c.text, &level), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(level, c.level) << c.text;
    }
  }
}

TEST(AutoEqPieces, fitted_filters_take_the_nearest_free_default_band) {
  model::EqBand bands[31];
  const AutoEqBand fitted[] = {
      {980, 2.0, -3.0, 0, 1}, {1030, 3.0, 4.0, 0, 1}, {1100, 50, -30, 0, 1}};
  EXPECT_TRUE(MapFittedBands(bands, 31, fitted, 3, false));
  // 980 Hz takes 1000 Hz (band 17); 1030 Hz the nearest other free band,
  // 1250 Hz; 1100 Hz then 800 Hz. Frequencies stay the defaults.
  EXPECT_EQ(bands[17].freq, 1000);
  EXPECT_FLOAT_EQ(bands[17].gain, -3.0f);
  EXPECT_EQ(bands[18].freq, 1250);
  EXPECT_FLOAT_EQ(bands[18].gain, 4.0f);
  EXPECT_EQ(bands[16].freq, 800);
  EXPECT_FLOAT_EQ(bands[16].gain, -18.0f);
  EXPECT_FLOAT_EQ(bands[16].q, model::CurrentModel().mEQ_FACTOR_MAX);
  EXPECT_EQ(bands[0].gain, 0.0f);
  std::vector<std::uint8_t> all(31, 1);
  EXPECT_EQ(FindNearestFreeEqBand(bands, 31, 1000, all), -1);
  EXPECT_EQ(FindNearestFreeEqBand(bands, 31, NAN, std::vector<std::uint8_t>(31, 0)), -1);
  EXPECT_EQ(FindNearestFreeEqBand(bands, 0, 1000, std::vector<std::uint8_t>(31, 0)), -1);
}

TEST(AutoEqPieces, display_text_of_record_names) {
  EXPECT_EQ(NarrowToDisplayText(""), u"");
  EXPECT_EQ(NarrowToDisplayText("Seat \xE5\xBA\xA7"), u"Seat \u5EA7");
  EXPECT_EQ(NarrowToDisplayText("a\xFF"
                                "b"),
            u"a\uFFFDb");
}

TEST(AutoEqPieces, row_labels) {
  MeasurementRecord r;
  EXPECT_EQ(FormatRecordLabel(0, r, false), "No.01");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  r.date = 1700000000000;  // 2023-11-14 22:13 UTC
  EXPECT_EQ(FormatRecordLabel(11, r, false), "No.12 11/14/2023 22:13");
  EXPECT_EQ(FormatRecordLabel(11, r, true), "No.12 2023-11-14 22:13");
}

// What mapping onto the default frequencies costs: the fit's RMS error with
// the fitted frequencies and with the bands' default ones, per record of the
// test measurements. The figures are written to the test's output.
TEST(AutoEqPieces, mapping_onto_default_frequencies_costs_fit_error) {
  double worst = 0, sum_fitted = 0, sum_mapped = 0;
  int records = 0;
  for (const char* file : {"cabin_eight.mdat", "cabin_two.mdat"}) {
    const MeasurementDocument document = Read(file);
    for (const MeasurementRecord& record : document.records) {
      std::vector<MeasurementPoint> smoothed(record.points.size());
      SmoothingWidths widths;
      SmoothingDefaults(&widths);
      ASSERT_EQ(SmoothResponse(record.points.data(), record.points.size(), widths, smoothed.data()),
                0);
      AutoEqParams params;
      AutoEqDefaultParams(&params);
      std::vector<AutoEqBand> fitted(31);
      AutoEqStats stats;
      ASSERT_EQ(AutoEqFit(smoothed.data(), smoothed.size(), &params, fitted.data(), 31, &stats), 0);
      model::EqBand bands[31];
      MapFittedBands(bands, 31, fitted.data(), stats.bandCount, false);
      std::vector<AutoEqBand> mapped;
      for (const auto& b : bands)
        if (b.gain != 0) mapped.push_back({double(b.freq), b.q, b.gain, 0, 1});
      AutoEqStats after;
      ASSERT_EQ(ComputeFitStats(smoothed.data(), smoothed.size(), params, mapped.data(),
                                static_cast<int>(mapped.size()), &after),
                0);
      std::printf("%s %s: rms before %.2f dB, fitted %.2f dB, on default bands %.2f dB\n", file,
                  record.name.c_str(), stats.rmsBefore, stats.rmsAfter, after.rmsAfter);
      worst = std::max(worst, after.rmsAfter - stats.rmsAfter);
      sum_fitted += stats.rmsAfter;
      sum_mapped += after.rmsAfter;
      ++records;
      EXPECT_LT(after.rmsAfter, stats.rmsBefore) << record.name;  // still an improvement
    }
  }
  std::printf("mean rms fitted %.2f dB, on default bands %.2f dB, worst increase %.2f dB\n",
              sum_fitted / records, sum_mapped / records, worst);
}

TEST(AutoEqPieces, the_fitting_pass_is_all_or_nothing) {
  const MeasurementDocument document = Read("mixed_rate.mdat");
  std::vector<std::vector<MeasurementPoint>> smoothed(2);
  for (int r = 0; r < 2; ++r) {
    const auto& points = document.records[r].points;
    smoothed[r].resize(points.size());
    SmoothingWidths widths;
    SmoothingDefaults(&widths);
    ASSERT_EQ(SmoothResponse(points.data(), points.size(), widths, smoothed[r].data()), 0);
  }
  model::Profile profile;
  std::vector<AutoEqChannelFit> fits;
  EXPECT_EQ(FitAssignedRecords(document, smoothed, {0, 1}, profile, 80, &fits),
            "${auto_eq_fit_error}");
  EXPECT_TRUE(fits.empty());
  EXPECT_EQ(FitAssignedRecords(document, smoothed, {2, 2}, profile, 80, &fits),
            "${auto_eq_duplicate_mapping}");
  EXPECT_EQ(FitAssignedRecords(document, smoothed, {-1, -1}, profile, 80, &fits),
            "${auto_eq_no_mapping}");
  EXPECT_EQ(FitAssignedRecords(document, smoothed, {3, -1}, profile, 80, &fits), "");
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].channel, 3);
  EXPECT_GT(fits[0].bands.size(), 0u);
  EXPECT_LE(fits[0].bands.size(), 31u);
}

// ---- the window against the unit ----------------------------------------------

class AutoEq : public testing::MeasurementWindows {
 protected:
  void SetUp() override {
    testing::MeasurementWindows::SetUp();
    const char* cache = std::getenv("XDG_CACHE_HOME");
    previous_cache_ = cache ? cache : "";
    ::setenv("XDG_CACHE_HOME", (Dir() / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (eq_) {
      eq_->DestroyWindow();
      Pump();
      eq_.reset();
    }
    testing::MeasurementWindows::TearDown();
    if (previous_cache_.empty()) {
      ::unsetenv("XDG_CACHE_HOME");
    } else {
      ::setenv("XDG_CACHE_HOME", previous_cache_.c_str(), 1);
    }
  }
  // A window over the connected session (current channel `base`).
  CAutoEqMainWnd& OpenEq(const char* file, int base = 2) {
    if (!wnd_) OpenConnected();
    if (eq_) {
      eq_->DestroyWindow();
      Pump();
    }
    wnd_->manager().profile().currOutChannel = base;
    eq_ = std::make_unique<CAutoEqMainWnd>();
    eq_->SetManager(&wnd_->manager());
    EXPECT_TRUE(eq_->Open(wnd_->GetHWND()));
    if (file) {
      EXPECT_TRUE(eq_->LoadMdatFile(Data(file)));
    }
    boxes_.texts.clear();
    return *eq_;
  }
  kit::CComboUI* Combo(int record) {
    return eq_->GetPaintManager().FindControlAs<kit::CComboUI>("mapping_combo_" +
                                                               std::to_string(record));
  }
  void Choose(int record, int item) {
    kit::CComboUI* combo = Combo(record);
    ASSERT_NE(combo, nullptr);
    combo->SelectItem(item, true);  // as a pick in the drop-down list
    Pump();
  }
  void ClickControl(std::string_view name) {
    kit::CControlUI* control = eq_->GetPaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    kit::testing::Click(*eq_, kit::testing::Centre(*control));
    Pump();
  }
  std::string Ini(const std::string& key) {
    return platform::GetPrivateProfileString("auto_eq", key, "<none>", platform::GetIniFilePath());
  }
  // The channels of the EQ band frames the unit received.
  std::vector<int> EqChannels() {
    std::vector<int> channels;
    for (const auto& f : Received(device::DSP_EQ_CH))
      if (channels.empty() || channels.back() != f.payload[2]) channels.push_back(f.payload[2]);
    return channels;
  }
  bool SettleFrames(std::size_t count) {
    return WaitFor([&] { return Received(device::DSP_EQ_BYPASS).size() >= count; });
  }

  std::unique_ptr<CAutoEqMainWnd> eq_;
  std::string previous_cache_;
};

TEST_F(AutoEq, opener_asks_for_a_file_and_runs_the_window_through_the_launcher) {
  ui::CMainWnd& main = OpenConnected();
  // Cancelled: closes with 0 at once.
  EXPECT_EQ(ui::ShowAutoEqWindow(main.GetHWND(), main.manager()), 0u);
  // A file: the window runs until closed; the dialog offers measurement files.
  files_.answers.push_back(Data("cabin_eight.mdat"));
  testing::StepOwner owner;
  std::string shown_file;
  std::size_t records = 0;
  owner.steps = {[&] {
    auto* w = dynamic_cast<CAutoEqMainWnd*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByTitle("autoeqmainwnd")));
    if (!w) return false;
    shown_file = w->GetPaintManager().FindControl("file_name_label")->GetText();
    records = w->document().records.size();
    kit::CControlUI* close = w->GetPaintManager().FindControl("close_text_btn");
    kit::testing::Click(*w, kit::testing::Centre(*close));
    return true;
  }};
  ASSERT_TRUE(owner.Start());
  EXPECT_EQ(ui::ShowAutoEqWindow(owner.GetHWND(), main.manager()), 0u);
  EXPECT_TRUE(owner.Done());
  EXPECT_EQ(files_.last.filters.front().second, "*.mdat");
  EXPECT_EQ(shown_file, "cabin_eight.mdat");
  EXPECT_EQ(records, 8u);
  owner.DestroyWindow();
}

TEST_F(AutoEq, only_measurement_files_are_read) {
  CAutoEqMainWnd& w = OpenEq(nullptr);
  const auto txt = WriteFile("data.txt", "x");
  EXPECT_FALSE(w.LoadMdatFile(txt.string()));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${auto_eq_format_error}"}));
  std::filesystem::copy_file(Data("front.mdat"), Dir() / "DATA.MDAT");
  EXPECT_TRUE(w.LoadMdatFile((Dir() / "DATA.MDAT").string()));
  boxes_.texts.clear();
  const auto broken = WriteFile("broken.mdat", "not a stream");
  EXPECT_FALSE(w.LoadMdatFile(broken.string()));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${auto_eq_format_error}"}));
  EXPECT_EQ(w.document().records.size(), 1u);  // the previous file stays
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>(2, "${auto_eq}"))) << "titled by the window";
}

TEST_F(AutoEq, mapping_modes_follow_the_base_channel) {
  OpenConnected();
  wnd_->manager().profile().outChannelCount = 6;
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat", 2);
  EXPECT_EQ(w.mapping_mode(), 0);
  EXPECT_EQ(w.mapping(), (std::vector<int>{2, -1, -1, -1, -1, -1, -1, -1}));
  ClickControl("mapping_mode_sequential");
  EXPECT_EQ(w.mapping_mode(), 1);
  EXPECT_EQ(w.mapping(), (std::vector<int>{2, 3, 4, 5, -1, -1, -1, -1}));
  EXPECT_EQ(Ini("mapping_mode"), "1");
  ASSERT_NE(Combo(3), nullptr);
  EXPECT_EQ(Combo(3)->GetCurSel(), 6);  // CH6
  EXPECT_EQ(Combo(3)->GetCount(), 7);   // none and six channels
  ClickControl("mapping_mode_first");
  EXPECT_EQ(w.mapping(), (std::vector<int>{2, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(Ini("mapping_mode"), "0");
}

// The window keeps its mapping and target level in the settings file: when
// the file refuses, the user is told once per run, and the choices hold for
// this run.
TEST_F(AutoEq, a_settings_file_that_refuses_the_mapping_is_told_once) {
  OpenConnected();
  wnd_->manager().profile().outChannelCount = 6;
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat", 2);
  const ui::testing::ReadOnlySettingsFile read_only(platform::GetIniFilePath());
  const std::string mode_before = Ini("mapping_mode");
  ClickControl("mapping_mode_sequential");
  EXPECT_EQ(w.mapping_mode(), 1);
  EXPECT_EQ(read_only.NoticesIn(boxes_.texts), 1);
  EXPECT_EQ(read_only.FailuresIn(boxes_.failures), 1) << "as a failure of the settings file";
  auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>("target_db_edit");
  ASSERT_NE(edit, nullptr);
  kit::testing::TypeInto(w, *edit, "75");
  kit::testing::Key(w, kit::VK_RETURN);
  Pump();
  EXPECT_EQ(edit->GetText(), "75");
  ClickControl("mapping_mode_first");
  EXPECT_EQ(w.mapping(), (std::vector<int>{2, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(boxes_.texts.size(), 1u) << "told once";
  EXPECT_EQ(Ini("mapping_mode"), mode_before) << "the file is as the user made it";
}

TEST_F(AutoEq, a_duplicate_assignment_snaps_back_and_custom_mappings_are_kept_per_file) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat", 2);
  // Record 1 asks for channel 2, which record 0 holds: the combo snaps back.
  Choose(1, 3);
  EXPECT_EQ(Combo(1)->GetCurSel(), 0);
  EXPECT_EQ(w.mapping()[1], -1);
  EXPECT_FALSE(Combo(1)->GetItemAt(3)->IsEnabled());  // CH3 is taken
  EXPECT_TRUE(Combo(0)->GetItemAt(3)->IsEnabled());   // but not for its holder
  // A free channel: custom mode, saved with the file's signature.
  Choose(1, 6);
  EXPECT_EQ(w.mapping()[1], 5);
  EXPECT_EQ(w.mapping_mode(), 2);
  EXPECT_EQ(w.selected_record(), 1);
  EXPECT_EQ(Ini("mapping_mode"), "2");
  EXPECT_EQ(Ini("custom_mapping_count"), "8");
  char signature[16];
  std::snprintf(signature, sizeof signature, "%08x", MappingSignature(w.document()));
  EXPECT_EQ(Ini("custom_mapping_signature"), signature);
  EXPECT_EQ(Ini("custom_mapping_1"), "5");
  EXPECT_FALSE(Combo(0)->GetItemAt(6)->IsEnabled());
  // The same file again: the custom mapping comes back.
  CAutoEqMainWnd& again = OpenEq("cabin_eight.mdat", 2);
  EXPECT_EQ(again.mapping_mode(), 2);
  EXPECT_EQ(again.mapping(), (std::vector<int>{2, 5, -1, -1, -1, -1, -1, -1}));
  // Another file: first mode; the ini records mode 0 at the next save.
  CAutoEqMainWnd& other = OpenEq("cabin_two.mdat", 2);
  EXPECT_EQ(other.mapping_mode(), 0);
  EXPECT_EQ(other.mapping(), (std::vector<int>{2, -1}));
  EXPECT_EQ(Ini("mapping_mode"), "2");
  ClickControl("apply_btn");
  EXPECT_EQ(Ini("mapping_mode"), "0");
}

TEST_F(AutoEq, target_texts) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat");
  kit::CPaintManagerUI& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<kit::CEditUI>("target_db_edit");
  ASSERT_NE(edit, nullptr);
  const std::string no_value =
      kit::CResourceManager::GetInstance().GetText("${edit_refused_no_value}");
  ASSERT_FALSE(no_value.empty());
  // How a refusal is told: a text that is no number by the note beside the
  // edit, as in every value edit; a number beyond the levels taken by a box.
  enum class Told { kTaken, kNote, kBox };
  // In order: a refused text shows the level held before it, and the
  // settings file keeps that level.
  const struct {
    const char* typed;
    const char* shown;  // and kept in the settings file
    Told told;
  } cases[] = {
      {"79.6", "80", Told::kTaken}, {"75", "75", Told::kTaken},   {"abc", "75", Told::kNote},
      {"151", "75", Told::kBox},    {"nan", "75", Told::kNote},   {"1e999", "75", Told::kNote},
      {" 82 ", "82", Told::kTaken}, {"", "82", Told::kNote},      {"70 dB", "70", Told::kTaken},
      {"70 Hz", "70", Told::kNote}, {"-12", "-12", Told::kTaken}, {"-0", "0", Told::kTaken},
      {"-0.4", "0", Told::kTaken},  {"2,5", "0", Told::kNote}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes_.texts.clear();
    pm.HidePassingNote();
    kit::testing::TypeInto(w, *edit, c.typed);
    if (!*c.typed) kit::testing::Key(w, kit::VK_BACK);  // the selected level cleared
    kit::testing::Key(w, kit::VK_RETURN);
    EXPECT_EQ(edit->GetText(), c.shown);
    EXPECT_EQ(Ini("target_spl_db"), c.shown);
    EXPECT_EQ(boxes_.texts.size(), c.told == Told::kBox ? 1u : 0u);
    const kit::PassingNote& note = pm.GetPassingNote();
    EXPECT_EQ(note.IsShown(), c.told == Told::kNote);
    if (c.told == Told::kNote) {
      EXPECT_EQ(note.beside(), edit);
      EXPECT_EQ(note.text(), no_value);
    }
  }
  // A typed level that is not finite never reaches a fit.
  kit::testing::TypeInto(w, *edit, "inf");
  unit_.Recorder().Clear();
  EXPECT_FALSE(w.ApplyAutoEq());
  EXPECT_EQ(boxes_.texts.back(), "${auto_eq_target_invalid}");
  EXPECT_TRUE(Received(device::DSP_EQ_CH).empty());
}

// The target steps as every value edit does: one dB per arrow key or notch
// of the wheel, from the level typed (Enter not pressed) or, untouched, from
// the level held; the level stepped to is kept as Enter keeps one, and the
// ends of the range hold.
TEST_F(AutoEq, the_target_steps_from_the_typed_level_with_the_arrows_and_the_wheel) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat");
  auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>("target_db_edit");
  ASSERT_NE(edit, nullptr);
  const struct {
    const char* typed;  // "" : nothing typed, the level held steps
    kit::WPARAM key;    // the arrow pressed, or 0 for the wheel
    int notch;          // the wheel's notch over the edit
    const char* shown;  // and kept in the settings file
  } cases[] = {{"80", kit::VK_UP, 0, "81"},
               {"80", kit::VK_DOWN, 0, "79"},
               {"72.4", 0, 1, "73"},
               {"", 0, -1, "72"},
               {"", kit::VK_UP, 0, "73"},
               {"150", kit::VK_UP, 0, "150"},
               {"-120", kit::VK_DOWN, 0, "-120"},
               {"70 dB", kit::VK_DOWN, 0, "69"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.key ? " and an arrow" : " and the wheel"));
    if (*c.typed) {
      kit::testing::TypeInto(w, *edit, c.typed);
    } else {
      w.GetPaintManager().SetFocus(edit);
    }
    if (c.key) {
      kit::testing::Key(w, c.key);
    } else {
      kit::testing::Wheel(w, kit::testing::Centre(*edit), c.notch);
    }
    EXPECT_EQ(edit->GetText(), c.shown);
    EXPECT_TRUE(edit->IsWholeTextSelected()) << "the step selects " << edit->GetText();
    EXPECT_EQ(Ini("target_spl_db"), c.shown);
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(AutoEq, a_record_the_fitter_cannot_use_sends_nothing) {
  CAutoEqMainWnd& w = OpenEq("mixed_rate.mdat", 2);
  ClickControl("mapping_mode_sequential");
  EXPECT_EQ(w.mapping(), (std::vector<int>{2, 3}));
  const model::EqBand before = wnd_->manager().profile().GetChannelEqBands(2)[5];
  unit_.Recorder().Clear();
  boxes_.texts.clear();
  ClickControl("apply_btn");
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"${auto_eq_fit_error}"}));
  Settle(*wnd_);
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(wnd_->manager().profile().GetChannelEqBands(2)[5].gain, before.gain);
  EXPECT_TRUE(w.applied_channels().empty());
}

TEST_F(AutoEq, apply_sends_the_mapped_channels_and_undo_resends_exactly_those) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat", 2);
  ClickControl("mapping_mode_sequential");
  Choose(2, 0);
  Choose(3, 0);
  Choose(4, 0);
  Choose(5, 0);  // records 0 and 1 on channels 2 and 3; 6 and 7 stay unassigned
  ASSERT_EQ(w.mapping(), (std::vector<int>{2, 3, -1, -1, -1, -1, -1, -1}));
  model::Profile& profile = wnd_->manager().profile();
  const model::Profile opened = profile;
  unit_.Recorder().Clear();
  ClickControl("apply_btn");
  ASSERT_TRUE(SettleFrames(2));
  EXPECT_EQ(EqChannels(), (std::vector<int>{2, 3}));
  EXPECT_EQ(Received(device::DSP_EQ_CH).size(), 62u);
  // Frequencies stay the defaults; the fit lowers the cabin's bass hump.
  for (int b = 0; b < 31; ++b)
    EXPECT_EQ(profile.GetChannelEqBands(2)[b].freq, model::DefaultEqFreq(31, b));
  float low = 0;
  for (int b = 0; b < 8; ++b) low = std::min(low, profile.GetChannelEqBands(2)[b].gain);
  EXPECT_LT(low, -1.0f);
  EXPECT_EQ(w.applied_channels(), (std::vector<int>{2, 3}));
  EXPECT_NE(log_.Text().find("[AutoEq] applied record=0 channel=2"), std::string::npos);
  // A second apply on one channel; undo resends both, once each.
  Choose(1, 0);
  ClickControl("apply_btn");
  EXPECT_EQ(w.applied_channels(), (std::vector<int>{2, 3}));
  ASSERT_TRUE(SettleFrames(3));
  unit_.Recorder().Clear();
  ClickControl("undo_btn");
  ASSERT_TRUE(SettleFrames(2));
  EXPECT_EQ(EqChannels(), (std::vector<int>{2, 3}));
  EXPECT_TRUE(w.applied_channels().empty());
  for (int ch = 0; ch < 8; ++ch)
    for (int b = 0; b < 31; ++b) {
      EXPECT_EQ(profile.GetChannelEqBands(ch)[b].gain, opened.GetChannelEqBands(ch)[b].gain);
      EXPECT_EQ(profile.GetChannelEqBands(ch)[b].freq, opened.GetChannelEqBands(ch)[b].freq);
    }
  const auto first = Received(device::DSP_EQ_CH)[0];
  EXPECT_EQ(first.payload[2], 2);
  EXPECT_EQ(first.payload[3], 0);
}

// Smoothing in the background: one record per tick of the 50 ms timer.
TEST(AutoEqSmoothing, one_record_per_timer_tick) {
  ui::testing::UseProgramSkin();
  auto dir = platform::TempDir::Create("auto-eq-smooth");
  ASSERT_TRUE(dir);
  ::setenv("XDG_CACHE_HOME", (dir->path() / "cache").c_str(), 1);
  platform::ManualClock clock(false);
  platform::ScopedClockOverride use(clock);
  const auto pump = [] { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); };
  {
    CAutoEqMainWnd w;
    ASSERT_TRUE(w.Open({}));
    ASSERT_TRUE(w.LoadMdatFile(Data("cabin_eight.mdat")));
    pump();
    EXPECT_EQ(w.smoothings(), 1);  // the shown record
    EXPECT_TRUE(w.IsSmoothed(0));
    for (int tick = 1; tick <= 7; ++tick) {
      clock.Advance(platform::Millis(49));
      pump();
      EXPECT_EQ(w.smoothings(), tick) << "before tick " << tick;
      clock.Advance(platform::Millis(1));
      pump();
      EXPECT_EQ(w.smoothings(), tick + 1) << "tick " << tick;
    }
    EXPECT_EQ(w.smoothing_progress(), 8u);
    clock.Advance(platform::Millis(500));
    pump();
    EXPECT_EQ(w.smoothings(), 8);  // the timer stopped
    // A second load of the same file smooths nothing: the cache has all.
    ASSERT_TRUE(w.LoadMdatFile(Data("cabin_eight.mdat")));
    EXPECT_EQ(w.smoothings(), 8);
    EXPECT_EQ(w.smoothing_progress(), 8u);
    w.DestroyWindow();
    pump();
  }
  ::unsetenv("XDG_CACHE_HOME");
}

// The chart reads like the main page's: frequencies in 1-2-5 steps with a
// lowercase k and levels every 10 dB, none crowding another; the smoothed
// response is drawn in its legend's colour, which is no warning.
// After an apply, done or refused, the keyboard is on the window's Close,
// not on Apply: an arrow changes nothing, and Return or Space closes the
// window without applying again.
TEST_F(AutoEq, after_an_apply_the_next_key_closes_and_applies_nothing_again) {
  struct Case {
    const char* name;
    const char* file;
    kit::WPARAM closing_key;
  };
  for (const Case c : {Case{"applied, Return", "cabin_eight.mdat", kit::VK_RETURN},
                       Case{"refused, Space", "mixed_rate.mdat", kit::VK_SPACE},
                       Case{"applied, Space", "cabin_eight.mdat", kit::VK_SPACE},
                       Case{"refused, Return", "mixed_rate.mdat", kit::VK_RETURN}}) {
    SCOPED_TRACE(c.name);
    CAutoEqMainWnd& w = OpenEq(c.file, 2);
    ClickControl("mapping_mode_sequential");
    ClickControl("apply_btn");
    Settle(*wnd_);
    const std::vector<int> applied = w.applied_channels();
    const std::vector<int> mapping = w.mapping();
    unit_.Recorder().Clear();
    kit::testing::Key(w, kit::VK_DOWN);
    Pump();
    kit::CControlUI* keyboard = w.GetPaintManager().GetFocus();
    EXPECT_EQ(keyboard ? keyboard->GetName() : "nowhere", "close_text_btn");
    kit::testing::Key(w, c.closing_key);
    Pump();
    Settle(*wnd_);
    EXPECT_TRUE(Received().empty()) << "a key after the apply sent the unit something";
    EXPECT_FALSE(platform::IsWindow(w.GetHWND())) << "the key did not close the window";
    EXPECT_EQ(w.applied_channels(), applied);
    EXPECT_EQ(w.mapping(), mapping);
  }
}

TEST_F(AutoEq, the_chart_is_labelled_and_its_series_are_not_warnings) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat");
  const testing::ChartAxisTexts axes =
      testing::PaintChartAxes(w.GetPaintManager(), "auto_eq_curve");
  EXPECT_EQ(axes.Under(), (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k",
                                                    "5k", "10k", "20k"}));
  EXPECT_EQ(axes.Left(), (std::vector<std::string>{"100", "90", "80", "70", "60", "50", "40"}));
  EXPECT_FALSE(axes.crowded);

  kit::RecordingCanvas canvas;
  w.GetPaintManager().Paint(canvas, {0, 0, 4000, 4000});
  const auto solid = canvas.Calls(kit::DrawOp::kDrawCurve);
  ASSERT_EQ(solid.size(), 1u) << "the smoothed response";
  const kit::ARGB smoothed = solid[0].pen.color;
  const kit::CControlUI* swatch = w.GetPaintManager().FindControl("smoothed_swatch");
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->GetBkColor(), smoothed);
  // The skin's warning colour is #FFE5534B: the series keeps well clear of
  // its hue.
  const auto hue = [](kit::ARGB c) {
    const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0,
                 b = (c & 0xFF) / 255.0;
    return std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
  };
  const double apart = std::fabs(hue(smoothed) - hue(0xFFE5534B));
  EXPECT_GE(std::min(apart, 360 - apart), 45.0) << std::hex << smoothed;
}

// The target level is a series like the others: its line and its key are one
// colour, and that colour is not the accent, which marks what is selected.
TEST_F(AutoEq, the_target_line_and_its_key_share_a_series_colour_that_is_not_the_accent) {
  CAutoEqMainWnd& w = OpenEq("cabin_eight.mdat");
  kit::RecordingCanvas canvas;
  w.GetPaintManager().Paint(canvas, {0, 0, 4000, 4000});
  std::vector<kit::ARGB> target_lines;
  for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawLine))
    if (c.width == 2) target_lines.push_back(c.color);  // the grid's lines are 1 px
  ASSERT_EQ(target_lines.size(), 1u);
  const kit::CControlUI* swatch = w.GetPaintManager().FindControl("target_swatch");
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->GetBkColor(), target_lines[0]);
  constexpr kit::ARGB kAccent = 0xFF38B2A3;
  EXPECT_NE(target_lines[0], kAccent);
}

}  // namespace
}  // namespace velmox::measurement
