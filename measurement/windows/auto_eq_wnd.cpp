// The automatic EQ window.
#include "measurement/windows/auto_eq_wnd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "control/equalizer_manager.h"
#include "control/settings_notice.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/file_dialog.h"
#include "kit/label.h"
#include "kit/list.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/text_util.h"
#include "measurement/auto_eq_fitter.h"
#include "measurement/mdat_reader.h"
#include "measurement/response_math.h"
#include "measurement/smoothing_cache.h"
#include "measurement/windows/reachable_modal.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/text_punctuation.h"
#include "model/typed_value.h"
#include "model/unit_text.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/equalizer_ac.h"

namespace velmox::measurement {

namespace {

// Fits an equalizer to measured responses: a measurement file is parsed into records, each record
// is assigned an output channel, smoothed, fitted towards a target level and mapped onto that
// channel's EQ bands. The document's records, the smoothed curves, the mapping, the list rows and
// their combos are parallel tables sharing one record index, so a new file rebuilds them together.
// An empty smoothed curve means "not smoothed yet"; a timer fills these one by one, while drawing
// or applying smooths a needed record at once. Notify turns user choices into mapping changes, and
// a suppress flag keeps it from taking the code's own control updates for them. Apply changes the
// manager's profile and sends the channels, and Undo returns to the copy taken in SetManager.
constexpr std::string_view kSection = "auto_eq";
constexpr kit::ARGB kRowColor = 0xFF2B2E36;
constexpr kit::ARGB kSelectedRowColor = 0xFF4E5E70;
// The measured (unsmoothed) curve's slot in the chart's dashed set: a blue
// that stands apart from the smoothed curve's red.
constexpr int kMeasuredSlot = 13;

std::string IniString(std::string_view key, std::string_view fallback) {
  return platform::GetPrivateProfileString(kSection, key, fallback, platform::GetIniFilePath());
}
int IniInt(std::string_view key, int fallback) {
  return platform::GetPrivateProfileInt(kSection, key, fallback, platform::GetIniFilePath());
}
// Writes `value` under `key`; a refused write leaves its reason in `problem`
// (the first one of a series of writes).
void WriteIni(std::string_view key, std::string_view value,
              platform::SettingsWriteProblem& problem) {
  platform::SettingsWriteProblem this_write{};
  platform::WritePrivateProfileString(kSection, key, value, platform::GetIniFilePath(),
                                      &this_write);
  if (problem == platform::SettingsWriteProblem::kNone) problem = this_write;
}

// Level of `points` at `f`: the end levels outside, linear over ln f inside.
double LevelAt(const std::vector<MeasurementPoint>& points, double f) {
  // No points give 0 dB. Otherwise the points must rise in frequency, since both the end checks
  // and the binary search depend on it.
  if (points.empty()) return 0.0;
  if (f <= points.front().frequency) return points.front().value;
  if (f >= points.back().frequency) return points.back().value;
  // The two end checks above leave f strictly between the first and last frequency, so the search
  // finds neither begin nor end, and both `*it` and `*(it - 1)` exist.
  const auto it =
      std::lower_bound(points.begin(), points.end(), f,
                       [](const MeasurementPoint& p, double x) { return p.frequency < x; });
  const MeasurementPoint& hi = *it;
  const MeasurementPoint& lo = *(it - 1);
  const double span = std::log(hi.frequency) - std::log(lo.frequency);
  // Two points at the same frequency would divide by zero; the negated test also catches a NaN
  // span, which `span <= 0` would let through.
  if (!(span > 0)) return hi.value;
  // With 80 dB at 100 Hz and 60 dB at 1000 Hz, 316.2 Hz lies halfway on the log scale: t is 0.5
  // and the level 70 dB.
  const double t = (std::log(f) - std::log(lo.frequency)) / span;
  return lo.value + t * (hi.value - lo.value);
}

// Matches "cn" exactly and whatever begins with "zh", such as "zh-tw"; it decides only the date
// order in the record labels.
bool UiIsChinese() {
  const std::string lang = kit::CResourceManager::GetInstance().GetCurrentLanguage();
  return lang == "cn" || lang.rfind("zh", 0) == 0;
}

}  // namespace

// Returns whether this one write succeeded, while `problem` gathers over a series: it must start
// as kNone, keeps the first reason and is not overwritten by later writes. A null `problem` drops
// the reason.
bool WriteAutoEqIniInt(std::string_view key, int value, const std::filesystem::path& settings,
                       platform::SettingsWriteProblem* problem) {
  platform::SettingsWriteProblem this_write{};
  const bool written = platform::WritePrivateProfileString(kSection, key, std::to_string(value),
                                                           settings, &this_write);
  if (problem && *problem == platform::SettingsWriteProblem::kNone) *problem = this_write;
  return written;
}

std::u16string NarrowToDisplayText(std::string_view text) {
  return platform::Utf8ToUtf16(text);
}

// An FNV-1a style hash over the records in order: name up to its first NUL, number of points, and
// start and end frequency rounded to whole numbers. LoadSettings compares it with the stored value
// to see whether a saved custom mapping belongs to this document, so a change to what is mixed, or
// in which order, makes the mappings already saved unusable.
std::uint32_t MappingSignature(const MeasurementDocument& document) {
  std::uint32_t hash = 0x811C9DC5u;
  const auto mix = [&hash](std::uint32_t value) {
    hash ^= value;
    hash *= 16777619u;
  };
  for (const MeasurementRecord& r : document.records) {
    for (char c : r.name) {
      if (c == '\0') break;
      mix(static_cast<unsigned char>(c));
    }
    mix(static_cast<std::uint32_t>(r.points.size()));
    mix(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(r.startFreq))));
    mix(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(r.endFreq))));
  }
  return hash;
}

// Returns the index of the unused band closest to `x` in Hz, or -1 when none is free or the input
// is unusable. With free bands at 100 and 200 Hz, 150 Hz takes the first, because only a strictly
// smaller distance replaces the best; once that one is used, the same call gives the second.
int FindNearestFreeEqBand(const model::EqBand* bands, int count, double x,
                          const std::vector<std::uint8_t>& used) {
  // A NaN must be refused here: every distance to it would be NaN, and the first free band would
  // win whatever its frequency.
  if (!bands || count <= 0 || !std::isfinite(x)) return -1;
  int best = -1;
  double best_distance = 0;
  // Bands beyond the end of `used` are not considered, so a short table limits the search instead
  // of being read past its end.
  const int limit = std::min(count, static_cast<int>(used.size()));
  for (int i = 0; i < limit; ++i) {
    if (used[static_cast<std::size_t>(i)]) continue;
    const double d = std::fabs(bands[i].freq - x);
    if (best < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Index 0 gives "No.01". The date is appended in local time, month first unless `chinese` asks for
// year first; a record whose date is zero, negative or not convertible keeps the number alone.
std::string FormatRecordLabel(unsigned index, const MeasurementRecord& record, bool chinese) {
  char text[64];
  std::snprintf(text, sizeof text, "No.%02u", index + 1);
  if (record.date <= 0) return text;
  // The record's date counts milliseconds, and time_t is taken here in seconds.
  const std::time_t seconds = static_cast<std::time_t>(record.date / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return text;
  if (chinese) {
    std::snprintf(text, sizeof text, "No.%02u %04d-%02d-%02d %02d:%02d", index + 1,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
  } else {
    std::snprintf(text, sizeof text, "No.%02u %02d/%02d/%04d %02d:%02d", index + 1,
                  local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour,
                  local.tm_min);
  }
  return text;
}

// Accepts levels from -120 to 150, both ends included. `*level` is written only on success, so
// callers can preset a fallback and keep it when the text is refused.
bool ParseTargetLevel(std::string_view text, double* level) {
  const std::optional<double> value = model::ReadTypedValue(text, model::Unit::kDecibel);
  if (!value || *value < -120.0 || *value > 150.0) return false;
  if (level) *level = *value;
  return true;
}

std::string TargetLevelText(double level) {
  return model::ValueWithUnit(level, model::Unit::kNone, 0);
}

// Bundles reading, holding and showing a level, so that Enter, leaving the edit and the step keys
// all follow one rule. The reader refuses typed text outside the range, whereas the second
// function clamps: a level of 151 reached by calculation is held as 150.
control::ValueEditRule TargetLevelRule() {
  return {[](std::string_view text) -> std::optional<double> {
            double level = 0;
            if (!ParseTargetLevel(text, &level)) return std::nullopt;
            return level;
          },
          [](double level) { return std::clamp(control::HeldWhole(level), -120.0, 150.0); },
          [](double level) { return TargetLevelText(level); }};
}

// Fills `count` points spaced evenly in ln f from the model's lowest EQ frequency to 20 kHz.
// `count` must be at least 2, because the step divides by count - 1. With a lowest frequency of 20
// Hz and 121 points, point 60 falls at sqrt(20 * 20000), about 632 Hz. Frequencies outside the
// measurement get its end levels from LevelAt.
void BuildDisplayCurve(const std::vector<MeasurementPoint>& smoothed, double* frequencies,
                       double* levels, int count) {
  const double f1 = model::CurrentModel().mEQ_FREQ_MIN;
  const double l1 = std::log(f1), l2 = std::log(20000.0);
  for (int d = 0; d < count; ++d) {
    const double f = std::exp(l1 + (l2 - l1) * d / (count - 1));
    frequencies[d] = f;
    levels[d] = LevelAt(smoothed, f);
  }
}

// Rewrites a channel's whole band set: all `n` bands are reset first, then each fitted filter
// takes the nearest band still free. Earlier filters choose first, so a later one close by moves
// to a neighbouring band. The result tells whether an enabled band has a gain that matters, which
// ApplyAutoEq uses to decide on lifting the bypass.
bool MapFittedBands(model::EqBand* bands, int n, const AutoEqBand* fitted, int count, bool log) {
  const model::ModelConfig& cfg = model::CurrentModel();
  model::ResetEqBands(bands, n);
  std::vector<std::uint8_t> used(static_cast<std::size_t>(std::max(n, 0)), 0);
  bool audible = false;
  int placed = 0;
  for (int k = 0; k < count && placed < n; ++k) {
    const AutoEqBand& filter = fitted[k];
    const int b = FindNearestFreeEqBand(bands, n, filter.frequency, used);
    if (b < 0) break;
    used[static_cast<std::size_t>(b)] = 1;
    model::EqBand& band = bands[b];
    // Only Q, gain, enable and type are taken over; the band keeps its own frequency, so the
    // filter acts at the nearest band rather than exactly where it was fitted. A fitted gain of 15
    // dB is held at 12, and one of -20 dB at -18.
    band.q = std::clamp(static_cast<float>(filter.q), cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    band.gain = std::clamp(static_cast<float>(filter.gain), -18.0f, 12.0f);
    band.enable = filter.enabled ? 1 : 0;
    band.type = model::kEqPeaking;
    ++placed;
    if (band.enable && std::fabs(band.gain) > 0.001f) audible = true;
    if (log)
      platform::LogPrint("[AutoEq] map fitted freq=%.1fHz to eq[%d] freq=%dHz\n", filter.frequency,
                         b, band.freq);
  }
  return audible;
}

// Fits the records that are mapped to an existing channel, without touching the profile. Returns
// an empty string on success, otherwise the text key to show. `fits` is cleared at the start and
// filled only when the whole pass succeeds, so a caller never sees half a result.
std::string FitAssignedRecords(const MeasurementDocument& document,
                               const std::vector<std::vector<MeasurementPoint>>& smoothed,
                               const std::vector<int>& mapping, const model::Profile& profile,
                               double target, std::vector<AutoEqChannelFit>* fits) {
  fits->clear();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  // One mark per channel: two records on the same channel would overwrite each other's bands, so
  // the second claim ends the pass with an error.
  std::vector<std::uint8_t> claimed(static_cast<std::size_t>(std::max(channels, 0)), 0);
  std::vector<AutoEqChannelFit> out;
  for (std::size_t r = 0; r < document.records.size() && r < mapping.size(); ++r) {
    const int ch = mapping[r];
    if (ch < 0 || ch >= channels) continue;
    if (claimed[static_cast<std::size_t>(ch)]) return "${auto_eq_duplicate_mapping}";
    claimed[static_cast<std::size_t>(ch)] = 1;
    // Smoothing is the caller's job; an assigned record whose smoothed curve is still empty fails
    // the pass here.
    if (r >= smoothed.size() || smoothed[r].empty()) return "${auto_eq_smooth_error}";
    const MeasurementRecord& record = document.records[r];
    AutoEqParams params;
    AutoEqDefaultParams(&params);
    params.sampleRate = record.sampleRate < 1 ? 48000.0 : record.sampleRate;
    params.targetDb = target;
    // The fit may use no more filters than the channel has bands, and never more than the 31 the
    // result buffer holds: a channel with 10 bands gets at most 10, one with 40 at most 31.
    const int bands = std::min(profile.GetEqSize(ch), 31);
    params.maxBands = bands;
    if (bands <= 0) continue;
    AutoEqChannelFit fit;
    fit.record = static_cast<int>(r);
    fit.channel = ch;
    fit.bands.resize(31);
    const int status = AutoEqFit(smoothed[r].data(), smoothed[r].size(), &params, fit.bands.data(),
                                 31, &fit.stats);
    if (status != kAutoEqOk) {
      platform::LogPrint("[AutoEq] fit failed record=%d channel=%d status=%d\n",
                         static_cast<int>(r), ch, status);
      return "${auto_eq_fit_error}";
    }
    // Cuts the buffer from 31 entries to the filters reported. The clamp keeps the size inside 0
    // to `bands`, which MapFittedBands then takes as its count.
    fit.bands.resize(static_cast<std::size_t>(std::clamp(fit.stats.bandCount, 0, bands)));
    out.push_back(std::move(fit));
  }
  // Reached when no record had a valid channel, and also when the channels assigned have no EQ
  // bands, since those are skipped above.
  if (out.empty()) return "${auto_eq_no_mapping}";
  *fits = std::move(out);
  return {};
}

// ---- the window ----------------------------------------------------------------

CAutoEqMainWnd::CAutoEqMainWnd()
    : DialogBase(ui::WindowClass("CAutoEqMainWnd")),
      measured_freq_((kMeasuredSlot + 1) * kMeasuredPoints),
      measured_level_((kMeasuredSlot + 1) * kMeasuredPoints) {}

CAutoEqMainWnd::~CAutoEqMainWnd() {
  StopSmoothingTimer();
}

// Call this before a file is loaded: LoadSettings and ApplyMappingMode work from the manager and
// from the channel current now. The profile is copied here once, so Undo goes back to this moment
// however many times Apply has run since.
void CAutoEqMainWnd::SetManager(control::EqualizerManager* manager) {
  manager_ = manager;
  if (!manager) return;
  snapshot_ = std::make_unique<model::Profile>(manager->profile());
  snapshot_valid_ = true;
  base_channel_ = manager->profile().currOutChannel;
}

std::unique_ptr<kit::CControlUI> CAutoEqMainWnd::CreateControl(std::string_view pstrClass) {
  if (pstrClass == "CurveAc" || pstrClass == "CurveAxes" || pstrClass == "SButton")
    return ui::CreateProgramControl(pstrClass);
  return nullptr;
}

void CAutoEqMainWnd::Box(std::string_view key) {
  model::ShowNotice(GetHWND(), "${auto_eq}", key);
}

// False for an index outside the table as well as for a record whose curve is still empty.
bool CAutoEqMainWnd::IsSmoothed(int record) const {
  return record >= 0 && static_cast<std::size_t>(record) < smoothed_.size() &&
         !smoothed_[static_cast<std::size_t>(record)].empty();
}

void CAutoEqMainWnd::InitControls() {
  file_label_ = Find("file_name_label");
  info_label_ = Find("record_info_label");
  target_edit_ = Find("target_db_edit");
  // A text that is no number is refused at its commit, and told beside the
  // edit; a number beyond the levels taken is the window's to refuse.
  if (auto* edit = dynamic_cast<kit::CEditUI*>(target_edit_)) {
    edit->SetValueReader([](std::string_view text) {
      return model::ReadTypedValue(text, model::Unit::kDecibel).has_value();
    });
  }
  mode_first_ = Find("mapping_mode_first");
  mode_sequential_ = Find("mapping_mode_sequential");
  mode_custom_ = Find("mapping_mode_custom");
  list_ = Find("mapping_list");
  chart_ = Find("auto_eq_curve");
  if (auto* list = dynamic_cast<kit::CListUI*>(list_)) {
    kit::ListInfo& info = list->GetListInfo();
    info.bk_color = kRowColor;
    info.selected_bk_color = kSelectedRowColor;
    info.hot_bk_color = 0xFF3D4858;
    info.font = 3;
  }
  // Custom mode cannot be picked directly. It is entered by choosing a channel in a record's
  // combo, or by LoadSettings when a saved custom mapping fits the document.
  if (mode_custom_) mode_custom_->SetEnabled(false);
  if (target_edit_) target_edit_->SetText("80");
  if (file_label_) file_label_->SetText("${auto_eq_no_file}");
  if (info_label_) info_label_->SetText("${auto_eq_record_count_zero}");
  SyncModeOptions();
  UpdateSmoothingProgress();
}

// True means that a file was chosen, not that it loaded: LoadMdatFile reports its own errors.
// ShowAutoEqWindow relies on this to close the window on a cancelled dialog but leave it open
// after an unreadable file, so that another can be picked.
bool CAutoEqMainWnd::BrowseMdatFile() {
  kit::FileDialogOptions options;
  options.owner = GetHWND();
  options.title = "${file_dialog_open_measurement}";
  options.filters = {{"${file_dialog_measurements}", "*.mdat"},
                     {"${file_dialog_all_files}", "*.*"}};
  const auto chosen = kit::ShowFileDialog(options);
  if (!chosen) return false;
  LoadMdatFile(chosen->string());
  return true;
}

// Codes 1 to 5 index the table directly; 0 and whatever lies outside fall back to the general
// parse error, so an unknown code cannot read past the table.
void CAutoEqMainWnd::ShowParseError(int code) {
  static constexpr std::string_view kKeys[] = {
      "${auto_eq_parse_error}",     "${auto_eq_file_open_error}", "${auto_eq_format_error}",
      "${auto_eq_corrupted_error}", "${auto_eq_no_measurement}",  "${auto_eq_unsupported_error}"};
  Box(code >= 1 && code <= 5 ? kKeys[code] : kKeys[0]);
}

bool CAutoEqMainWnd::LoadMdatFile(const std::string& path) {
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || kit::ToLowerAscii(path.substr(dot)) != ".mdat") {
    ShowParseError(2);
    return false;
  }
  if (path.empty()) return false;
  // Parsing goes into a local document, so a file that fails leaves the one already loaded, with
  // its curves and mapping, in place.
  MeasurementDocument document;
  MdatParseResult result;
  if (!ParseMdatFile(path, &document, &result)) {
    platform::LogPrint("[AutoEq] parse failed code=%d detail=%s\n", result.code, result.message);
    ShowParseError(result.code);
    return false;
  }
  path_ = path;
  document_ = std::move(document);
  // The timer handler indexes `smoothed_` by the document's records, so it is stopped before that
  // table is resized for the new document.
  StopSmoothingTimer();
  smoothed_.assign(document_.records.size(), {});
  // Zero in either value means "no cache" to SmoothRecord. They stay zero when the checksum cannot
  // be computed, and the curves are then smoothed without being stored.
  crc_ = 0;
  key_ = 0;
  std::uint32_t crc = 0;
  if (FileCrc32(path_, &crc)) {
    crc_ = crc;
    key_ = HashAutoEqCacheKey(path_, crc_);
    // Tries the cache for each record; those whose curve is still empty afterwards are left to the
    // timer or to the first use.
    for (std::size_t r = 0; r < smoothed_.size(); ++r)
      LoadCachedSmoothing(path_, crc_, static_cast<std::uint32_t>(r), &smoothed_[r]);
  }
  mapping_.assign(document_.records.size(), -1);
  selected_ = 0;
  if (file_label_) {
    const auto slash = path_.find_last_of("\\/");
    file_label_->SetText(slash == std::string::npos ? path_ : path_.substr(slash + 1));
  }
  if (info_label_) {
    std::string text = model::CurrentTextSource().LookupText("${auto_eq_record_count}") +
                       model::CurrentPunctuation().label_gap +
                       std::to_string(document_.records.size());
    if (text.size() > 127) text.resize(127);
    info_label_->SetText(text);
  }
  // The order matters: LoadSettings fills the mapping, which was sized above; BuildMappingList
  // shows it in the combos; RefreshCurves smooths the selected record at once; and the timer then
  // starts at the first record still empty.
  LoadSettings();
  BuildMappingList();
  SyncListSelection();
  RefreshCurves();
  StartSmoothingTimer();
  // The window grows by 22 units per record between 4 and 8: 6 records give a height of 644 before
  // scaling, and 20 records the same 688 as 8.
  const int n = std::clamp(static_cast<int>(document_.records.size()), 4, 8);
  if (GetHWND()) {
    ResizeClient(GetPaintManager().ScaleValue(1000),
                 GetPaintManager().ScaleValue(600 + 22 * (n - 4)));
    CenterWindow();
  }
  return true;
}

// Restores the target level and the mapping mode, and fills the mapping for the loaded document.
// It therefore needs `mapping_` sized to the records already.
void CAutoEqMainWnd::LoadSettings() {
  if (!manager_) return;
  std::string target = IniString("target_spl_db", "80");
  if (target.size() > 63) target.resize(63);
  if (target_edit_) {
    double level = 0;
    target_db_ = 80;
    if (ParseTargetLevel(target, &level)) target_db_ = control::HeldWhole(level);
    target_edit_->SetText(TargetLevelText(target_db_));
  }
  int mode = IniInt("mapping_mode", 0);
  if (mode < 0 || mode > 2) mode = 0;
  mode_ = mode;
  const int records = static_cast<int>(document_.records.size());
  if (mode_ == 2 && records > 0) {
    // A custom mapping is taken whole or not at all: record count and signature must match, and
    // each saved channel must be -1 or an existing one. A mapping saved for six channels that uses
    // channel index 5 is thus dropped on a four-channel profile, and the mode falls back to 0.
    bool usable = IniInt("custom_mapping_count", -1) == records;
    std::string signature = IniString("custom_mapping_signature", "");
    if (signature.size() > 31) signature.resize(31);
    unsigned parsed = 0;
    // The signature is written as hexadecimal text, so it is read back as hexadecimal; text that
    // does not parse counts as a mismatch.
    usable = usable && std::sscanf(signature.c_str(), "%x", &parsed) == 1 &&
             parsed == MappingSignature(document_);
    const int channels = manager_->profile().outChannelCount;
    std::vector<int> saved(static_cast<std::size_t>(records), -1);
    for (int r = 0; usable && r < records; ++r) {
      const int ch = IniInt("custom_mapping_" + std::to_string(r), -1);
      if (ch < -1 || ch >= channels) usable = false;
      saved[static_cast<std::size_t>(r)] = ch;
    }
    if (usable) {
      mapping_ = saved;
      // The checks above let the same channel through twice, which the fit would refuse, so
      // repeats are removed here.
      SanitizeCustomMapping();
      SyncModeOptions();
      return;
    }
  }
  if (mode_ == 2) mode_ = 0;
  ApplyMappingMode(mode_);
}

// Computes the mapping for the two automatic modes; a value other than 1 counts as 0. Mode 0 gives
// the base channel to the first record only. Mode 1 counts up from it: with base channel 2, six
// channels and five records the mapping is 2, 3, 4, 5, -1, the last record finding no channel
// left.
void CAutoEqMainWnd::ApplyMappingMode(int mode) {
  mode_ = mode == 1 ? 1 : 0;
  std::fill(mapping_.begin(), mapping_.end(), -1);
  if (manager_ && !mapping_.empty()) {
    const int channels = manager_->profile().outChannelCount;
    if (mode_ == 1) {
      for (std::size_t i = 0; i < mapping_.size(); ++i)
        if (base_channel_ + static_cast<int>(i) < channels)
          mapping_[i] = base_channel_ + static_cast<int>(i);
    } else if (base_channel_ >= 0 && base_channel_ < channels) {
      mapping_[0] = base_channel_;
    }
  }
  SyncModeOptions();
}

// The first record to name a channel keeps it; later repeats and channels past the end become -1.
// With six channels, 1, 1, 9 becomes 1, -1, -1.
void CAutoEqMainWnd::SanitizeCustomMapping() {
  if (!manager_) return;
  const int channels = manager_->profile().outChannelCount;
  if (channels <= 0) return;
  std::vector<std::uint8_t> taken(static_cast<std::size_t>(channels), 0);
  for (int& ch : mapping_) {
    if (ch >= channels) ch = -1;
    if (ch < 0) continue;
    if (taken[static_cast<std::size_t>(ch)]) {
      ch = -1;
    } else {
      taken[static_cast<std::size_t>(ch)] = 1;
    }
  }
}

// The user's switch to an automatic mode; 2 is refused because a custom mapping cannot be
// computed. The mapping is set first, as the rebuilt combos read it and the settings are saved
// from it.
void CAutoEqMainWnd::SetMappingMode(int mode) {
  if (mode != 0 && mode != 1) return;
  ApplyMappingMode(mode);
  BuildMappingList();
  SyncListSelection();
  RefreshCurves();
  SaveMappingSettings();
}

// Rebuilds one row per record, holding its label and a channel combo. The list owns the rows;
// `rows_` and `combos_` only point into them, so they are cleared together with the list's
// elements and must not be used across a rebuild.
void CAutoEqMainWnd::BuildMappingList() {
  auto* list = dynamic_cast<kit::CListUI*>(list_);
  if (!list) return;
  // Filling and selecting can raise the same notifications as a user's pick, which Notify would
  // store as a custom mapping.
  suppress_ = true;
  list->RemoveAllElements();
  rows_.clear();
  combos_.clear();
  const int channels = manager_ ? manager_->profile().outChannelCount : 0;
  const bool chinese = UiIsChinese();
  const std::string unmapped = model::CurrentTextSource().LookupText("${auto_eq_unmapped}");
  for (std::size_t i = 0; i < document_.records.size(); ++i) {
    auto row = std::make_unique<kit::CListContainerElementUI>();
    row->SetName("mapping_row_" + std::to_string(i));
    row->SetFixedHeight(24);
    row->SetBkColor(static_cast<int>(i) == selected_ ? kSelectedRowColor : kRowColor);
    row->SetAttribute("childpadding", "8");
    row->SetAttribute("inset", "4,2,4,2");
    auto label = std::make_unique<kit::CLabelUI>();
    label->SetAttribute("font", "0");
    label->SetAttribute("textcolor", "#FFE6E9ED");
    label->SetAttribute("valign", "vcenter");
    label->SetAttribute("endellipsis", "true");
    label->SetText(FormatRecordLabel(static_cast<unsigned>(i), document_.records[i], chinese) +
                   "  " + document_.records[i].name);
    auto combo = std::make_unique<kit::CComboUI>();
    // Notify reads the record index back from the digits after this prefix, and from those after
    // the row's prefix, so the names and the offsets there must change together.
    combo->SetName("mapping_combo_" + std::to_string(i));
    combo->SetFixedWidth(84);
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"font", "0"},
                                      {"textcolor", "#FFE6E9ED"},
                                      {"disabledtextcolor", "#FF59616A"},
                                      {"bkcolor", "#FF101316"},
                                      {"bordercolor", "#FF3A4149"},
                                      {"hotbordercolor", "#FF8E979F"},
                                      {"focusbordercolor", "#FF38B2A3"},
                                      {"bordersize", "1"},
                                      {"textpadding", "6,0,18,0"},
                                      {"dropboxsize", "0,280"},
                                      {"itemfont", "0"},
                                      {"itemheight", "24"},
                                      {"itemtextpadding", "8,0,8,0"},
                                      {"itemtextcolor", "#FFE6E9ED"},
                                      {"itembkcolor", "#FF1F2328"},
                                      {"itemhotbkcolor", "#FF262B31"},
                                      {"itemselectedtextcolor", "#FF38B2A3"},
                                      {"itemselectedbkcolor", "#FF1F2328"},
                                      {"itemdisabledtextcolor", "#FF59616A"},
                                      {"itemdisabledbkcolor", "#FF1F2328"},
                                      {"normalimage", "file='combo_arrow.png' dest='68,4,80,16'"}})
      combo->SetAttribute(name, value);
    // Item 0 is "unmapped", so channel index c sits at item c + 1 and is labelled CH(c + 1).
    // GetComboChannel, SetComboChannel and RefreshComboAvailability count on this shift.
    combo->AddString(unmapped);
    for (int c = 1; c <= channels; ++c) combo->AddString("CH" + std::to_string(c));
    kit::CComboUI* combo_ptr = combo.get();
    kit::CControlUI* row_ptr = row.get();
    row->Add(std::move(label));
    row->Add(std::move(combo));
    list->AddElement(std::move(row));
    rows_.push_back(row_ptr);
    combos_.push_back(combo_ptr);
    // SetComboChannel finds the combo through `combos_`, so this comes after the pointer has been
    // stored.
    SetComboChannel(static_cast<int>(i), mapping_[i]);
  }
  if (selected_ >= 0 && selected_ < list->GetElementCount()) list->SelectItem(selected_, false);
  RefreshComboAvailability();
  suppress_ = false;
}

// Item 0, no selection and a record without a combo all give -1, the mapping's value for
// "unmapped"; item 3 gives channel index 2.
int CAutoEqMainWnd::GetComboChannel(int record) const {
  if (record < 0 || static_cast<std::size_t>(record) >= combos_.size()) return -1;
  const auto* combo = dynamic_cast<const kit::CComboUI*>(combos_[static_cast<std::size_t>(record)]);
  if (!combo) return -1;
  return combo->GetCurSel() >= 1 ? combo->GetCurSel() - 1 : -1;
}

void CAutoEqMainWnd::SetComboChannel(int record, int channel) {
  if (record < 0 || static_cast<std::size_t>(record) >= combos_.size()) return;
  auto* combo = dynamic_cast<kit::CComboUI*>(combos_[static_cast<std::size_t>(record)]);
  if (combo) combo->SelectItem(channel < 0 ? 0 : channel + 1, false);
}

// Disables in each combo the channels that other records hold, and leaves the record's own channel
// enabled. If record 0 has channel 2, item 3 is greyed in the other combos only. Call it after
// each change to `mapping_`, since it reads that and not the combos' selection.
void CAutoEqMainWnd::RefreshComboAvailability() {
  if (!manager_) return;
  const int channels = manager_->profile().outChannelCount;
  if (channels <= 0) return;
  std::vector<std::uint8_t> taken(static_cast<std::size_t>(channels), 0);
  for (int ch : mapping_)
    if (ch >= 0 && ch < channels) taken[static_cast<std::size_t>(ch)] = 1;
  for (std::size_t r = 0; r < combos_.size(); ++r) {
    auto* combo = dynamic_cast<kit::CComboUI*>(combos_[r]);
    if (!combo) continue;
    for (int k = 0; k < channels && k + 1 < combo->GetCount(); ++k) {
      if (auto* item = combo->GetItemAt(k + 1))
        item->SetEnabled(!taken[static_cast<std::size_t>(k)] || mapping_[r] == k);
    }
  }
}

void CAutoEqMainWnd::SyncModeOptions() {
  // `suppress_` is a plain flag, not a counter: this method clears it on leaving, so calling it
  // inside another suppressed stretch would end that one early. The same holds for
  // SyncListSelection and BuildMappingList.
  suppress_ = true;
  const auto set = [](kit::CControlUI* control, bool on) {
    if (auto* option = dynamic_cast<kit::COptionUI*>(control)) option->Selected(on, false);
  };
  set(mode_first_, mode_ == 0);
  set(mode_sequential_, mode_ == 1);
  set(mode_custom_, mode_ == 2);
  suppress_ = false;
}

void CAutoEqMainWnd::SyncListSelection() {
  auto* list = dynamic_cast<kit::CListUI*>(list_);
  if (!list) return;
  suppress_ = true;
  if (selected_ >= 0 && selected_ < list->GetElementCount()) list->SelectItem(selected_, false);
  for (std::size_t r = 0; r < rows_.size(); ++r)
    rows_[r]->SetBkColor(static_cast<int>(r) == selected_ ? kSelectedRowColor : kRowColor);
  suppress_ = false;
}

// Draws the selected record, smoothed and as measured, relative to the target level. It smooths
// the record first if the timer has not reached it yet, and does nothing without a chart or a
// valid selection.
void CAutoEqMainWnd::RefreshCurves() {
  auto* chart = dynamic_cast<ui::UIEqualizerAc*>(chart_);
  if (!chart || document_.records.empty() || selected_ < 0 ||
      static_cast<std::size_t>(selected_) >= document_.records.size())
    return;
  if (!SmoothRecord(selected_)) {
    Box("${auto_eq_smooth_error}");
    return;
  }
  BuildDisplayCurve(smoothed_[static_cast<std::size_t>(selected_)], display_freq_.data(),
                    display_level_.data());
  double target = target_db_;
  // A readable level in the edit counts even before it is committed; otherwise the last level kept
  // is used.
  if (!ReadTargetSpl(&target)) target = target_db_;
  // Keeps the target strictly inside the chart's 40 to 100 range: 40 becomes 40.01 and a target of
  // 120 becomes 99.99. The curves subtract this limited value, so they stay in step with the
  // chart.
  if (target <= 40) target = 40.01;
  if (target >= 100) target = 99.99;
  chart->SetGainRange(40, 100, target);
  // The levels are handed over as differences: 83 dB against a target of 80 is drawn at +3.
  std::array<double, kDisplayPoints> relative{};
  for (int d = 0; d < kDisplayPoints; ++d)
    relative[static_cast<std::size_t>(d)] =
        display_freq_[static_cast<std::size_t>(d)] > 0
            ? display_level_[static_cast<std::size_t>(d)] - target
            : display_level_[static_cast<std::size_t>(d)];
  chart->SetCurves121(display_freq_.data(), relative.data(), 1, 0, &curve_flag_);
  // The measurement as read, behind the smoothed curve.
  const auto& record = document_.records[static_cast<std::size_t>(selected_)];
  // The chart takes the dashed curves as one block of slots, so the measured curve is written at
  // the offset of slot 13. Slots 0 to 12 stay hidden through `visible`, and their contents are not
  // filled here.
  const std::size_t at = static_cast<std::size_t>(kMeasuredSlot) * kMeasuredPoints;
  BuildDisplayCurve(record.points, &measured_freq_[at], &measured_level_[at], kMeasuredPoints);
  for (std::size_t i = at; i < at + kMeasuredPoints; ++i) measured_level_[i] -= target;
  std::array<std::uint8_t, kMeasuredSlot + 1> visible{};
  visible[kMeasuredSlot] = 1;
  chart->SetCurves(measured_freq_.data(), measured_level_.data(), kMeasuredSlot + 1, 0,
                   visible.data());
}

// Makes sure that the record has a smoothed curve and tells whether it has one. A curve already
// present, from the cache or an earlier call, returns at once, so the timer, the chart and Apply
// can all call this freely.
bool CAutoEqMainWnd::SmoothRecord(int record) {
  if (record < 0 || static_cast<std::size_t>(record) >= document_.records.size()) return false;
  auto& out = smoothed_[static_cast<std::size_t>(record)];
  if (!out.empty()) return true;
  const auto& points = document_.records[static_cast<std::size_t>(record)].points;
  out.resize(points.size());
  SmoothingWidths widths;
  SmoothingDefaults(&widths);
  ++smoothings_;
  const int status = SmoothResponse(points.data(), points.size(), widths, out.data());
  if (status != kAutoEqOk || out.empty()) {
    // The buffer was sized before the call, so it has to be emptied again: a non-empty curve
    // counts as smoothed and would be drawn and fitted.
    out.clear();
    platform::LogPrint("[AutoEq] smoothing failed record=%d status=%d\n", record, status);
    return false;
  }
  if (key_ != 0 && crc_ != 0)
    WriteAutoEqCacheFile(path_, crc_, static_cast<std::uint32_t>(record), out);
  return true;
}

// Counts the curves present rather than the timer's position, so records smoothed by drawing or
// from the cache are included. 3 of 8 records show as 37 percent; bar and label are hidden without
// records and once all are done.
void CAutoEqMainWnd::UpdateSmoothingProgress() {
  const std::size_t total = document_.records.size();
  std::size_t done = 0;
  for (const auto& s : smoothed_) done += s.empty() ? 0 : 1;
  if (auto* bar = Find<kit::CProgressUI>("smooth_progress")) {
    bar->SetValue(total == 0 ? 0 : static_cast<int>(100 * done / total));
    bar->SetVisible(total > 0 && done < total);
  }
  if (auto* label = Find("smooth_label")) {
    label->SetVisible(total > 0 && done < total);
    label->SetText(model::CurrentTextSource().LookupText("${auto_eq_smoothing}") + " " +
                   std::to_string(done) + "/" + std::to_string(total));
  }
}

// Starts at the first record without a curve, and starts no timer when there is none.
// StopSmoothingTimer comes first because it moves the position to the end, which would undo the
// one set here.
void CAutoEqMainWnd::StartSmoothingTimer() {
  StopSmoothingTimer();
  for (std::size_t r = 0; r < smoothed_.size(); ++r) {
    if (smoothed_[r].empty()) {
      smooth_progress_ = r;
      if (GetHWND()) {
        platform::SetTimer(GetHWND(), AUTO_EQ_SMOOTH_TIMER,
                           platform::Millis(kAutoEqSmoothIntervalMs));
        timer_on_ = true;
      }
      UpdateSmoothingProgress();
      return;
    }
  }
  smooth_progress_ = document_.records.size();
  UpdateSmoothingProgress();
}

// May be called at any time, with or without a running timer. The position is moved to the end, so
// a timer message still to be handled finds no record to smooth.
void CAutoEqMainWnd::StopSmoothingTimer() {
  if (timer_on_ && GetHWND()) platform::KillTimer(GetHWND(), AUTO_EQ_SMOOTH_TIMER);
  timer_on_ = false;
  smooth_progress_ = document_.records.size();
}

// Smooths at most one record per tick, so the window can handle input between two records.
void CAutoEqMainWnd::OnSmoothingTimer() {
  const std::size_t total = document_.records.size();
  while (smooth_progress_ < total) {
    // The position moves on before the smoothing, so a record that fails is not tried again on
    // each tick.
    const std::size_t r = smooth_progress_++;
    if (!smoothed_[r].empty()) continue;
    SmoothRecord(static_cast<int>(r));
    break;
  }
  while (smooth_progress_ < total && !smoothed_[smooth_progress_].empty()) ++smooth_progress_;
  // The loop above has skipped the records that are already smoothed, so the timer ends on the
  // tick that did the last work instead of running once more.
  if (smooth_progress_ >= total) StopSmoothingTimer();
  UpdateSmoothingProgress();
}

bool CAutoEqMainWnd::ReadTargetSpl(double* level) const {
  if (!target_edit_) return false;
  return ParseTargetLevel(target_edit_->GetText(), level);
}

// Commits the edit's text. It runs on Enter, when the edit loses the focus and as part of
// SaveMappingSettings, so an accepted text is written and drawn again even if the level has not
// changed.
void CAutoEqMainWnd::SaveTargetSpl() {
  if (!manager_ || !target_edit_) return;
  const control::ValueEditOutcome typed =
      TargetLevelRule().Commit(target_edit_->GetText(), target_db_);
  if (typed.Refused()) {
    // Refused: the edit shows the level held again (before the message box
    // takes the focus, so the edit's leaving reads a value), and the
    // settings file keeps it.
    target_edit_->SetText(typed.shown);
    if (auto* edit = dynamic_cast<kit::CEditUI*>(target_edit_)) edit->SetSelAll();
    Box("${auto_eq_target_invalid}");
    return;
  }
  KeepTargetLevel(typed.value);
}

void CAutoEqMainWnd::StepTargetSpl(bool up) {
  if (!manager_ || !target_edit_) return;
  const control::ValueEditOutcome stepped = TargetLevelRule().Step(
      target_edit_->GetText(), target_db_, [up](double level) { return level + (up ? 1 : -1); });
  if (stepped.Refused()) {
    SaveTargetSpl();  // refused as Enter refuses it
  } else if (stepped.Sends()) {
    KeepTargetLevel(stepped.value);
  } else {
    target_edit_->SetText(stepped.shown);  // at an end of the range
  }
}

// The level shown, kept in the settings file and drawn on the chart.
void CAutoEqMainWnd::KeepTargetLevel(double level) {
  // Callers must have checked `target_edit_`. The file gets the same text as the edit, which
  // ParseTargetLevel reads back in LoadSettings.
  target_db_ = level;
  const std::string text = TargetLevelText(target_db_);
  target_edit_->SetText(text);
  platform::SettingsWriteProblem problem{};
  WriteIni("target_spl_db", text, problem);
  control::TellSettingsWriteProblem(GetHWND(), platform::GetIniFilePath(), problem);
  RefreshCurves();
}

// Modes 0 and 1 need only the mode number, as ApplyMappingMode computes their mapping again on
// loading. Mode 2 also stores the record count, the signature and one channel per record, which
// LoadSettings checks before using them.
void CAutoEqMainWnd::SaveMappingSettings() {
  if (!manager_) return;
  const std::filesystem::path settings = platform::GetIniFilePath();
  platform::SettingsWriteProblem problem{};
  WriteAutoEqIniInt("mapping_mode", mode_, settings, &problem);
  control::TellSettingsWriteProblem(GetHWND(), settings, problem);
  // Besides storing the level this redraws the chart through KeepTargetLevel, which the combo
  // handling in Notify relies on.
  SaveTargetSpl();
  if (mode_ != 2) return;
  WriteAutoEqIniInt("custom_mapping_count", static_cast<int>(document_.records.size()), settings,
                    &problem);
  char signature[16];
  std::snprintf(signature, sizeof signature, "%08x", MappingSignature(document_));
  WriteIni("custom_mapping_signature", signature, problem);
  for (std::size_t r = 0; r < mapping_.size(); ++r)
    WriteAutoEqIniInt("custom_mapping_" + std::to_string(r), mapping_[r], settings, &problem);
  control::TellSettingsWriteProblem(GetHWND(), settings, problem);
}

// Works in two stages: all assigned records are smoothed and fitted first, and only when that has
// succeeded is the profile changed and sent. A failure in one record therefore leaves every
// channel as it was.
bool CAutoEqMainWnd::ApplyAutoEq() {
  if (!manager_ || document_.records.empty()) {
    Box("${auto_eq_no_measurement}");
    return false;
  }
  double target = 80;
  if (!ReadTargetSpl(&target)) {
    Box("${auto_eq_target_invalid}");
    return false;
  }
  model::Profile& profile = manager_->profile();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  // Smooth what the pass needs; a record that cannot be smoothed stops the
  // pass before anything is written.
  for (std::size_t r = 0; r < mapping_.size(); ++r) {
    const int ch = mapping_[r];
    // The result is not needed here: a record that failed keeps an empty curve, and
    // FitAssignedRecords turns that into the error shown.
    if (ch >= 0 && ch < channels) SmoothRecord(static_cast<int>(r));
  }
  std::vector<AutoEqChannelFit> fits;
  const std::string failure =
      FitAssignedRecords(document_, smoothed_, mapping_, profile, target, &fits);
  if (!failure.empty()) {
    Box(failure);
    return false;
  }
  for (const AutoEqChannelFit& fit : fits) {
    const int n = profile.GetEqSize(fit.channel);
    model::EqBand* bands = profile.GetChannelEqBands(fit.channel);
    if (!bands || n <= 0) continue;
    // The bypass is lifted only when the fit changes something audible; after a flat fit the
    // channel keeps the bypass state it had.
    if (MapFittedBands(bands, n, fit.bands.data(), static_cast<int>(fit.bands.size())))
      profile.outChannels[fit.channel].bypass = 0;
    // Sent after the bands and the bypass are set, because the manager is given only the channel
    // number.
    manager_->SendChannel(fit.channel);
    // Each channel is noted once, so that Undo sends it again a single time even after several
    // passes.
    if (std::find(applied_.begin(), applied_.end(), fit.channel) == applied_.end())
      applied_.push_back(fit.channel);
    platform::LogPrint("[AutoEq] applied record=%d channel=%d bands=%d rms %.3f -> %.3f\n",
                       fit.record, fit.channel, static_cast<int>(fit.bands.size()),
                       fit.stats.rmsBefore, fit.stats.rmsAfter);
  }
  SaveMappingSettings();
  RefreshMainWindow();
  return true;
}

// Puts back the whole profile as copied in SetManager, not just the last pass, and then sends the
// channels that Apply had changed. The profile must be restored before the sending. The copy stays
// valid, so Apply and Undo can be repeated.
void CAutoEqMainWnd::Undo() {
  if (!snapshot_valid_ || !snapshot_ || !manager_) return;
  manager_->profile() = *snapshot_;
  ResendAppliedChannels();
  applied_.clear();
  RefreshMainWindow();
}

void CAutoEqMainWnd::ResendAppliedChannels() {
  const int channels = std::min(manager_->profile().outChannelCount, model::kMaxEqChannels);
  for (int ch : applied_)
    if (ch >= 0 && ch < channels) manager_->SendChannel(ch);
}

// Brings the main window in line with the profile after Apply or Undo: each channel's curve data
// first, then the controls of the current channel if its index is valid, and the equalizer last.
void CAutoEqMainWnd::RefreshMainWindow() {
  if (!manager_) return;
  model::Profile& profile = manager_->profile();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  for (int c = 0; c < channels; ++c) manager_->CountAxisXY(c, profile.outChannels[c].bypass != 0);
  const int current = profile.currOutChannel;
  if (current >= 0 && current < channels) {
    manager_->RefreshBypassButton(current);
    manager_->RefreshChEqControls(current, true);
  }
  manager_->UpdateEqualizer(-1, true);
}

// ---- events --------------------------------------------------------------------

void CAutoEqMainWnd::Notify(kit::TNotifyUI& msg) {
  const std::string name = msg.pSender ? kit::ToLowerAscii(msg.pSender->GetName()) : "";
  const std::string& type = msg.sType;
  if (type == "selectchanged" || type == "itemselect") {
    // Selections made while the lists and options are being filled or synchronised end here, so
    // only the user's own choices change the mapping.
    if (suppress_) return;
    if (name == "mapping_mode_first") {
      SetMappingMode(0);
    } else if (name == "mapping_mode_sequential") {
      SetMappingMode(1);
    } else if (name.rfind("mapping_combo_", 0) == 0) {
      // The prefix "mapping_combo_" is 14 characters long, so "mapping_combo_3" gives record 3.
      // Further down, "mapping_row_" is 12 long.
      const int r = std::atoi(name.c_str() + 14);
      if (r < 0 || static_cast<std::size_t>(r) >= mapping_.size()) return;
      selected_ = r;
      const int ch = GetComboChannel(r);
      bool taken = false;
      // Looks for another record that already holds the chosen channel. "Unmapped" is never taken,
      // so any number of records may have it.
      for (std::size_t other = 0; other < mapping_.size(); ++other)
        if (static_cast<int>(other) != r && ch >= 0 && mapping_[other] == ch) taken = true;
      if (taken) {
        suppress_ = true;
        // Puts the combo back on the record's stored channel, with notifications suppressed so
        // that the correction is not handled as a new pick. Mapping and mode stay unchanged.
        SetComboChannel(r, mapping_[static_cast<std::size_t>(r)]);
        suppress_ = false;
        RefreshComboAvailability();
        SyncListSelection();
        RefreshCurves();
      } else {
        // A free channel makes the mapping a custom one. The mapping is stored before the combos
        // are refreshed, since their availability is computed from it. For an accepted target
        // level, SaveMappingSettings also redraws the chart for the newly selected record.
        mapping_[static_cast<std::size_t>(r)] = ch;
        mode_ = 2;
        SyncModeOptions();
        RefreshComboAvailability();
        SyncListSelection();
        SaveMappingSettings();
      }
    } else if (name == "mapping_list" && type == "itemselect") {
      if (auto* list = dynamic_cast<kit::CListUI*>(list_)) {
        const int r = list->GetCurSel();
        // Selecting the row already shown does nothing, which spares a redraw of the same curves.
        if (r >= 0 && static_cast<std::size_t>(r) < document_.records.size() && r != selected_) {
          selected_ = r;
          SyncListSelection();
          RefreshCurves();
        }
      }
    }
    return;
  }
  if (type == "itemclick" || type == "itemactivate") {
    int r = -1;
    if (name.rfind("mapping_row_", 0) == 0) {
      r = std::atoi(name.c_str() + 12);
    } else if (name == "mapping_list") {
      if (auto* list = dynamic_cast<kit::CListUI*>(list_)) r = list->GetCurSel();
    }
    if (r >= 0) {
      selected_ = r;
      if (static_cast<std::size_t>(r) < document_.records.size()) {
        SyncListSelection();
        RefreshCurves();
      }
    }
    return;
  }
  if ((type == "return" || type == "killfocus") && name == "target_db_edit") {
    SaveTargetSpl();
    return;
  }
  if ((type == "valuechangedup" || type == "valuechangeddown") && name == "target_db_edit") {
    StepTargetSpl(type == "valuechangedup");
    return;
  }
  DialogBase::Notify(msg);
}

void CAutoEqMainWnd::OnButton(std::string_view name) {
  if (name == "close_text_btn") {
    Close(0);
  } else if (name == "select_file_btn") {
    BrowseMdatFile();
  } else if (name == "apply_btn") {
    ApplyAutoEq();
    // Applied or refused, the pass has ended: the keyboard goes to the
    // Close its end offers, so a second key does not apply it again.
    m_pm.OfferKeyboardTo(Find("close_text_btn"));
  } else if (name == "undo_btn") {
    Undo();
  }
}

ui::LRESULT CAutoEqMainWnd::HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Only this window's own timer is handled here; timers with other ids go on to the base class.
  if (uMsg == kit::WM_TIMER && wParam == AUTO_EQ_SMOOTH_TIMER) {
    OnSmoothingTimer();
    return 0;
  }
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

void CAutoEqMainWnd::OnFinalMessage(ui::HWND hwnd) {
  // Done before the base class handles the end of the window, as StopSmoothingTimer can kill the
  // timer only while the window handle is set.
  StopSmoothingTimer();
  DialogBase::OnFinalMessage(hwnd);
}

// Returns 0 without a manager or when the window cannot be opened. The manager is set before
// opening, and the window is opened before the file dialog, which takes it as its owner. A
// cancelled dialog closes the window again, and the modal call that follows supplies the return
// value.
ui::UINT ShowAutoEqWindow(ui::HWND parent, control::EqualizerManager* manager) {
  if (!manager) return 0;
  CAutoEqMainWnd wnd;
  wnd.SetManager(manager);
  if (!OpenReachable(wnd, parent)) return 0;
  if (!wnd.BrowseMdatFile()) wnd.Close(0);
  return ShowModalReachable(wnd, parent);
}

}  // namespace velmox::measurement
