// Filter import into the current output channel.
#include "measurement/windows/filter_import.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "control/equalizer_manager.h"
#include "kit/file_dialog.h"
#include "kit/label.h"
#include "kit/list.h"
#include "model/model_config.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/text_punctuation.h"
#include "model/unit_text.h"
#include "platform/log.h"

namespace velmox::measurement {

namespace {

std::string Text(std::string_view key) {
  return model::CurrentTextSource().LookupText(key);
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
void CutUtf8(std::string& text, std::size_t limit) {
  // A text of at most `limit` bytes stays as it is, so text[limit] below is a real byte. Stepping
  // back while that byte has the form 10xxxxxx lands on the start of a character. With a limit of
  // 4, "abc" plus a two-byte character has a continuation byte at index 4, so the cut falls at 3
  // and leaves "abc".
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

// Dynamic programming over two ascending lists: it picks a band for each filter so that the
// filters keep their order, no band is used twice and the summed frequency distance is smallest.
// The result holds an index into `bandFreqs` per filter. With more filters than bands only the
// first n are assigned and the rest keep -1. Filters 100 and 110 on bands 90, 105 and 200 give 0
// and 1 (10 + 5), because giving 105 to the first would push the second to 200 (5 + 90).
std::vector<int> AssignInOrder(const std::vector<double>& filterFreqs,
                               const std::vector<double>& bandFreqs) {
  const std::size_t n = bandFreqs.size();
  const std::size_t m = std::min(n, filterFreqs.size());
  std::vector<int> result(filterFreqs.size(), -1);
  if (m == 0) return result;
  const std::size_t cols = n + 1;
  std::vector<double> cost((m + 1) * cols, DBL_MAX);
  std::vector<std::uint8_t> taken((m + 1) * cols, 0);
  // cost[t * cols + u] is the least total for the first t filters within the first u bands. No
  // filters cost nothing however many bands there are, hence the zero row; all other cells start
  // as DBL_MAX, meaning unreachable.
  for (std::size_t u = 0; u <= n; ++u) cost[u] = 0;
  for (std::size_t t = 1; t <= m; ++t) {
    for (std::size_t u = 1; u <= n; ++u) {
      // Either band u stays empty and the total of the first u - 1 bands carries over, or filter t
      // takes band u on top of the best total for the filters before it.
      const double skip = cost[t * cols + u - 1];
      const double before = cost[(t - 1) * cols + u - 1];
      // An unreachable predecessor stays exactly DBL_MAX, so the strict comparison below cannot
      // mark its cell as taken.
      const double candidate = before >= DBL_MAX / 2
                                   ? DBL_MAX
                                   : before + std::fabs(bandFreqs[u - 1] - filterFreqs[t - 1]);
      // On a tie the earlier band wins: a filter at 100 between bands at 90 and 110 goes to 90.
      if (skip > candidate) {
        cost[t * cols + u] = candidate;
        taken[t * cols + u] = 1;
      } else {
        cost[t * cols + u] = skip;
      }
    }
  }
  // Walks back from the full problem. Each step uses up one band, and a filter only where the cell
  // was marked as taken; since m never exceeds n, every one of the m filters finds its band.
  std::size_t t = m, u = n;
  while (t > 0 && u > 0) {
    if (taken[t * cols + u]) {
      result[t - 1] = static_cast<int>(u - 1);
      --t;
    }
    --u;
  }
  return result;
}

// Builds a complete set of bands from defaults without looking at what the channel holds now.
// Filters are matched by the bands' default frequencies, and a matched band then takes over the
// filter's own frequency. A band count of zero or less returns the placement as constructed.
FilterPlacement PlaceFilters(const FilterSettingList& list, int bandCount) {
  FilterPlacement out;
  if (bandCount <= 0) return out;
  const model::ModelConfig& cfg = model::CurrentModel();
  const std::size_t n = static_cast<std::size_t>(bandCount);
  out.bands.resize(n);
  model::ResetEqBands(out.bands.data(), bandCount);

  const auto& records = list.records;
  // The clamped frequency serves for ordering, for matching and as the value written, so a filter
  // at 25000 Hz is treated as one at 20000 Hz throughout.
  std::vector<double> f(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    f[i] = std::max(std::min(20000.0, records[i].frequency), static_cast<double>(cfg.mEQ_FREQ_MIN));
  // A value that is not a number cannot be clamped into a band (NaN passes
  // every clamp) nor ordered: such a filter is refused here, whichever
  // reader made the list, and counts as skipped.
  std::vector<std::size_t> filters;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FilterSettingRecord& r = records[i];
    if (std::isfinite(r.frequency) && std::isfinite(r.gain) && std::isfinite(r.q)) {
      filters.push_back(i);
    } else {
      platform::LogPrint("[FilterSetting] filter %d refused: a value is not a finite number\n",
                         r.number);
    }
  }
  // AssignInOrder needs ascending input. Filters that clamp to the same frequency are ordered by
  // their number. This order also decides who loses out when bands run short: the highest
  // frequencies are left without one.
  std::stable_sort(filters.begin(), filters.end(), [&](std::size_t a, std::size_t b) {
    if (f[a] != f[b]) return f[a] < f[b];
    return records[a].number < records[b].number;
  });
  // Sorts band indices rather than the bands, so the default frequencies need not ascend with the
  // index and each band keeps its place in the channel.
  std::vector<std::size_t> bands(n);
  std::iota(bands.begin(), bands.end(), 0);
  std::stable_sort(bands.begin(), bands.end(), [&](std::size_t a, std::size_t b) {
    return out.bands[a].freq < out.bands[b].freq;
  });

  std::vector<double> filter_freqs, band_freqs;
  for (std::size_t i : filters) filter_freqs.push_back(f[i]);
  for (std::size_t b : bands) band_freqs.push_back(out.bands[b].freq);
  const std::vector<int> assigned = AssignInOrder(filter_freqs, band_freqs);

  // Band of each filter in file order.
  std::vector<int> band_of(records.size(), -1);
  // `assigned` speaks in sorted positions on both sides; `filters` and `bands` translate them back
  // to a record index and a real band index.
  for (std::size_t t = 0; t < filters.size(); ++t)
    if (assigned[t] >= 0)
      band_of[filters[t]] = static_cast<int>(bands[static_cast<std::size_t>(assigned[t])]);

  for (std::size_t i = 0; i < records.size(); ++i) {
    // Covers both the filters refused for a non-finite value and those for which no band was left.
    if (band_of[i] < 0) {
      ++out.skipped;
      continue;
    }
    const FilterSettingRecord& r = records[i];
    model::EqBand& band = out.bands[static_cast<std::size_t>(band_of[i])];
    band.freq = static_cast<std::int32_t>(std::lround(f[i]));
    // An unknown type falls back to 0, a peak filter.
    band.type = static_cast<std::uint8_t>((r.type >= 1 && r.type <= 3) ? r.type : 0);
    band.q = std::clamp(static_cast<float>(r.q), cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    // Type 1 is an all-pass, which has no gain of its own. For the others a gain of 15 dB becomes
    // 12 and one of -20 dB becomes -18.
    band.gain = band.type == 1 ? 0.0f : std::clamp(static_cast<float>(r.gain), -18.0f, 12.0f);
    band.enable = 1;
    // An all-pass counts as audible at 0 dB because it shifts phase; any other type needs a gain
    // beyond 0.001 dB either way.
    if (band.type == 1 || std::fabs(band.gain) > 0.001f) out.audible = true;
    ++out.placed;
    out.filled.push_back(band_of[i]);
  }
  // Bands were collected in file order; sorting lets the rows of the list run by band number.
  std::sort(out.filled.begin(), out.filled.end());
  // The rules are handed the whole band array, so this pass waits until every filter has been
  // written.
  for (int i = 0; i < bandCount; ++i) {
    model::EqBand& band = out.bands[static_cast<std::size_t>(i)];
    if (band.type == 2 || band.type == 3)
      model::ApplyPassBandRules(i, band.freq, band.gain, band.q, out.bands.data(), bandCount);
  }
  return out;
}

// One row per filled band, with the band number counted from 1. The type stays a language key,
// which the caller looks up.
std::vector<FilterImportRow> FilterImportRows(const FilterPlacement& placement) {
  using model::Unit;
  using model::ValueWithUnit;
  std::vector<FilterImportRow> rows;
  for (int b : placement.filled) {
    if (b < 0 || static_cast<std::size_t>(b) >= placement.bands.size()) continue;
    const model::EqBand& band = placement.bands[static_cast<std::size_t>(b)];
    static constexpr const char* kTypeKeys[] = {"${eq_peak}", "${eq_all_pass}", "${eq_low_shelf}",
                                                "${eq_high_shelf}"};
    rows.push_back({std::to_string(b + 1), kTypeKeys[band.type <= 3 ? band.type : 0],
                    ValueWithUnit(band.freq, Unit::kHertz, 0),
                    ValueWithUnit(band.gain, Unit::kDecibel, 1),
                    ValueWithUnit(band.q, Unit::kNone, 2)});
  }
  return rows;
}

// The skipped part is added only when something was skipped. Both parts are cut on their own
// before the joined text is cut to 127 bytes, so a long translation costs the tail first and the
// applied count keeps priority.
std::string FilterImportStatus(std::string_view applied, std::string_view skipped_label, int placed,
                               int skipped, const model::TextPunctuation& marks) {
  std::string text = std::string(applied) + " (" + std::to_string(placed) + ")";
  CutUtf8(text, 127);
  if (skipped > 0) {
    std::string more =
        marks.list_gap + std::string(skipped_label) + marks.label_gap + std::to_string(skipped);
    CutUtf8(more, 63);
    text += more;
    CutUtf8(text, 127);
  }
  return text;
}

std::string_view FilterSettingErrorKey(int code) {
  switch (code) {
    case 1:
      return "${filter_setting_file_open_error}";
    case 3:
      return "${filter_setting_corrupted_error}";
    case 4:
      return "${filter_setting_no_filter}";
    case 5:
      return "${filter_setting_unsupported_error}";
    // Takes code 2 and any code not listed above.
    default:
      return "${filter_setting_format_error}";
  }
}

// A cancelled dialog returns false and leaves `path` untouched.
bool ChooseFilterSettingsFile(ui::HWND owner, std::string* path) {
  if (!path) return false;
  kit::FileDialogOptions options;
  options.owner = owner;
  options.title = "${file_dialog_open_filters}";
  options.filters = {{"${file_dialog_filters}", "*.txt;*.filter;*.eq"},
                     {"${file_dialog_all_files}", "*.*"}};
  const auto chosen = kit::ShowFileDialog(options);
  if (!chosen) return false;
  *path = chosen->string();
  return true;
}

void ShowFilterSettingError(ui::HWND owner, int code) {
  model::ShowNotice(owner, "${filter_setting_title}", FilterSettingErrorKey(code));
}

namespace {
// Reads `path`; on failure logs and shows the reader's code. False then.
bool ReadFilterFile(ui::HWND owner, const std::string& path, FilterSettingList* list) {
  // An empty path never reaches the parser and is reported with code 1, the file-open message.
  if (path.empty()) {
    ShowFilterSettingError(owner, 1);
    return false;
  }
  FilterParseError error;
  if (!ParseFilterSettingsFile(path, list, &error)) {
    platform::LogPrint("[FilterSetting] parse failed code=%d detail=%s\n", error.code,
                       error.message);
    ShowFilterSettingError(owner, error.code);
    return false;
  }
  return true;
}
}  // namespace

bool ImportFilterSettings(ui::HWND owner, control::EqualizerManager* manager) {
  if (!manager) return false;
  std::string path;
  if (!ChooseFilterSettingsFile(owner, &path)) return false;
  FilterSettingList list;
  if (!ReadFilterFile(owner, path, &list)) return false;
  // The import object serves here without its window being opened, so its notices go to `owner`.
  // Its undo copy ends with it when this function returns.
  CFilterSettingImportWnd import;
  import.SetOwner(owner);
  import.SetManager(manager);
  import.SetChannel(manager->profile().currOutChannel);
  import.SetFile(path, std::move(list));
  return import.ApplyFilters();
}

// ---- the import object ---------------------------------------------------------

ui::HWND CFilterSettingImportWnd::BoxOwner() const {
  return GetHWND() ? GetHWND() : owner_;
}

// All checks come before the first write, so a false return means the Profile is unchanged and a
// notice has been shown.
bool CFilterSettingImportWnd::ApplyFilters() {
  const auto fail = [&](std::string_view key) {
    model::ShowNotice(BoxOwner(), "${filter_setting_title}", key);
    return false;
  };
  if (!manager_) return fail("${filter_setting_channel_error}");
  model::Profile& profile = manager_->profile();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  if (channel_ < 0 || channel_ >= channels) return fail("${filter_setting_channel_error}");
  if (list_.records.empty()) return fail("${filter_setting_no_filter}");
  const int n = profile.GetEqSize(channel_);
  model::EqBand* target = profile.GetChannelEqBands(channel_);
  if (n <= 0 || !target) return fail("${filter_setting_channel_error}");

  FilterPlacement placement = PlaceFilters(list_, n);
  // With at least one band and one record, nothing is placed only when every record was refused
  // for a non-finite value.
  if (placement.placed == 0) return fail("${filter_setting_no_band_slot}");

  // The backup has to precede the copy below. Each apply takes a new one, so undo leads back to
  // the state just before the latest apply.
  undo_bands_.assign(target, target + n);
  undo_bypass_ = profile.outChannels[channel_].bypass;
  undo_available_ = 1;
  // Replaces all n bands: those that received no filter go to their defaults instead of keeping
  // earlier settings.
  std::copy(placement.bands.begin(), placement.bands.end(), target);
  // Bypass is lifted only if the import can be heard; otherwise it stays as it was. It must be
  // settled before the channel is sent.
  if (placement.audible) profile.outChannels[channel_].bypass = 0;
  manager_->SendChannel(channel_);
  applied_ = 1;
  RefreshMainPage();

  status_ = FilterImportStatus(Text("${filter_setting_applied}"), Text("${filter_setting_skipped}"),
                               placement.placed, placement.skipped, model::CurrentPunctuation());
  if (auto* label = Find("status_label")) label->SetText(status_);
  platform::LogPrint("[FilterSetting] applied file=%s channel=%d filters=%d skipped=%d\n", path_,
                     channel_, placement.placed, placement.skipped);
  return true;
}

// Relies on the caller having checked `manager_` and `channel_`; apply and undo both do so, and
// call this after the Profile has its new values.
void CFilterSettingImportWnd::RefreshMainPage() {
  model::Profile& profile = manager_->profile();
  manager_->CountAxisXY(channel_, profile.outChannels[channel_].bypass != 0);
  manager_->RefreshBypassButton(channel_);
  manager_->RefreshChEqControls(channel_, true);
  manager_->UpdateEqualizer(-1, true);
}

void CFilterSettingImportWnd::SelectAndParseFile(const std::string& path) {
  // Parsing into a local list keeps the previous file and its filters in place when the new one
  // cannot be read.
  FilterSettingList list;
  if (!ReadFilterFile(BoxOwner(), path, &list)) return;
  path_ = path;
  list_ = std::move(list);
  applied_ = 0;
  UpdateStatus();
}

void CFilterSettingImportWnd::UpdateStatus() {
  const bool has_file = !path_.empty();
  if (auto* label = Find("file_name_label")) {
    // Accepts both separators, so "C:\eq\room.txt" shows as "room.txt"; a path without any is
    // shown whole.
    const auto slash = path_.find_last_of("\\/");
    label->SetText(has_file ? path_.substr(slash == std::string::npos ? 0 : slash + 1)
                            : Text("${filter_setting_no_file}"));
  }
  const model::TextPunctuation marks = model::CurrentPunctuation();
  if (auto* label = Find("filter_count_label"))
    label->SetText(Text("${filter_setting_filter_count}") + marks.label_gap +
                   std::to_string(list_.records.size()));
  if (auto* label = Find("status_label")) {
    std::string text;
    if (!has_file) {
      text = Text("${filter_setting_no_file}");
    } else if (applied_) {
      text = Text("${filter_setting_applied}");
    } else {
      text = Text("${filter_setting_ready}");
      // Unsupported entries are mentioned only while the file waits to be applied.
      if (list_.unsupportedCount > 0)
        text += marks.list_gap + Text("${filter_setting_ignored}") + marks.label_gap +
                std::to_string(list_.unsupportedCount);
    }
    label->SetText(text);
  }
  FillFilterList();
}

// Runs the same placement as ApplyFilters but writes nothing to the Profile, so the list previews
// the bands an apply would fill. Without a manager, filters or a valid channel it is empty.
std::vector<FilterImportRow> CFilterSettingImportWnd::PendingRows() const {
  if (!manager_ || list_.records.empty()) return {};
  const model::Profile& profile = manager_->profile();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  if (channel_ < 0 || channel_ >= channels) return {};
  return FilterImportRows(PlaceFilters(list_, profile.GetEqSize(channel_)));
}

void CFilterSettingImportWnd::FillFilterList() {
  auto* list = Find<kit::CListUI>("filter_list");
  if (!list) return;
  list->RemoveAllElements();
  for (const FilterImportRow& row : PendingRows()) {
    auto element = std::make_unique<kit::CListTextElementUI>();
    element->SetText(0, row.band);
    element->SetText(1, Text(row.type_key));
    element->SetText(2, row.frequency);
    element->SetText(3, row.gain);
    element->SetText(4, row.q);
    list->AddElement(std::move(element));
  }
}

// Restores bands and bypass together, then sends the channel before the page is refreshed. The
// loaded file stays, so the status returns to ready and the filters can be applied again.
void CFilterSettingImportWnd::UndoApply() {
  if (!undo_available_ || !manager_) return;
  model::Profile& profile = manager_->profile();
  const int channels = std::min(profile.outChannelCount, model::kMaxEqChannels);
  if (channel_ < 0 || channel_ >= channels) return;
  model::EqBand* target = profile.GetChannelEqBands(channel_);
  // A channel whose band count has changed since the backup is left alone, as the copy would no
  // longer fit it.
  if (!target || profile.GetEqSize(channel_) != static_cast<int>(undo_bands_.size())) return;
  std::copy(undo_bands_.begin(), undo_bands_.end(), target);
  profile.outChannels[channel_].bypass = undo_bypass_;
  manager_->SendChannel(channel_);
  applied_ = 0;
  RefreshMainPage();
  UpdateStatus();
}

void CFilterSettingImportWnd::InitControls() {
  // Channels count from 0 inside and from 1 on screen: channel 0 shows as "CH1".
  if (auto* label = Find("channel_label")) label->SetText("CH" + std::to_string(channel_ + 1));
  UpdateStatus();
}

void CFilterSettingImportWnd::OnButton(std::string_view name) {
  if (name == "close_text_btn") {
    Close(0);
  } else if (name == "select_file_btn") {
    std::string path;
    if (ChooseFilterSettingsFile(GetHWND(), &path)) SelectAndParseFile(path);
  } else if (name == "apply_btn") {
    // The result can be ignored because ApplyFilters reports its own failures.
    ApplyFilters();
  } else if (name == "undo_btn") {
    UndoApply();
  }
}

}  // namespace velmox::measurement
