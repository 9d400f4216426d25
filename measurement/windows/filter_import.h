// Filter import: the filters of a filter-settings file (REW style text) go
// into the EQ bands of the output channel that is current on the main page,
// the channel is sent to the unit and the main page refreshed.
//
// PlaceFilters holds the placement (clamps, least-distance order-preserving
// assignment, shelf rules) free of any window, so it is checked headless.
// CFilterSettingImportWnd is the import object the main page's button uses
// without a window of its own; its window (file, the list of the bands the
// filters will go to, apply, undo) is complete but no opener of the program
// shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/filter_settings_reader.h"
#include "model/channel_records.h"
#include "model/text_punctuation.h"
#include "ui/dialog_base.h"

namespace velmox::control {
class EqualizerManager;
}

namespace velmox::measurement {

// What placing a filter list onto a channel of `bandCount` bands gives.
struct FilterPlacement {
  std::vector<model::EqBand> bands;  // the working bands, defaults where no filter went
  int placed = 0;
  int skipped = 0;          // filters left without a band (the highest ones, and any
                            // whose frequency, gain or Q is not a finite number)
  bool audible = false;     // a placed band is all-pass or has |gain| > 0.001 dB
  std::vector<int> filled;  // the bands that took a filter, ascending
};

// One band of a placement as the import window lists it: the band's number
// (from 1), the language key of its type, and its frequency, gain and Q
// written with their units, as the band will hold them.
struct FilterImportRow {
  std::string band;
  std::string type_key;
  std::string frequency;
  std::string gain;
  std::string q;
};
// The rows of the bands that take a filter, in band order.
std::vector<FilterImportRow> FilterImportRows(const FilterPlacement& placement);

// The least-distance assignment that keeps order: for `filterFreqs` and
// `bandFreqs`, both ascending, the band index (into bandFreqs) of each of the
// first min(n, L) filters, -1 for the rest. On equal cost the lower band wins.
std::vector<int> AssignInOrder(const std::vector<double>& filterFreqs,
                               const std::vector<double>& bandFreqs);

// Places the filters on `bandCount` fresh bands. Nothing for bandCount <= 0.
FilterPlacement PlaceFilters(const FilterSettingList& list, int bandCount);

// The status text: "<applied> (placed)" and, with skipped filters,
// "; <skipped>: n" in the language's marks; at most 127 characters, the
// appended part at most 63, cut on a UTF-8 character boundary.
std::string FilterImportStatus(std::string_view applied, std::string_view skipped_label, int placed,
                               int skipped, const model::TextPunctuation& marks = {});

// The language key of a reader result code's message box.
std::string_view FilterSettingErrorKey(int code);

// The file dialog ("Filter Settings (*.txt;*.filter;*.eq)", "All Files").
// False when cancelled; a null path returns false.
bool ChooseFilterSettingsFile(ui::HWND owner, std::string* path);
// The message box of a reader result code (title "${filter_setting_title}").
void ShowFilterSettingError(ui::HWND owner, int code);
// The main page's import: file dialog, reader, placement into the current
// channel, send. True when filters were placed.
bool ImportFilterSettings(ui::HWND owner, control::EqualizerManager* manager);

class CFilterSettingImportWnd : public ui::DialogBase {
 public:
  CFilterSettingImportWnd() : DialogBase(ui::WindowClass("CFilterSettingImportWnd")) {}

  void SetOwner(ui::HWND owner) { owner_ = owner; }
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  void SetChannel(int channel) { channel_ = channel; }
  void SetFile(std::string path, FilterSettingList list) {
    path_ = std::move(path);
    list_ = std::move(list);
  }

  // Places the filters into the channel and sends it; true when done. The
  // channel's bands and bypass flag are kept first so UndoApply can put them
  // back.
  bool ApplyFilters();
  void SelectAndParseFile(const std::string& path);
  void UpdateStatus();
  void UndoApply();
  // What applying would write into the channel now: the placement of the
  // file's filters onto its bands, one row per band that takes a filter
  // (empty without a file, a manager or a valid channel).
  std::vector<FilterImportRow> PendingRows() const;

  bool applied() const { return applied_ != 0; }
  const std::string& status() const { return status_; }

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;

 private:
  ui::HWND BoxOwner() const;
  void FillFilterList();
  void RefreshMainPage();

  control::EqualizerManager* manager_ = nullptr;
  ui::HWND owner_{};
  int channel_ = -1;
  std::vector<model::EqBand> undo_bands_;
  std::uint8_t undo_bypass_ = 0;
  std::uint8_t undo_available_ = 0;
  FilterSettingList list_;
  std::string path_;
  std::uint8_t applied_ = 0;
  std::string status_;
};

}  // namespace velmox::measurement
