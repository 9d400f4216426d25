// Channel editing on the real main page: the controller's control seam over
// the window's skin controls, its chart seam over the EQ curve control and
// its menu seam over the popup menu slot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/channel_editing.h"
#include "control/equalizer_manager.h"
#include "kit/menu.h"
#include "kit/notify.h"
#include "kit/paint_manager.h"
#include "platform/messages.h"
#include "ui/channel_marks.h"

namespace velmox::ui {

class UIEqualizer;

// EditControls over a window's paint manager: controls are found by name at
// every call, so controls of a rebuilt layout are always the current ones.
//
// The "Current channel" panel repeats the current channel's level, mute and
// phase controls (`slider_ch_volume`, `edit_ch_volume`, `ch_mute`,
// `ch_phase` beside `slider_ch_volume_%d` ...). The handlers address the
// channel's own control, so the adapter keeps the panel in step: a write to
// the current channel's own control reaches the panel too, and a handler run
// for a panel control first hands the panel's value to the channel's own
// control; while it runs, reads of that control (a thumb being dragged, the
// focus) go to the panel control the user touched. (Writes to the panel alone, made
// when a channel becomes current, leave the strip as it is: the strip may
// hold a value the user is still committing.)
class KitEditControls : public control::EditControls {
 public:
  KitEditControls(kit::CPaintManagerUI& pm, platform::HWND owner,
                  std::function<int()> current_channel = {})
      : pm_(pm), owner_(owner), current_channel_(std::move(current_channel)) {}

  // While alive, `sender` (the control a notification came from) answers
  // the reads of its pair.
  class SenderScope {
   public:
    SenderScope(KitEditControls& controls, std::string_view sender);
    ~SenderScope();
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;

   private:
    KitEditControls& controls_;
    std::string previous_;
  };

  bool Has(std::string_view name) const override;
  std::string Text(std::string_view name) const override;
  void SetText(std::string_view name, std::string_view text) override;
  void SetVisible(std::string_view name, bool visible) override;
  void SetEnabled(std::string_view name, bool enabled) override;
  bool IsSelected(std::string_view name) const override;
  bool IsSelectable(std::string_view name) const override;
  void SetSelected(std::string_view name, bool selected) override;
  control::SliderState Slider(std::string_view name) const override;
  void SetSliderRange(std::string_view name, int min, int max) override;
  void SetSliderValue(std::string_view name, int value) override;
  void FocusAndSelectAll(std::string_view name) override;
  bool IsTyped(std::string_view name) const override;
  void Activate(std::string_view name) override;
  void GiveUpKeyboard(std::string_view name) override;
  std::string LanguageText(std::string_view key) const override;
  bool Confirm(std::string_view title, std::string_view text, std::string_view action) override;
  void Tell(std::string_view title, std::string_view text) override;
  bool ConfirmWarning(std::string_view title, std::string_view text,
                      std::string_view action) override;
  int Choose(std::string_view text) override;
  bool ShowLinkSelWnd(const model::Profile& profile,
                      std::vector<control::LinkPair>& pairs) override;
  void SetBkColor(std::string_view name, std::uint32_t argb) override;
  int ComboSelection(std::string_view name) const override;
  void SelectComboItem(std::string_view name, int index) override;
  void SetComboItemVisible(std::string_view name, int index, bool visible) override;
  void SetButtonImages(std::string_view name, std::string_view normal, std::string_view focused,
                       std::string_view selected) override;

 private:
  kit::CControlUI* Find(std::string_view name) const;
  // The panel control repeating `name` when `name` is the current channel's
  // own level, mute or phase control; empty otherwise.
  std::string PanelMirror(std::string_view name) const;
  // The control a read of `name` goes to.
  std::string ReadName(std::string_view name) const;

  kit::CPaintManagerUI& pm_;
  platform::HWND owner_;
  std::function<int()> current_channel_;
  std::string panel_sender_;
};

// EqChart over the main page's "equalizer" control (found at every call).
class KitEqChart : public control::EqChart {
 public:
  explicit KitEqChart(kit::CPaintManagerUI& pm, ChannelMarks* marks = nullptr)
      : pm_(pm), marks_(marks) {}
  // Marks the chart's selected band in the band grid.
  void ShowSelection();
  void SetBands(const model::EqBand* bands, int count, int selected) override;
  void SetPassFilters(int high_pass, int low_pass) override;
  void SetCurves(const double* frequencies, const double* magnitudes, const double* phases,
                 int count, int current, const std::uint8_t* visible) override;
  void SetShowQ(bool show) override;
  void SetShowPhase(bool show) override;
  int SelectedBand() const override;
  model::EqBand DraggedBand(int band) const override;
  int HighPass() const override;
  int LowPass() const override;
  // Called after every SetCurves (the chart's view of the channels changed).
  void SetAfterCurves(std::function<void()> after) { after_curves_ = std::move(after); }

 private:
  UIEqualizer* Chart() const;
  kit::CPaintManagerUI& pm_;
  ChannelMarks* marks_;
  std::function<void()> after_curves_;
};

// EditMenus over the main window's popup menu slot. `open` builds the menu
// file in the slot at the top-left corner of a control with an alignment (a
// menu still open is destroyed first) and returns it, null when the file
// does not load; the nodes wrap the new menu's controls and live until the
// next Open.
class KitEditMenus : public control::EditMenus {
 public:
  using Opener =
      std::function<kit::CMenuWnd*(std::string_view file, std::string_view anchor, int alignment)>;
  explicit KitEditMenus(Opener open);
  ~KitEditMenus() override;
  control::MenuNode* Open(std::string_view skin_file, std::string_view anchor, int alignment,
                          int channel) override;
  void Show() override;

  class Node;
  // The node of `control` (one per control).
  control::MenuNode* Wrap(kit::CControlUI* control);

 private:
  Opener open_;
  kit::CMenuWnd* menu_ = nullptr;
  std::map<kit::CControlUI*, std::unique_ptr<Node>> nodes_;
};

// A main-page menu choice of channel editing (output types, link groups,
// source items). False when the item is not one of them.
bool RunChannelEditingMenuItem(control::EqualizerManager& manager, const std::string& name,
                               int user_data, int channel);

}  // namespace velmox::ui
