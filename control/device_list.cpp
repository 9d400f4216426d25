// The device list, nicknames, the selection and USB plug events.
#include "control/device_list.h"

#include <algorithm>
#include <cwctype>

#include "control/equalizer_manager.h"
#include "control/settings_notice.h"
#include "device/device_log.h"
#include "device/device_registry.h"
#include "device/worker_thread.h"
#include "hid/device_key.h"
#include "model/model_config.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace velmox::control {

using device::DeviceLog;

// The hash wraps at 32 bits, and an empty text gives 0. For "ab" it is 97 * 31 + 98 = 3105.
// NickNameIniKey builds settings-file keys from this number, so another formula would no longer
// find the nicknames already stored.
std::uint32_t HashWideString(std::u16string_view text) {
  std::uint32_t h = 0;
  for (char16_t c : text) h = h * 31u + static_cast<std::uint32_t>(c);
  return h;
}

void TrimBlanks(std::u16string& text) {
  const auto blank = [](char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  // The reverse search ends on the last non-blank unit, and base() steps one past it, which makes
  // [first, last) the kept text. For a text of blanks alone, first is the end and last the
  // beginning, so the test below catches it before a reversed range is built.
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  if (first >= last) {
    text.clear();
    return;
  }
  text = std::u16string(first, last);
}

// Trimming runs on UTF-16 units because iswspace tests whole units; the single bytes of a
// multi-byte UTF-8 character would be misjudged.
std::string TrimBlanks(std::string_view text) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  TrimBlanks(wide);
  return platform::Utf16ToUtf8(wide);
}

// The hash is written as eight hex digits with leading zeros: a key "ab" hashes to 3105 and gives
// "dev_00000c21". Both nickname sections use this same key.
std::string NickNameIniKey(const std::string& device_key) {
  return platform::Format("dev_%08x", HashWideString(platform::Utf8ToUtf16(device_key)));
}

namespace {

// Texts the settings file keeps are cut to what their buffers held.
std::string CutToChars(const std::string& text, std::size_t chars) {
  // The limit counts UTF-16 units, not UTF-8 bytes, so a name of 63 accented letters passes a
  // limit of 63 whole.
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() > chars) wide.resize(chars);
  return platform::Utf16ToUtf8(wide);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  std::u16string wa = platform::Utf8ToUtf16(a);
  std::u16string wb = platform::Utf8ToUtf16(b);
  // Equal lengths are required first, which also keeps the index valid for both texts in the loop.
  if (wa.size() != wb.size()) return false;
  for (std::size_t i = 0; i < wa.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(wa[i])) != std::towlower(static_cast<wint_t>(wb[i]))) {
      return false;
    }
  }
  return true;
}

void LogSelection(const DeviceSelection& s) {
  DeviceLog("\tSelect Device Name: %s\n", s.key);
  DeviceLog("\tSelect Device Nick Name: %s\n", s.nickname);
  DeviceLog("\tSelect Device Path: %s\n", s.path);
}

DeviceSelection SelectionOf(const ListedDevice& d) {
  return DeviceSelection{d.key, d.nickname, d.path};
}

}  // namespace

// Rebuilds the list from the USB enumeration and brings the view, the profile cache and the
// registry in line with it. The selection is not moved here: callers follow up with SelectDevice,
// SelectFirstDevice or UpdateSelectDeviceIndex. The firmware probe is cancelled before the list
// changes and started again after the mutex is released.
void EqualizerManager::UpdateDeviceList() {
  DeviceLog("UpdateDeviceList\n");
  CancelFwProbe();
  {
    std::lock_guard lock(session_.devices.mutex());
    DeviceLog("List All Device:\n");
    std::vector<ListedDevice> devices;
    for (const hid::DeviceInfo& info : backend_.Enumerate(hid::kVendorId, hid::kProductId)) {
      // The ids are checked again on what Enumerate returns, so an entry with another vendor or
      // product id does not reach the list.
      if (info.vendor_id != hid::kVendorId || info.product_id != hid::kProductId) continue;
      ListedDevice entry;
      entry.key = platform::Utf16ToUtf8(hid::DeviceKey(info));
      entry.nickname = LoadDeviceNickName(entry.key);
      entry.path = info.path;
      devices.push_back(std::move(entry));
    }
    // The view items are built in list order, because SelectDevice and SelectDeviceByIndex use a
    // list index directly as the combo index. Sorting one without the other would select the wrong
    // device.
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> keys;
    for (const ListedDevice& d : devices) {
      DeviceLog("\tDevice Path: %s\n", d.path);
      items.emplace_back(d.key, d.nickname);
      keys.push_back(d.key);
    }
    // The list is moved away here, so items and keys had to be copied out of it before this line.
    session_.devices.Replace(std::move(devices));
    if (view_) view_->SetDeviceItems(items);
    for (const std::string& key : session_.profile_cache.Prune(keys)) {
      DeviceLog("Remove Device Profile: %s\n", key);
    }
    for (const std::string& key : session_.profile_cache.Keys()) {
      DeviceLog("Device Profile: %s\n", key);
    }
    device::DeviceRegistry::Instance().Prune(keys);
  }
  // The probe is started only with several models enabled and no factory-reset recovery running.
  if (model::IsMultiModelEnabled() && !IsFactoryResetRecoveryActive()) StartFwProbe();
}

// The key itself is passed as the default, so a device without a stored nickname is shown under
// its key.
std::string EqualizerManager::LoadDeviceNickName(const std::string& key) {
  const std::string name = platform::GetPrivateProfileString("DeviceNickNames", NickNameIniKey(key),
                                                             key, platform::GetIniFilePath());
  return CutToChars(name, 63);
}

void EqualizerManager::SaveDeviceNickNames(const std::string& key, const std::string& nickname) {
  const std::string ini_key = NickNameIniKey(key);
  const auto file = platform::GetIniFilePath();
  // Starts from an empty problem, so that the notice below reads a defined value when the writes
  // succeed.
  platform::SettingsWriteProblem problem{};
  // The mapping is written only after the nickname itself was stored. Both writes report into the
  // same problem, and one notice covers them.
  if (platform::WritePrivateProfileString("DeviceNickNames", ini_key, nickname, file, &problem)) {
    platform::WritePrivateProfileString(
        "DeviceMappings", ini_key, CutToChars(platform::Format("%s|%s", key, nickname), 127), file,
        &problem);
  }
  // The name stays in the list for this run; the user learns why it will
  // not be there at the next.
  if (auto notice = SettingsWriteNotice(file, problem); notice && view_) {
    view_->ShowFailure(kSettingsNoticeTitle, *notice);
  }
}

// Finds the device by its path, ignoring case, and returns its list index. When no path matches,
// the result is -1 and the selection stays cleared; during recovery it is -1 with the selection
// untouched.
int EqualizerManager::SelectDevice(const std::string& path) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SelectDevice while recovery is active\n");
    return -1;
  }
  DeviceLog("SelectDevice\n");
  session_.devices.ClearSelection();
  const std::vector<ListedDevice> devices = session_.devices.Snapshot();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!EqualsIgnoringCase(devices[i].path, path)) continue;
    const DeviceSelection selection = SelectionOf(devices[i]);
    session_.devices.SetSelection(selection);
    LogSelection(selection);
    SetDeviceComboSelection(static_cast<int>(i));
    return static_cast<int>(i);
  }
  return -1;
}

void EqualizerManager::SelectDeviceByIndex(int index) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SelectDeviceByIndex while recovery is active\n");
    return;
  }
  // An index without an entry changes nothing, neither the selection nor the combo.
  if (auto entry = session_.devices.At(index)) {
    session_.devices.SetSelection(SelectionOf(*entry));
    SetDeviceComboSelection(index);
  }
}

void EqualizerManager::SelectFirstDevice() {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SelectFirstDevice while recovery is active\n");
    return;
  }
  DeviceLog("SelectFirstDevice\n");
  if (auto entry = session_.devices.At(0)) {
    const DeviceSelection selection = SelectionOf(*entry);
    session_.devices.SetSelection(selection);
    LogSelection(selection);
    SetDeviceComboSelection(0);
  } else {
    // With an empty list the old selection is cleared, so it cannot go on naming a device that is
    // gone.
    session_.devices.ClearSelection();
  }
}

void EqualizerManager::SelectDeviceMatchingFw(std::int32_t fw) {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SelectDeviceMatchingFw while recovery is active\n");
    return;
  }
  const std::vector<ListedDevice> devices = session_.devices.Snapshot();
  if (devices.empty()) return;
  const DeviceSelection selected = session_.devices.Selection();
  // A selected device whose firmware id already matches is kept. With two units of the same id at
  // positions 0 and 1 and the second selected, the selection stays at 1 instead of jumping.
  if (!selected.key.empty() && device::DeviceRegistry::Instance().GetFwId(selected.key) == fw) {
    UpdateSelectDeviceIndex();
    DeviceLog("SelectDeviceMatchingFw: keep %s fw=%d\n", selected.key, fw);
    return;
  }
  // The look-up gets the keys in the same order as the list, so the index it returns can be used
  // on the list itself.
  std::vector<device::ListedDevice> listed;
  for (const ListedDevice& d : devices) listed.push_back(device::ListedDevice{d.key});
  const int index = device::SelectDeviceIndexForFw(fw, listed, model::IsMultiModelEnabled());
  if (index >= 0) {
    SelectDeviceByIndex(index);
    DeviceLog("SelectDeviceMatchingFw: %s fw=%d\n", session_.devices.Selection().key, fw);
  } else {
    DeviceLog("SelectDeviceMatchingFw: no device for fw=%d, keep selection\n", fw);
    UpdateSelectDeviceIndex();
  }
}

void EqualizerManager::SelectDeviceForCurrentModel() {
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] ignore SelectDeviceForCurrentModel while recovery is active\n");
    return;
  }
  SelectDeviceMatchingFw(model::CurrentModel().mFwModelID);
  // The key is read after the matching, which may have changed the selection. If no device
  // matched, the earlier selection is still in place and receives the model index.
  const std::string key = session_.devices.Selection().key;
  if (!key.empty()) {
    device::DeviceRegistry::Instance().SetSwModelIdx(key, model::GetCurrentModelIndex(), false);
  }
}

void EqualizerManager::ClearDeviceModelCache() {
  // Clears the pinned mark of the selected device alone; without a selection nothing happens.
  const std::string key = session_.devices.Selection().key;
  if (!key.empty()) device::DeviceRegistry::Instance().SetPinned(key, false);
}

bool EqualizerManager::IsSelectedDeviceInList() {
  DeviceLog("IsSelectedDeviceInList\n");
  const DeviceSelection selection = session_.devices.Selection();
  if (selection.path.empty()) return false;
  return session_.devices.IndexOfPath(selection.path) >= 0;
}

void EqualizerManager::UpdateSelectDeviceIndex() {
  DeviceLog("UpdateSelectDeviceIndex\n");
  const DeviceSelection selection = session_.devices.Selection();
  if (selection.path.empty()) return;
  // Only the combo follows; the selection itself is not changed. The position is looked up again
  // because a rebuilt list can hold the device at another index.
  SetDeviceComboSelection(session_.devices.IndexOfPath(selection.path));
}

void EqualizerManager::SetDeviceComboSelection(int index) {
  if (!view_) return;
  // The flag is up just for the duration of the view call, so code running inside that call can
  // tell this change from a choice by the user.
  programmatic_selection_ = true;
  view_->SelectDeviceItem(index);
  programmatic_selection_ = false;
}

void EqualizerManager::EditDeviceName() {
  DeviceLog("EditDeviceName\n");
  if (!view_ || view_->SelectedDeviceItem() < 0) return;
  const DeviceSelection selection = session_.devices.Selection();
  // SetSelectedDeviceNickName compares this key at commit and drops the name if another device was
  // selected in the meantime.
  edit_start_key_ = selection.key;
  view_->BeginDeviceNameEdit(selection.nickname);
}

void EqualizerManager::CommitDeviceName() {
  DeviceLog("EditDeviceName\n");
  if (!view_ || view_->SelectedDeviceItem() < 0) return;
  // The text is taken before the edit is closed. The edit closes and the message is posted even
  // when the name was dropped.
  SetSelectedDeviceNickName(view_->DeviceNameEditText());
  view_->EndDeviceNameEdit();
  PostToMain(WM_DEVICE_NAME_EDITED, 0, 0);
}

void EqualizerManager::SetSelectedDeviceNickName(const std::string& nickname) {
  DeviceSelection selection = session_.devices.Selection();
  if (edit_start_key_ != selection.key) return;  // the selection changed while editing
  std::string name = CutToChars(TrimBlanks(nickname), 255);
  // A blank name falls back to the key, so clearing the edit gives the device its default name
  // again.
  if (name.empty()) name = selection.key;
  selection.nickname = name;
  session_.devices.SetSelection(selection);
  const int item = view_ ? view_->SelectedDeviceItem() : -1;
  if (item >= 0) {
    view_->SetDeviceItemText(item, name);
    SaveDeviceNickNames(selection.key, name);
  }
}

// An event during an upgrade is dropped, and one during recovery is deferred. Otherwise the list
// is rebuilt first, because SelectDevice searches that list for the new path.
void EqualizerManager::DevicePlugin(const std::string& path) {
  DeviceLog("DevicePlugin\n");
  if (IsUpgradeStageActive()) {
    DeviceLog("sys_upg_status UPG_ENTER or UPG_START\n");
    return;
  }
  if (IsFactoryResetRecoveryActive()) {
    // The flag records that something happened, not which path or how often; several events during
    // recovery collapse into one.
    deferred_device_event_.exchange(1);
    DeviceLog("[factory-reset] defer DevicePlugin while recovery is active\n");
    return;
  }
  UpdateDeviceList();
  // An open link to a device that is still listed is left alone, so plugging in a second unit does
  // not take over the connection.
  if (link_->IsDeviceOpen() && IsSelectedDeviceInList()) {
    UpdateSelectDeviceIndex();
    return;
  }
  SelectDevice(path);
  ConnectDSP(false);
}

// The path is not used: what was unplugged is found by looking for the selected device in the
// rebuilt list. A listed device keeps its selection, and a lost one gives way to the first in the
// list.
void EqualizerManager::DevicePlugOut(const std::string& /*path*/) {
  DeviceLog("DevicePlugOut\n");
  if (IsUpgradeStageActive()) {
    DeviceLog("sys_upg_status UPG_ENTER or UPG_START\n");
    return;
  }
  if (IsFactoryResetRecoveryActive()) {
    deferred_device_event_.exchange(1);
    DeviceLog("[factory-reset] defer DevicePlugOut while recovery is active\n");
    return;
  }
  UpdateDeviceList();
  const bool in_list = IsSelectedDeviceInList();
  const DeviceSelection selection = session_.devices.Selection();
  const bool open = link_->IsDeviceOpen();
  if (!selection.path.empty() && !in_list && !open) RenewWorkerEpoch();
  if (open && !in_list) {
    {
      std::lock_guard lock(session_.unplugged_mutex);
      // The key comes from the copy taken above; SelectFirstDevice below replaces the selection,
      // after which it could no longer be read there.
      session_.unplugged_key = selection.key;
    }
    DisconectDSP(true, false);
    SelectFirstDevice();
    // The disconnect message is held back while a forced update is pending or an update is
    // running.
    if (!force_update_pending.load() && !update_active.load()) StartDisconnectMsgThread();
    return;
  }
  if (in_list) {
    UpdateSelectDeviceIndex();
  } else {
    SelectFirstDevice();
  }
}

}  // namespace velmox::control
