// What the main page shows of the device session: the controls the session
// controller refreshes, the device combo, the connect button and the boxes it
// asks for. The main window implements it over its skin controls; tests use a
// recording fake. Every call comes on the UI thread; workers reach the view
// only through closures posted to that thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/scene_files.h"
#include "model/profile.h"

namespace velmox::control {

// Texts and state of the connect button.
enum class ConnectButtonState {
  kDisconnected,  // "${btn_disconnected}", disconnect colour, not selected
  kConnecting,    // "${btn_connecting}", disconnect colour, not selected
  kConnected,     // "${btn_connected}", white, selected
};

// One entry of a popup menu as the controller fits it.
struct MenuEntry {
  std::string name;       // "source_item_opt", "model_item_0"...
  std::string user_data;  // "%d" of a model index; empty when the skin gives it
  std::string text;       // empty: as the skin has it
  bool visible = true;
  bool enabled = true;
  bool selected = false;
  std::string icon;           // "right.png" or empty
  std::string hover_picture;  // model picture path or empty
};

// The file dialogs of the scene transfers.
enum class FileDialogKind { kOpen, kSave };
// The scene window's modes.
enum class SceneWindowMode { kLoad, kSaveAs, kDelete };

// Which popup menu and where it opens.
enum class MenuKind { kModel, kOption, kScene, kSource };

struct MenuRequest {
  MenuKind kind = MenuKind::kOption;
  std::string skin_file;           // "xml/option_menu.xml"...
  int alignment = 12;              // 12: right edge at the point; 6: left edge
  bool anchor_left = false;        // the point is the anchor's left edge (source menu)
  bool check_menu_state = false;   // the kit's "Menu" check state is turned on
  bool replace_entries = false;    // the skin's entries are removed first (model menu)
  std::vector<MenuEntry> entries;  // entries to add (replace_entries) or to fit by name
};

class MainView {
 public:
  virtual ~MainView() = default;

  // ---- skin ------------------------------------------------------------------
  // True when the skin has a control of that name ("edit_acc", "btn_lock_output"...).
  virtual bool HasControl(std::string_view name) const = 0;

  // ---- connection and devices -----------------------------------------------
  virtual void SetConnectButton(ConnectButtonState state) = 0;
  // Replaces the device combo's items (key as item name, nickname as text).
  virtual void SetDeviceItems(const std::vector<std::pair<std::string, std::string>>& items) = 0;
  // Selects item `index` (-1: none) without a selection notification.
  virtual void SelectDeviceItem(int index) = 0;
  // The combo's selected item, -1 when none.
  virtual int SelectedDeviceItem() const = 0;
  // Whether the device combo takes the user's choice; nullopt when the page
  // has no device combo. A forced update locks it while it runs.
  virtual std::optional<bool> DeviceComboEnabled() const { return std::nullopt; }
  virtual void EnableDeviceCombo(bool /*enabled*/) {}
  virtual void SetDeviceItemText(int index, std::string_view text) = 0;
  // Nickname editing: hides the combo and shows the editor with `text`
  // selected and focused; the editor's text; shows the combo again.
  virtual void BeginDeviceNameEdit(std::string_view text) = 0;
  virtual std::string DeviceNameEditText() const = 0;
  virtual void EndDeviceNameEdit() = 0;
  // Closes the firmware update, mixer and calibration windows when open.
  virtual void CloseDeviceWindows() = 0;
  // After a successful device open: the firmware update and mixer windows
  // close (result 1). After a disconnect: the calibration and mixer windows.
  // A view without its own rule closes all three.
  virtual void CloseWindowsOnConnect() { CloseDeviceWindows(); }
  virtual void CloseWindowsOnDisconnect() { CloseDeviceWindows(); }
  // News of the amplifier (it could not be connected, restarts, is of
  // another model): the modal box titled "${amp}" with one "${confirm}"
  // button; `text` may be a key.
  virtual void ShowTips(std::string_view text) = 0;
  // A failure the user acknowledges, in the failure look, titled by what
  // failed (`title`, a key such as "${auto_save}"); `text` may be a key. A
  // view without its own failure box shows it as its ShowTips box.
  virtual void ShowFailure(std::string_view /*title*/, std::string_view text) { ShowTips(text); }
  // "${soft_version}" and "${inner_fw_version}" captions.
  virtual void ShowVersionCaptions(std::string_view soft, std::string_view inner_fw,
                                   bool show_inner) = 0;
  // Asks the user which model a firmware id shared by several models is;
  // the chosen model index or -1.
  virtual int ChooseModel(std::int32_t fw_model_id) = 0;
  // The About window's Bluetooth version display.
  virtual void ShowBtFwVersion(bool valid, int kind, int major, int minor) = 0;
  // Shows a popup menu under `anchor`.
  virtual void ShowMenu(std::string_view anchor, const MenuRequest& menu) = 0;
  // The picture of the model with software model id `sw_model_id` that the
  // model menu shows when the pointer rests on its entry (the pictures are
  // located on first use); nullopt when that model has no picture file.
  virtual std::optional<std::string> ModelPicture(std::int32_t /*sw_model_id*/) {
    return std::nullopt;
  }

  // ---- values the unit reported (channel editing refreshes) ----------------
  virtual void ShowInputSource(int source) = 0;
  // Main volume: slider position `ui`, edit text from `volume`.
  virtual void ShowMainVolume(int ui, float volume) = 0;
  virtual void ShowMainMute(bool mute) = 0;
  // The crossover controls of the current channel.
  virtual void ShowFilter(int channel, const model::Crossover& crossover) = 0;
  // One band of the current channel (its edits enabled as the EQ mode says).
  virtual void ShowEqBand(int channel, int band) = 0;
  // Redraws the EQ view a little after the last band arrived.
  virtual void ScheduleEqRefresh() = 0;
  virtual void ShowChannelDelay(int channel, float delay_ms) = 0;
  // Channel volume in tenths of a dB; returns the position the slider took.
  virtual int ShowChannelTrim(int channel, int tenths) = 0;
  virtual void ShowChannelMute(int channel, bool mute) = 0;
  virtual void ShowChannelPhase(int channel, bool inverted) = 0;
  virtual void ShowChannelSolo(int channel, bool solo) = 0;
  virtual void ShowEqBypass(int channel, bool bypass) = 0;
  // Routing options of one output channel for the shown source.
  virtual void ShowRouting(int channel, std::uint32_t input_mask) = 0;
  // Output-type labels and speaker images of every output channel.
  virtual void ShowOutputTypes(const model::Profile& profile) = 0;
  // Link and lock buttons and the output buttons they enable.
  virtual void ShowLinkLock(bool link, bool lock) = 0;
  // The per-channel link group and delay link group buttons.
  virtual void EnableLinkGroupButtons(bool enabled) = 0;
  // Activates the current channel's button as a click does.
  virtual void ReselectChannel(int channel) = 0;
  virtual void ShowNoiseSwitch(bool open) = 0;
  virtual void ShowAutoOn(bool on) = 0;
  virtual void ShowAmpOn(bool on) = 0;
  virtual void ShowRemOut(bool first_on, bool second_on) = 0;
  virtual void ShowSpkOhm(bool on) = 0;
  // "btn_2ohm_spk_1_12" when the skin has it, else the 13 and 21 buttons.
  virtual void ShowSpkOhm13And21(bool first_on, bool second_on) = 0;
  virtual void ShowNoiseGate(bool on) = 0;
  virtual void ShowBridge(int pair, bool bridged) = 0;
  virtual void ShowHiLevel16ChSwitch(bool on) = 0;
  // ACC slider and edit.
  virtual void ShowAcc(int value) = 0;
  virtual void ShowUsbMode(int udp_or_scp) = 0;
  // Shows the whole current Profile after a read or a whole-scene send.
  virtual void ShowProfile(const model::Profile& profile) = 0;

  // ---- scene transfers, autosave and factory reset (no-ops unless the
  // window has them) ------------------------------------------------------------
  // A modal file dialog owned by the main window, titled `title` (a key
  // naming its act), starting in the working directory with the first
  // filter; the chosen path, nullopt when cancelled. `default_extension`
  // ("spf") is added to a save name without one.
  virtual std::optional<std::string> ChooseFile(FileDialogKind /*kind*/, std::string_view /*title*/,
                                                const std::vector<FileFilter>& /*filters*/,
                                                std::string_view /*default_extension*/) {
    return std::nullopt;
  }
  // Runs the scene window modally; it starts the scene workers itself.
  virtual void RunSceneWindow(SceneWindowMode /*mode*/) {}
  // The time label of autosave slot 0..9 ("autoSave%d").
  virtual void SetAutoSaveLabel(int /*slot*/, std::string_view /*text*/) {}
  // The question `text` with an accept and a cancel button, titled by its
  // subject `title` (a key), the accept button named by its act `action` (a
  // key, never a plain OK); true when accepted.
  virtual bool Confirm(std::string_view /*title*/, std::string_view /*text*/,
                       std::string_view /*action*/) {
    return false;
  }
  // The same question before something that cannot be undone: the warning
  // box titled by its subject (`title`, a key), its confirm button named
  // `action` (a key, "${reset}").
  virtual bool ConfirmWarning(std::string_view title, std::string_view text,
                              std::string_view action) {
    return Confirm(title, text, action);
  }
};

}  // namespace velmox::control
