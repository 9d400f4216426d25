// The automatic EQ window: loads a room-measurement file (".mdat"), assigns
// each measurement to an output channel, shows the selected measurement's
// smoothed response against the target level, fits peaking filters to every
// assigned measurement, writes them into the channels' EQ bands and sends
// those channels; undo puts back the whole Profile as it was at opening.
//
// Everything runs on the UI thread. Smoothing runs in the background one
// record per 50 ms timer tick and is cached on disk per file and record.
// The pieces that decide (signature, band mapping, target parsing, display
// curve, fitting pass) are free functions, checked without a window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/value_edit_rule.h"
#include "measurement/auto_eq_types.h"
#include "measurement/measurement_records.h"
#include "model/channel_records.h"
#include "platform/profile.h"
#include "ui/dialog_base.h"

namespace velmox::control {
class EqualizerManager;
}
namespace velmox::model {
class Profile;
}

namespace velmox::measurement {

inline constexpr std::uintptr_t AUTO_EQ_SMOOTH_TIMER = 44545;
inline constexpr int kAutoEqSmoothIntervalMs = 50;
inline constexpr int kDisplayPoints = 121;
inline constexpr int kMeasuredPoints = 512;

// FNV-1a over the records' names, point counts and rounded end frequencies.
std::uint32_t MappingSignature(const MeasurementDocument& document);

// The free band nearest to `x` (lowest index on a tie), -1 when none.
int FindNearestFreeEqBand(const model::EqBand* bands, int count, double x,
                          const std::vector<std::uint8_t>& used);

// "No.%02u" plus the local date and time when the record has one.
std::string FormatRecordLabel(unsigned index, const MeasurementRecord& record, bool chinese);

// A typed target level (model/typed_value.h, in dB: "80", " 80 ", "80 dB")
// from -120 to 150; false for a text that is no value or lies beyond.
bool ParseTargetLevel(std::string_view text, double* level);
// The target as the edit shows it and the settings file keeps it: whole dB,
// halves away from zero, never "-0".
std::string TargetLevelText(double level);
// The rule of the target's edit (control/value_edit_rule.h): a level read
// by ParseTargetLevel, held to whole dB within its range, shown by
// TargetLevelText.
control::ValueEditRule TargetLevelRule();

// The smoothed response at 121 log-spaced frequencies from mEQ_FREQ_MIN to
// 20 kHz (levels as measured, not yet relative to the target).
void BuildDisplayCurve(const std::vector<MeasurementPoint>& smoothed, double* frequencies,
                       double* levels, int count = kDisplayPoints);

// Writes fitted filters into `n` fresh bands: each filter (ascending
// frequency) takes the nearest free band, whose frequency stays its default.
// Returns whether a placed band is audible (enabled, |gain| > 0.001 dB).
bool MapFittedBands(model::EqBand* bands, int n, const AutoEqBand* fitted, int count,
                    bool log = true);

// Writes `value` as "%d" under `key` in the section "auto_eq" of the
// settings file at `settings`; false when the write fails, and then, unless
// `problem` already holds one, why in `problem`.
bool WriteAutoEqIniInt(std::string_view key, int value, const std::filesystem::path& settings,
                       platform::SettingsWriteProblem* problem = nullptr);

// A record name for display: UTF-8 as it stands when the bytes are valid
// UTF-8, else read in the system code page (UTF-8 here, with each invalid
// sequence shown as U+FFFD); an empty text gives an empty text.
std::u16string NarrowToDisplayText(std::string_view text);

// One record's fit, ready to be written.
struct AutoEqChannelFit {
  int record = 0;
  int channel = 0;
  std::vector<AutoEqBand> bands;
  AutoEqStats stats;
};

// The fitting pass over an assignment: "" and the fits in record order, or
// the language key of the first failure (nothing is fitted then).
// `smoothed[r]` must hold record r's smoothed response where r is assigned.
std::string FitAssignedRecords(const MeasurementDocument& document,
                               const std::vector<std::vector<MeasurementPoint>>& smoothed,
                               const std::vector<int>& mapping, const model::Profile& profile,
                               double target, std::vector<AutoEqChannelFit>* fits);

class CAutoEqMainWnd : public ui::DialogBase {
 public:
  CAutoEqMainWnd();
  ~CAutoEqMainWnd() override;

  // Before opening: the manager, and the snapshot and base channel of its
  // current Profile.
  void SetManager(control::EqualizerManager* manager);

  bool BrowseMdatFile();
  bool LoadMdatFile(const std::string& path);
  void LoadSettings();
  void ApplyMappingMode(int mode);
  void SanitizeCustomMapping();
  void SetMappingMode(int mode);
  void BuildMappingList();
  int GetComboChannel(int record) const;
  void SetComboChannel(int record, int channel);
  void RefreshComboAvailability();
  void SyncModeOptions();
  void SyncListSelection();
  void RefreshCurves();
  bool SmoothRecord(int record);
  void StartSmoothingTimer();
  void StopSmoothingTimer();
  void OnSmoothingTimer();
  bool ReadTargetSpl(double* level) const;
  // Enter or the focus leaving: the typed level kept (a text that is no
  // level is refused and said so).
  void SaveTargetSpl();
  // An arrow or the wheel over the target: one dB from the typed level.
  void StepTargetSpl(bool up);
  void KeepTargetLevel(double level);
  void SaveMappingSettings();
  bool ApplyAutoEq();
  void Undo();
  void ResendAppliedChannels();
  void RefreshMainWindow();
  void ShowParseError(int code);

  // What tests read.
  const MeasurementDocument& document() const { return document_; }
  const std::vector<int>& mapping() const { return mapping_; }
  int mapping_mode() const { return mode_; }
  int selected_record() const { return selected_; }
  const std::vector<int>& applied_channels() const { return applied_; }
  std::size_t smoothing_progress() const { return smooth_progress_; }
  bool IsSmoothed(int record) const;
  int smoothings() const { return smoothings_; }
  const std::array<double, kDisplayPoints>& display_levels() const { return display_level_; }

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view pstrClass) override;
  ui::LRESULT HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  void Box(std::string_view key);
  void UpdateSmoothingProgress();

  control::EqualizerManager* manager_ = nullptr;
  std::unique_ptr<model::Profile> snapshot_;
  bool snapshot_valid_ = false;

  kit::CControlUI* file_label_ = nullptr;
  kit::CControlUI* info_label_ = nullptr;
  kit::CControlUI* target_edit_ = nullptr;
  kit::CControlUI* mode_first_ = nullptr;
  kit::CControlUI* mode_sequential_ = nullptr;
  kit::CControlUI* mode_custom_ = nullptr;
  kit::CControlUI* list_ = nullptr;
  kit::CControlUI* chart_ = nullptr;

  std::string path_;
  MeasurementDocument document_;
  std::vector<std::vector<MeasurementPoint>> smoothed_;
  std::uint32_t crc_ = 0;
  std::uint64_t key_ = 0;
  std::size_t smooth_progress_ = 0;
  bool timer_on_ = false;
  int smoothings_ = 0;
  std::vector<kit::CControlUI*> rows_;
  std::vector<kit::CControlUI*> combos_;
  std::vector<int> mapping_;
  std::vector<int> applied_;
  std::array<double, kDisplayPoints> display_freq_{};
  std::array<double, kDisplayPoints> display_level_{};
  std::uint8_t curve_flag_ = 1;
  std::vector<double> measured_freq_, measured_level_;
  int selected_ = 0;
  int base_channel_ = 0;
  int mode_ = 0;
  bool suppress_ = false;
  // The target level the edit last showed as accepted (whole dB); a refused
  // text shows it again.
  double target_db_ = 80;
};

// Opens the window over `parent`, asks for a file and runs it modally; 0 at
// once for a null manager or a cancelled file dialog.
ui::UINT ShowAutoEqWindow(ui::HWND parent, control::EqualizerManager* manager);

}  // namespace velmox::measurement
