// A main page for the session tests: remembers what the controller showed
// (one line per call, in order) and answers its questions from settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/main_view.h"
#include "platform/format.h"

namespace velmox::control::testing {

// Stands in for the main page: most calls from the controller become one text line in a shared
// list, which tests search by whole line or by prefix. State that the controller reads back, such
// as the device list, the selection and the name editor, is kept in plain public fields that a
// test can set or inspect. Questions are answered from such fields too, so a test fills them in
// before the controller asks. Some calls change only a field and leave no line.
class FakeView : public MainView {
 public:
  // Names of the controls the page is said to have. It starts empty, so a test adds each one it
  // needs; the transparent comparison allows lookups by string_view.
  std::set<std::string, std::less<>> controls;
  // Tests compare these lines as text, so a changed format string below also changes what they
  // must expect.
  std::vector<std::string> calls;
  ConnectButtonState button = ConnectButtonState::kDisconnected;
  std::vector<std::pair<std::string, std::string>> items;
  int selected_item = -1;
  bool device_combo_enabled = true;
  std::string editor_text;
  bool editing = false;
  int model_choice = -1;
  int trim_position_offset = 0;  // the slider lands this far from what was asked
  std::vector<MenuRequest> menus;
  std::map<std::int32_t, std::string> model_pictures;  // by software model id

  // Matches the whole line, arguments included.
  bool Called(std::string_view line) const {
    for (const std::string& c : calls) {
      if (c == line) return true;
    }
    return false;
  }
  // Counts lines that begin with the prefix. A short prefix can take in other calls: "ShowSpkOhm"
  // also counts ShowSpkOhm13And21, while "ShowSpkOhm " with the space does not.
  int Count(std::string_view prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  bool HasControl(std::string_view name) const override { return controls.count(name) != 0; }
  void SetConnectButton(ConnectButtonState state) override {
    button = state;
    calls.push_back(platform::Format("SetConnectButton %d", static_cast<int>(state)));
  }
  // Replaces the whole list but logs only its size; the texts are read from items. The selected
  // index stays as it was, even if the new list is shorter.
  void SetDeviceItems(const std::vector<std::pair<std::string, std::string>>& list) override {
    items = list;
    calls.push_back(platform::Format("SetDeviceItems %d", static_cast<int>(list.size())));
  }
  // Stores the index unchecked and without a line; -1 is the initial value, before anything is
  // selected.
  void SelectDeviceItem(int index) override { selected_item = index; }
  int SelectedDeviceItem() const override { return selected_item; }
  // Without "btn_devices" among the controls there is no answer at all, which differs from a
  // disabled list. A test that needs true or false has to add that name.
  std::optional<bool> DeviceComboEnabled() const override {
    if (!HasControl("btn_devices")) return std::nullopt;
    return device_combo_enabled;
  }
  void EnableDeviceCombo(bool enabled) override { device_combo_enabled = enabled; }
  void SetDeviceItemText(int index, std::string_view text) override {
    // An index outside the list, such as -1, is ignored. Otherwise only the second string of the
    // pair changes, and no line is logged.
    if (index >= 0 && index < static_cast<int>(items.size())) items[index].second = text;
  }
  void BeginDeviceNameEdit(std::string_view text) override {
    editing = true;
    editor_text = text;
  }
  std::string DeviceNameEditText() const override { return editor_text; }
  // Leaves editor_text in place, so the typed name can still be read after the editor is closed.
  void EndDeviceNameEdit() override { editing = false; }
  void CloseDeviceWindows() override {}
  void ShowTips(std::string_view text) override {
    calls.push_back(platform::Format("ShowTips %s", text));
  }
  void ShowVersionCaptions(std::string_view soft, std::string_view inner, bool show) override {
    calls.push_back(platform::Format("ShowVersionCaptions %s|%s|%d", soft, inner, show ? 1 : 0));
  }
  int ChooseModel(std::int32_t fw) override {
    calls.push_back(platform::Format("ChooseModel %d", fw));
    // The answer is whatever the test has set, or -1 if it has set nothing.
    return model_choice;
  }
  void ShowBtFwVersion(bool valid, int kind, int major, int minor) override {
    calls.push_back(
        platform::Format("ShowBtFwVersion %d %d %d.%d", valid ? 1 : 0, kind, major, minor));
  }
  // Keeps the request itself and drops the name passed with it. Menus are found in their own list
  // and not among the lines.
  void ShowMenu(std::string_view, const MenuRequest& menu) override { menus.push_back(menu); }
  std::optional<std::string> ModelPicture(std::int32_t sw_model_id) override {
    const auto it = model_pictures.find(sw_model_id);
    // A model without an entry gives no picture, which is not the same as an empty name.
    if (it == model_pictures.end()) return std::nullopt;
    return it->second;
  }
  void ShowInputSource(int source) override {
    calls.push_back(platform::Format("ShowInputSource %d", source));
  }
  void ShowMainVolume(int ui, float volume) override {
    // Logged with one decimal, so a change from 5.01 to 5.04 shows as 5.0 both times. Delays are
    // logged with three.
    calls.push_back(platform::Format("ShowMainVolume %d %.1f", ui, static_cast<double>(volume)));
  }
  void ShowMainMute(bool mute) override {
    calls.push_back(platform::Format("ShowMainMute %d", mute ? 1 : 0));
  }
  void ShowFilter(int channel, const model::Crossover& x) override {
    // For each side the order is corner frequency, type, slope.
    calls.push_back(platform::Format("ShowFilter %d hp %d/%d/%d lp %d/%d/%d", channel, x.hp.fs,
                                     x.hp.type, x.hp.slope, x.lp.fs, x.lp.type, x.lp.slope));
  }
  void ShowEqBand(int channel, int band) override {
    // Records which band was shown but not its values; a test that cares about the gain has to
    // look at the profile.
    calls.push_back(platform::Format("ShowEqBand %d %d", channel, band));
  }
  // Adds one line per request. Nothing is delayed or merged here, so the lines show how often the
  // controller asked.
  void ScheduleEqRefresh() override { calls.push_back("ScheduleEqRefresh"); }
  void ShowChannelDelay(int channel, float delay) override {
    calls.push_back(
        platform::Format("ShowChannelDelay %d %.3f", channel, static_cast<double>(delay)));
  }
  int ShowChannelTrim(int channel, int tenths) override {
    calls.push_back(platform::Format("ShowChannelTrim %d %d", channel, tenths));
    // Logs the trim that was asked for but returns where the slider landed. With an offset of 2, a
    // request for -30 is logged as -30 and returns -28, which lets a test see how the controller
    // treats the difference.
    return tenths + trim_position_offset;
  }
  void ShowChannelMute(int channel, bool on) override {
    calls.push_back(platform::Format("ShowChannelMute %d %d", channel, on ? 1 : 0));
  }
  void ShowChannelPhase(int channel, bool on) override {
    calls.push_back(platform::Format("ShowChannelPhase %d %d", channel, on ? 1 : 0));
  }
  void ShowChannelSolo(int channel, bool on) override {
    calls.push_back(platform::Format("ShowChannelSolo %d %d", channel, on ? 1 : 0));
  }
  void ShowEqBypass(int channel, bool on) override {
    calls.push_back(platform::Format("ShowEqBypass %d %d", channel, on ? 1 : 0));
  }
  void ShowRouting(int channel, std::uint32_t mask) override {
    // The mask is logged in hexadecimal without leading zeros: bits 0 and 2 give 0x5.
    calls.push_back(platform::Format("ShowRouting %d 0x%x", channel, mask));
  }
  void ShowOutputTypes(const model::Profile&) override { calls.push_back("ShowOutputTypes"); }
  void EnableLinkGroupButtons(bool enabled) override {
    calls.push_back(platform::Format("EnableLinkGroupButtons %d", enabled ? 1 : 0));
  }
  void ShowLinkLock(bool link, bool lock) override {
    calls.push_back(platform::Format("ShowLinkLock %d %d", link ? 1 : 0, lock ? 1 : 0));
  }
  void ReselectChannel(int channel) override {
    calls.push_back(platform::Format("ReselectChannel %d", channel));
  }
  void ShowNoiseSwitch(bool open) override {
    calls.push_back(platform::Format("ShowNoiseSwitch %d", open ? 1 : 0));
  }
  void ShowAutoOn(bool on) override {
    calls.push_back(platform::Format("ShowAutoOn %d", on ? 1 : 0));
  }
  void ShowAmpOn(bool on) override {
    calls.push_back(platform::Format("ShowAmpOn %d", on ? 1 : 0));
  }
  void ShowRemOut(bool a, bool b) override {
    calls.push_back(platform::Format("ShowRemOut %d %d", a ? 1 : 0, b ? 1 : 0));
  }
  void ShowSpkOhm(bool on) override {
    calls.push_back(platform::Format("ShowSpkOhm %d", on ? 1 : 0));
  }
  void ShowSpkOhm13And21(bool a, bool b) override {
    calls.push_back(platform::Format("ShowSpkOhm13And21 %d %d", a ? 1 : 0, b ? 1 : 0));
  }
  void ShowNoiseGate(bool on) override {
    calls.push_back(platform::Format("ShowNoiseGate %d", on ? 1 : 0));
  }
  void ShowBridge(int pair, bool on) override {
    calls.push_back(platform::Format("ShowBridge %d %d", pair, on ? 1 : 0));
  }
  void ShowHiLevel16ChSwitch(bool on) override {
    calls.push_back(platform::Format("ShowHiLevel16ChSwitch %d", on ? 1 : 0));
  }
  void ShowAcc(int value) override { calls.push_back(platform::Format("ShowAcc %d", value)); }
  void ShowUsbMode(int mode) override { calls.push_back(platform::Format("ShowUsbMode %d", mode)); }
  // Notes only that a profile was shown, not which one or what it holds.
  void ShowProfile(const model::Profile&) override { calls.push_back("ShowProfile"); }
};

}  // namespace velmox::control::testing
