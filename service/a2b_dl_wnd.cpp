// The A2B download window (see a2b_dl_wnd.h).
#include "service/a2b_dl_wnd.h"

#include "control/equalizer_manager.h"
#include "control/session_messages.h"
#include "control/settings_notice.h"
#include "device/device_log.h"
#include "device/worker_thread.h"
#include "kit/file_dialog.h"
#include "kit/resource_manager.h"
#include "model/shell_services.h"
#include "model/skin_data.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace velmox::service {

using platform::LogPrint;

namespace {

std::string Text(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

// Compares ids without regard to case. The casts to unsigned char matter: std::tolower is
// undefined for negative values, which a plain char above 0x7F can be.
bool SameId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The open unit's A2B block as the catalog reads it.
class LinkA2b : public model::A2bLinkState {
 public:
  explicit LinkA2b(device::DeviceProtocol* link) : link_(link) {}
  bool GetOpenA2bSubtype(std::uint8_t& subtype) const override {
    // A missing or closed link, like a block not marked valid, gives false and leaves `subtype`
    // untouched, so callers must test the result before using it.
    if (!link_ || !link_->IsDeviceOpen()) return false;
    const device::A2BBlock block = link_->GetA2BBlock();
    if (!block.valid) return false;
    subtype = block.subtype;
    return true;
  }

 private:
  device::DeviceProtocol* link_;
};

// The selected unit's entry of the session's per-device Profile cache.
class CachedA2b : public model::A2bCachedSubtype {
 public:
  explicit CachedA2b(control::EqualizerManager* manager) : manager_(manager) {}
  bool GetSelectedDeviceA2bSubtype(std::uint8_t& subtype) const override {
    const auto cached = Find();
    if (!cached) return false;
    subtype = cached->subtype;
    return true;
  }
  struct Entry {
    std::uint8_t system = 0, subtype = 0;
  };
  // The cached A2B control of the selected unit when it is valid.
  std::optional<Entry> Find() const {
    if (!manager_) return std::nullopt;
    const std::string key = manager_->session().devices.Selection().key;
    if (key.empty()) return std::nullopt;
    std::optional<Entry> found;
    // The two bytes are copied out inside the callback, so nothing here keeps a reference to the
    // cached Profile. `found` stays empty when its A2B control is not valid.
    manager_->session().profile_cache.Update(key, false, [&found](const model::Profile& cached) {
      if (cached.a2bCtrlValid) found = Entry{cached.a2bSystemType, cached.a2bSubtype};
    });
    return found;
  }

 private:
  control::EqualizerManager* manager_;
};

}  // namespace

CA2BDlWnd::CA2BDlWnd() : DialogBase(ui::WindowClass("CA2BDlWnd")) {}

CA2BDlWnd::~CA2BDlWnd() {
  if (GetHWND()) platform::KillTimer(GetHWND(), A2B_MIX_TIMER);
}

void CA2BDlWnd::JoinWorker() {
  // Blocks until the transfer job has ended. StartUpgrade makes job_ on the first run, so before
  // that there is nothing to wait for.
  if (job_) job_->Join();
}

model::A2BPresetCatalog& CA2BDlWnd::Catalog() const {
  // A catalog set on this window takes the place of the shared instance.
  return catalog_ ? *catalog_ : model::A2BPresetCatalog::Instance();
}

model::Profile* CA2BDlWnd::CurrentProfile() const {
  return manager_ ? &manager_->profile() : nullptr;
}

// item_ids_ runs parallel to the combo's rows, so the row number is the index. No combo, no
// selection or a row past the list falls back to "custom".
std::string CA2BDlWnd::SelectedVehicleId() const {
  const int index = combo_ ? combo_->GetCurSel() : -1;
  if (index < 0 || index >= static_cast<int>(item_ids_.size())) return "custom";
  return item_ids_[static_cast<std::size_t>(index)];
}

bool CA2BDlWnd::IsCustomSelected() const {
  if (!combo_) return false;
  const int index = combo_->GetCurSel();
  // A combo without a valid row counts as custom, in step with the fallback id of
  // SelectedVehicleId.
  if (index < 0 || index >= static_cast<int>(item_ids_.size())) return true;
  return model::A2BPresetCatalog::IsCustomId(item_ids_[static_cast<std::size_t>(index)]);
}

std::string CA2BDlWnd::VehicleDisplayName(const std::string& id) const {
  if (model::A2BPresetCatalog::IsCustomId(id)) return Text("${a2b_model_custom}");
  const auto preset = Catalog().FindPreset(id);
  if (preset && !preset->name_key.empty()) return Text("${" + preset->name_key + "}");
  // An id the catalog does not know, or one whose preset has no name key, is shown as it stands,
  // cut to 64 bytes.
  return id.substr(0, 64);
}

// A custom vehicle has no builtin image, so without a chosen file there is no path. A preset falls
// back to its builtin image even with the box unticked, as long as image_path_ is empty; a chosen
// file wins only when use_builtin_ is off.
std::optional<std::filesystem::path> CA2BDlWnd::ResolveFirmwarePath() const {
  if (IsCustomSelected()) {
    if (image_path_.empty()) return std::nullopt;
    return image_path_;
  }
  if (use_builtin_ || image_path_.empty()) {
    std::filesystem::path builtin;
    if (!Catalog().ResolveBuiltinFwPath(SelectedVehicleId(), builtin)) return std::nullopt;
    return builtin;
  }
  return image_path_;
}

// The order matters: the catalog is loaded before the combo is filled from it, the combo is filled
// before the settings select a row in it, and the firmware source controls come after the settings
// because they read use_builtin_ and image_path_.
void CA2BDlWnd::InitControls() {
  combo_ = Find<kit::CComboUI>("vehicle_combo");
  builtin_chk_ = Find<kit::COptionUI>("use_builtin_chk");
  file_edit_ = Find<kit::CEditUI>("file_path_edt");
  cancel_btn_ = Find("cancel_btn");
  file_btn_ = Find("file_btn");
  progress_ = Find<kit::CProgressUI>("progress");
  status_.Bind(m_pm);
  pending_hint_ = Find("vehicle_pending_hint");
  update_btn_ = Find("update_btn");
  image_info_ = Find("image_info");
  if (kit::CControlUI* unit = Find("unit_info")) unit->SetText(UnitLine(link_));
  if (!Catalog().Load()) LogPrint("[A2B] vehicle manifest load failed (see paths above)\n");
  PopulateVehicleCombo();
  ReadDeviceVehicleBaseline();
  LoadA2BSettingsFromIni();
  UpdateFirmwareSourceControls();
  if (model::Profile* profile = CurrentProfile()) {
    // Read after the settings were loaded, since that step may give the Profile its A2B control. A
    // null or empty id is kept as "custom".
    const char* id = profile->GetA2bVehicleId();
    profile_vehicle_id_ = id && *id ? id : "custom";
  }
  ReadDeviceVehicleBaseline();
  ShowA2bPendingHint();
  UpdateUpgradeButton();
}

// Each row added to the combo gets its id in item_ids_ at the same position, and a preset the
// catalog cannot return is skipped in both. "custom" must stay last: LoadA2BSettingsFromIni takes
// the last index as the custom row, so with three presets it is row 3.
void CA2BDlWnd::PopulateVehicleCombo() {
  if (!combo_) return;
  combo_->RemoveAllItems();
  item_ids_.clear();
  const int count = Catalog().GetPresetCount();
  for (int i = 0; i < count; ++i) {
    const auto preset = Catalog().GetPreset(i);
    if (!preset) continue;
    combo_->AddString("${" + preset->name_key + "}");
    item_ids_.push_back(preset->id);
  }
  combo_->AddString("${a2b_model_custom}");
  item_ids_.push_back("custom");
  LogPrint("[A2B] PopulateVehicleCombo presets=%d total_items=%d\n", count,
           static_cast<int>(item_ids_.size()));
}

void CA2BDlWnd::ReadDeviceVehicleBaseline() {
  // Reset before the link is asked, so the early return below leaves the vehicle unknown rather
  // than showing the previous unit's.
  device_vehicle_known_ = false;
  device_vehicle_id_ = "custom";
  std::uint8_t subtype = 0;
  LinkA2b state(link_);
  if (!state.GetOpenA2bSubtype(subtype)) {
    LogPrint("[A2B] device vehicle baseline: unknown (disconnected or A2B ctrl unread)\n");
    return;
  }
  Catalog().EnsureLoaded();
  const int index = Catalog().FindPresetIndexBySubtype(subtype);
  const auto preset = Catalog().GetPreset(index);
  // A subtype that no preset carries still counts as known; the unit's vehicle is then "custom".
  device_vehicle_id_ = preset ? preset->id : "custom";
  device_vehicle_known_ = true;
  LogPrint("[A2B] device vehicle baseline: %s subtype=0x%02x\n", device_vehicle_id_,
           static_cast<unsigned>(subtype));
}

// Chooses the vehicle row and the firmware source. A subtype found through the Profile, the link
// or the session's cache goes before the vehicle id in the ini file, which is read only when no
// subtype was found.
void CA2BDlWnd::LoadA2BSettingsFromIni() {
  const auto ini = platform::GetIniFilePath();
  ini_custom_path_ = platform::GetPrivateProfileString("config", "a2b_custom_fw_path", "", ini);
  const std::string builtin_text =
      platform::GetPrivateProfileString("config", "a2b_use_builtin", "", ini);
  // The custom row is the last one. With an empty list this is -1, which still compares equal to
  // `index` below and so counts as custom.
  const int custom_index = static_cast<int>(item_ids_.size()) - 1;
  int index = custom_index;
  std::uint8_t subtype = 0;
  LinkA2b state(link_);
  CachedA2b cache(manager_);
  model::Profile* profile = CurrentProfile();
  // GetDeviceA2bSubtype hands back the subtype alone. This copy of the block supplies the system
  // type for the Profile and tells whether the unit was the source.
  const device::A2BBlock link_block =
      link_ && link_->IsDeviceOpen() ? link_->GetA2BBlock() : device::A2BBlock{};
  const char* source = "ini";
  if (model::GetDeviceA2bSubtype(profile, &state, &cache, subtype)) {
    // Where the subtype came from; a Profile that did not know it learns it
    // from the unit, else from the unit's cached Profile.
    if (!profile) {
      source = link_block.valid ? "mcu" : "device_map";
    } else if (profile->a2bCtrlValid) {
      // A Profile that already has a valid A2B control is left as it is, even when the unit
      // reports a block of its own.
      source = "profile";
    } else if (link_block.valid) {
      profile->SetA2bCtrl(link_block.system, subtype, 1, true);
      source = "mcu";
    } else if (const auto cached = cache.Find()) {
      profile->SetA2bCtrl(cached->system, subtype, 1, true);
      source = "device_map";
    }
    const int found = Catalog().FindPresetIndexBySubtype(subtype);
    index = found >= 0 ? found : custom_index;
    // The selected unit's cache entry receives the Profile's A2B fields whether they were just
    // learnt or were there before. Without a selected unit there is no key to store them under.
    if (profile && profile->a2bCtrlValid && manager_) {
      const std::string key = manager_->session().devices.Selection().key;
      if (!key.empty()) {
        manager_->session().profile_cache.Update(
            key, true, [profile](model::Profile& cached) { cached.CopyA2bFields(*profile); });
      }
    }
  } else {
    const std::string id = platform::GetPrivateProfileString("config", "a2b_vehicle_id", "", ini);
    if (!model::A2BPresetCatalog::IsCustomId(id)) {
      const int found = Catalog().FindPresetIndexById(id);
      index = found >= 0 ? found : custom_index;
      // On this path the subtype serves the log line at the end; the row has already been chosen
      // by id.
      if (const auto preset = Catalog().GetPreset(found))
        subtype = static_cast<std::uint8_t>(preset->subtype);
    }
  }
  const bool custom = index == custom_index;
  // A preset uses its builtin image unless the ini file says otherwise: an empty a2b_use_builtin
  // leaves it on, "0" turns it off. For the custom row the stored value is not consulted.
  bool builtin = !custom;
  if (!custom && !builtin_text.empty()) builtin = std::atoi(builtin_text.c_str()) != 0;
  image_path_.clear();
  if (combo_ && combo_->GetCount() > 0) {
    // While this flag is set OnVehicleSelected returns at once, so an itemselect raised by the
    // selection cannot overwrite the source being restored from the settings.
    setting_combo_ = true;
    // A row outside the combo, such as -1, becomes the first one.
    combo_->SelectItem(index < 0 || index >= combo_->GetCount() ? 0 : index, true);
    setting_combo_ = false;
  }
  use_builtin_ = builtin;
  // The stored path is taken up when a file is the source. For a builtin image the path stays
  // empty here and UpdateFirmwareSourceControls resolves it.
  if (!use_builtin_ && !ini_custom_path_.empty()) image_path_ = ini_custom_path_;
  if (builtin_chk_) builtin_chk_->Selected(use_builtin_, true);
  LogPrint(
      "[A2B] LoadA2BSettingsFromIni vehicle=%s combo=%d subtype=0x%02x source=%s builtin=%d "
      "fw=%s mcu_valid=%d profile_valid=%d\n",
      SelectedVehicleId(), combo_ ? combo_->GetCurSel() : -1, static_cast<unsigned>(subtype),
      source, use_builtin_ ? 1 : 0, image_path_.string(), link_block.valid ? 1 : 0,
      profile && profile->a2bCtrlValid ? 1 : 0);
}

void CA2BDlWnd::SaveA2BSettingsToIni(ui::HWND tell_over) {
  const auto ini = platform::GetIniFilePath();
  platform::SettingsWriteProblem problem{};
  // Keeps the first problem met and carries on with the remaining writes, so up to three refused
  // writes lead to one notice.
  const auto write = [&](std::string_view key, const std::string& value) {
    platform::SettingsWriteProblem this_write{};
    platform::WritePrivateProfileString("config", key, value, ini, &this_write);
    if (problem == platform::SettingsWriteProblem::kNone) problem = this_write;
  };
  // The vehicle saved is the Profile's, not the combo's: a choice that was pending when the window
  // closed, without a successful transfer, is not remembered.
  write("a2b_vehicle_id",
        profile_vehicle_id_.empty() ? std::string("custom") : profile_vehicle_id_);
  write("a2b_use_builtin", use_builtin_ ? "1" : "0");
  // With a builtin image in use image_path_ holds the builtin's path, so writing it would replace
  // the user's stored file. It is skipped and the earlier entry survives.
  if (IsCustomSelected() || !use_builtin_) write("a2b_custom_fw_path", image_path_.string());
  control::TellSettingsWriteProblem(tell_over, ini, problem);
}

// Brings the checkbox, path and file controls in line with the vehicle chosen. use_builtin_ has to
// be settled first because ResolveFirmwarePath reads it.
void CA2BDlWnd::UpdateFirmwareSourceControls() {
  const bool custom = IsCustomSelected();
  if (builtin_chk_) {
    builtin_chk_->SetEnabled(!custom && !busy_);
    if (custom) use_builtin_ = false;
    builtin_chk_->Selected(use_builtin_, false);
  }
  const bool builtin_active = use_builtin_ && !custom;
  const auto resolved = ResolveFirmwarePath();
  // The resolved path replaces image_path_. After the builtin box is unticked the builtin's path
  // therefore stays in place until another file is chosen.
  image_path_ = resolved ? *resolved : std::filesystem::path();
  UpdatePathDisplay();
  if (file_edit_) file_edit_->SetEnabled(!builtin_active && !busy_);
  if (file_btn_) file_btn_->SetEnabled(!builtin_active && !busy_);
}

void CA2BDlWnd::UpdatePathDisplay() {
  // The edit shows the bare file name; the full path stays in image_path_, which is what a run
  // uses.
  if (file_edit_) file_edit_->SetText(image_path_.empty() ? "" : image_path_.filename().string());
  if (!image_info_) return;
  if (image_path_.empty()) {
    image_info_->SetText("");
    return;
  }
  std::string why;
  // Every refresh of the path inspects the file again, so the line below the field tells a refused
  // image before the user starts a run.
  const auto summary = device::InspectImage(image_path_, CurrentImageCheck(), &why);
  image_info_->SetText(summary ? SummaryText(*summary) : Text("${fw_image_refused}"));
}

void CA2BDlWnd::UpdateUpgradeButton() {
  if (update_btn_) update_btn_->SetEnabled(link_ && link_->IsDeviceOpen() && !busy_);
}

// Three cases: the unit's vehicle is unknown and the hint says so, the choice matches it and the
// hint is hidden, or they differ and the hint names the vehicle the unit still has. Call it after
// either side changes.
void CA2BDlWnd::ShowA2bPendingHint() {
  if (!pending_hint_) return;
  if (!device_vehicle_known_) {
    pending_hint_->SetText(Text("${a2b_device_vehicle_unknown}"));
    pending_hint_->SetVisible(true);
  } else if (SameId(SelectedVehicleId(), device_vehicle_id_)) {
    pending_hint_->SetText("");
    pending_hint_->SetVisible(false);
  } else {
    pending_hint_->SetText(Text("${a2b_pending_hint_prefix}") +
                           VehicleDisplayName(device_vehicle_id_) + ")");
    pending_hint_->SetVisible(true);
  }
}

void CA2BDlWnd::OnVehicleSelected() {
  if (setting_combo_) return;
  // A new choice: the window is ready for a run again.
  ShowRunButtons(m_pm, RunEnd::kNone, false);
  UpdateUpgradeButton();
  // Picking a preset goes back to its builtin image even if a file was in use before. This must
  // precede UpdateFirmwareSourceControls, which resolves the path from it.
  use_builtin_ = !IsCustomSelected();
  UpdateFirmwareSourceControls();
  ShowA2bPendingHint();
  std::error_code ec;
  LogPrint("[A2B] vehicle(pending)=%s builtin=%d fw=%s exists=%d\n", SelectedVehicleId(),
           use_builtin_ ? 1 : 0, image_path_.string(),
           std::filesystem::exists(image_path_, ec) ? 1 : 0);
}

void CA2BDlWnd::OnBuiltinToggled() {
  // Both a button click and a selectchanged notice lead here. The state is read from the checkbox
  // rather than flipped, so handling one toggle twice gives the same result.
  if (builtin_chk_) use_builtin_ = builtin_chk_->IsSelected();
  UpdateFirmwareSourceControls();
}

bool CA2BDlWnd::BrowseMcu2File() {
  kit::FileDialogOptions options;
  options.owner = GetHWND();
  options.title = "${file_dialog_choose_a2b}";
  options.filters = {{"${file_dialog_a2b_image}", "*MCU2_UPG.bin"},
                     {"${file_dialog_all_files}", "*.*"}};
  std::error_code ec;
  // The error_code overload returns an empty path when the current folder cannot be read, where
  // the other one would throw.
  options.initial_dir = std::filesystem::current_path(ec);
  const auto chosen = kit::ShowFileDialog(options);
  // A cancelled dialog changes nothing, neither the path nor the source.
  if (!chosen) return false;
  image_path_ = *chosen;
  // For a preset the chosen file must switch the builtin source off, or ResolveFirmwarePath would
  // go on returning the builtin image.
  if (!IsCustomSelected()) {
    use_builtin_ = false;
    if (builtin_chk_) builtin_chk_->Selected(false, false);
    if (file_edit_) file_edit_->SetEnabled(true);
    if (file_btn_) file_btn_->SetEnabled(true);
  }
  UpdatePathDisplay();
  return true;
}

void CA2BDlWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn" || name == "done_btn") {
    Close(0);
  } else if (name == "file_btn") {
    // The enabled state is tested here as well, since the button is disabled while a builtin image
    // is the source or a run is going on.
    if (file_btn_ && file_btn_->IsEnabled()) BrowseMcu2File();
  } else if (name == "update_btn") {
    StartUpgrade();
  } else if (name == "use_builtin_chk") {
    OnBuiltinToggled();
  }
}

void CA2BDlWnd::Notify(kit::TNotifyUI& msg) {
  const std::string sender = msg.pSender ? msg.pSender->GetName() : std::string();
  // rfind with position 0 is a starts-with test, so a sender whose name merely begins with this
  // text matches too. Focus opens the file dialog just while the field is empty and enabled; with
  // a file shown it does nothing.
  if (msg.sType == "setfocus" && sender.rfind("file_path_edt", 0) == 0) {
    if (file_edit_ && file_edit_->IsEnabled() && file_btn_ && file_btn_->IsEnabled() &&
        file_edit_->GetText().empty()) {
      BrowseMcu2File();
    }
    return;
  }
  if (msg.sType == "itemselect" && sender == "vehicle_combo") {
    OnVehicleSelected();
    return;
  }
  if (msg.sType == "selectchanged" && sender == "use_builtin_chk") {
    OnBuiltinToggled();
    return;
  }
  DialogBase::Notify(msg);
}

// Runs from confirmation through choosing and inspecting the image to starting the job. Each early
// return comes before SetBusy(true), so a run that does not start leaves the window usable.
// Progress and the result arrive later through HandleCustomMessage.
void CA2BDlWnd::StartUpgrade() {
  if (busy_ || !link_ || !link_->IsDeviceOpen()) return;
  const std::string target = VehicleDisplayName(SelectedVehicleId());
  const std::string text =
      Text("${a2b_switch_confirm_target}") + target + "{\\n}" + Text("${a2b_switch_confirm_body}");
  // The module's firmware is replaced and the vehicle's defaults overwrite
  // the current settings: asked in the warning look.
  const bool confirmed =
      confirm_ ? confirm_(text)
               : model::CurrentMsgBoxService().ShowWarningChoice(
                     GetHWND(), "${a2b_switch_confirm_title}", text,
                     {"${a2b_upgrade_and_load_default}", "${cancel}", ""}, 2, 150) == 1;
  if (!confirmed) return;
  auto path = ResolveFirmwarePath();
  if (!path) {
    // One chance to pick a file; cancelling it ends the attempt without a message.
    BrowseMcu2File();
    path = ResolveFirmwarePath();
    if (!path) return;
  }
  image_path_ = *path;
  UpdatePathDisplay();
  std::string why;
  // Inspected again at the moment of use: this summary's digest goes into the request as
  // confirmed_sha256, so it belongs to the file as it is now and not as it was when first shown.
  const auto summary = device::InspectImage(image_path_, CurrentImageCheck(), &why);
  if (!summary) {
    LogPrint("[A2B] image refused: %s (%s)\n", image_path_.string(), why);
    ShowTip("${fw_image_refused}");
    return;
  }
  device::UpgradeRequest request;
  std::int32_t session = 0;
  // The device path is asked for after the prompts, during which the unit may have gone; without
  // one nothing is started.
  if (!link_->GetDevicePath(request.device_path, session) || request.device_path.empty()) return;
  request.image = image_path_;
  request.confirmed_sha256 = DigestOf(*summary);
  request.window = GetHWND();
  // Engine and job are made on the first run and reused by later ones. The engine comes first
  // because the job is built on it, and it keeps the link and timings it was given then.
  if (!engine_) engine_ = std::make_unique<device::UpgradeEngine>(*link_, timings_);
  if (!job_) job_ = std::make_unique<device::UpgradeJob>(*engine_);
  ShowTip("${loading_fw}");
  if (progress_) progress_->SetValue(0);
  if (!job_->Start(std::move(request))) {
    EndRun(RunEnd::kFailed, "${load_fw_fail}");
    return;
  }
  SetBusy(true);
}

bool CA2BDlWnd::UnitOpen() const {
  return link_ && link_->IsDeviceOpen();
}

// Clear busy_ before calling this after a run: the last argument of ShowRunButtons is false while
// it is set, even with the unit open. A failure's text also depends on whether the unit is still
// open.
void CA2BDlWnd::EndRun(RunEnd end, const std::string& text) {
  ShowTip(end == RunEnd::kFailed ? FailureKeyFor(text, UnitOpen()) : text);
  ShowRunButtons(m_pm, end, UnitOpen() && !busy_);
}

void CA2BDlWnd::SetBusy(bool busy) {
  // Set before anything else, because UpdateFirmwareSourceControls and UpdateUpgradeButton below
  // read it.
  busy_ = busy;
  // A run going on: the row reads as before one ("Cancel", disabled).
  if (busy) ShowRunButtons(m_pm, RunEnd::kNone, false);
  if (close_btn_) close_btn_->SetEnabled(!busy);
  if (cancel_btn_) cancel_btn_->SetEnabled(!busy);
  if (combo_) combo_->SetEnabled(!busy);
  if (busy) {
    if (file_btn_) file_btn_->SetEnabled(false);
    if (file_edit_) file_edit_->SetEnabled(false);
    if (builtin_chk_) builtin_chk_->SetEnabled(false);
  } else {
    // The file controls are not simply enabled again: which of them are usable depends on the
    // vehicle and the source chosen.
    UpdateFirmwareSourceControls();
  }
  UpdateUpgradeButton();
}

void CA2BDlWnd::ShowTip(const std::string& text) {
  status_.Show(text);
}

void CA2BDlWnd::OnResult(const device::UpgradeResultRecord* record,
                         device::UpgradeOutcome outcome) {
  // Success takes both a kSucceeded outcome and a record confirming that the unit is back in its
  // application. A null record, or a transfer that ended without that confirmation, is reported as
  // a failure.
  const bool restored = record && record->application_confirmed;
  if (outcome == device::UpgradeOutcome::kSucceeded && restored) {
    SetBusy(false);
    // The Profile is updated first, since the vehicle id saved at closing is read back from it
    // just below. The unit is then told its subtype, and the baseline is set to the selection, so
    // the pending hint disappears.
    SyncA2bSelectionToProfile();
    SetDeviceSubtype();
    if (model::Profile* profile = CurrentProfile()) {
      const char* id = profile->GetA2bVehicleId();
      profile_vehicle_id_ = id && *id ? id : "custom";
    }
    device_vehicle_id_ = SelectedVehicleId();
    device_vehicle_known_ = true;
    RecordLinkSubtype();
    ShowA2bPendingHint();
    if (progress_) progress_->SetValue(100);
    EndRun(RunEnd::kSucceeded, "${update_done}");
    return;
  }
  if (outcome == device::UpgradeOutcome::kSucceeded) {
    LogPrint(
        "A2B MCU2 transfer ended but application mode was not restored; report update "
        "failure\n");
  } else {
    LogPrint("A2B MCU2 transfer did not reach success terminal; report update failure\n");
  }
  SetBusy(false);
  // Tells a run that began and failed from one that did not begin. With start_result 0 but an
  // outcome of kBusy, for example, the general load failure is shown instead of the outcome's own
  // text.
  const bool started = record && record->start_result == 0 &&
                       outcome != device::UpgradeOutcome::kBusy &&
                       outcome != device::UpgradeOutcome::kNoDevice;
  EndRun(RunEnd::kFailed, started ? OutcomeKey(outcome) : "${load_fw_fail}");
}

// Writes the chosen vehicle into the Profile, applies that vehicle's defaults, copies the A2B
// fields to the selected unit's cache entry and schedules the input mix for an open unit.
void CA2BDlWnd::SyncA2bSelectionToProfile() {
  model::Profile* profile = CurrentProfile();
  if (!profile) return;
  const std::string id = SelectedVehicleId();
  if (IsCustomSelected()) {
    // The custom vehicle has no subtype to record, so its numbers are zero.
    profile->SetA2bVehicle("custom", 0, 0, 0, true);
    LogPrint("[A2B] SyncA2bSelectionToProfile vehicle=%s subtype=0x00 valid=0\n", id);
  } else if (const auto preset = Catalog().FindPreset(id)) {
    profile->SetA2bVehicle(preset->id.c_str(), 1, preset->subtype, 1, true);
    LogPrint("[A2B] SyncA2bSelectionToProfile vehicle=%s subtype=0x%02x valid=1\n", id,
             static_cast<unsigned>(preset->subtype));
  } else {
    LogPrint("[A2B] SyncA2bSelectionToProfile vehicle=%s -> no preset\n", id);
  }
  // manager_ needs no test here: CurrentProfile returns a Profile only when there is a manager.
  // The id is read back from the Profile, so when no preset was found the defaults are those of
  // the vehicle it already had.
  const bool spf = manager_->ApplyA2bVehicleDefaults(profile->GetA2bVehicleId());
  LogPrint("[A2B] SyncA2bSelectionToProfile defaults source=%s vehicle=%s\n",
           spf ? "spf" : "fallback", std::string(profile->GetA2bVehicleId()));
  const std::string key = manager_->session().devices.Selection().key;
  if (!key.empty()) {
    manager_->session().profile_cache.Update(
        key, true, [profile](model::Profile& cached) { cached.CopyA2bFields(*profile); });
  }
  if (link_ && link_->IsDeviceOpen()) {
    // Killing the timer first restarts the 50 ms wait. HandleMessage turns its tick into
    // WM_A2B_SEND_MIX, which calls SendMix.
    platform::KillTimer(GetHWND(), A2B_MIX_TIMER);
    platform::SetTimer(GetHWND(), A2B_MIX_TIMER, platform::Millis(50));
  }
}

void CA2BDlWnd::SetDeviceSubtype() {
  // A custom image has no preset and thus no subtype to select, so nothing is sent for it.
  if (!link_ || !link_->IsDeviceOpen() || IsCustomSelected()) return;
  const auto preset = Catalog().FindPreset(SelectedVehicleId());
  if (!preset) return;
  link_->A2B_Ctrl_Select(static_cast<std::uint8_t>(preset->subtype), true);
  LogPrint("[A2B] set device subtype=0x%02x (%s)\n", static_cast<unsigned>(preset->subtype),
           preset->id);
}

// The unit now holds the vehicle's subtype: the link's A2B control state says
// so, so that a window opened later (or a reconnection that restores the
// cached Profile) takes the vehicle as written.
void CA2BDlWnd::RecordLinkSubtype() {
  if (!link_ || IsCustomSelected()) return;
  const auto preset = Catalog().FindPreset(SelectedVehicleId());
  if (!preset) return;
  // The block is read, changed in three fields and stored back, which keeps its other contents.
  // System 1 matches what SyncA2bSelectionToProfile writes for a preset.
  device::A2BBlock block = link_->GetA2BBlock();
  block.valid = true;
  block.system = 1;
  block.subtype = static_cast<std::uint8_t>(preset->subtype);
  // The setter is the decoders' too; through the command interface it is public.
  static_cast<device::DeviceCommands&>(*link_).StoreA2BBlock(block);
}

void CA2BDlWnd::SendMix() {
  // Tested again because this runs from a posted message after the timer, and the unit may have
  // been closed in between.
  if (!link_ || !link_->IsDeviceOpen() || !manager_) return;
  manager_->SendInputMixWithPreToMCU(manager_->profile(), 9, 0);
}

LRESULT CA2BDlWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off before
  // comparing: 0xF063 still counts as 0xF060, SC_CLOSE.
  const bool sys_close = uMsg == kit::WM_SYSCOMMAND && (wParam & 0xFFF0) == kit::SC_CLOSE;
  // Closing is swallowed during a run, as the job reports to this window. It works again once
  // OnResult has cleared busy_.
  if (busy_ && (uMsg == kit::WM_CLOSE || sys_close)) {
    LogPrint("ignore A2B dialog close while MCU2 upgrade is in progress\n");
    return 0;
  }
  if (uMsg == kit::WM_TIMER && wParam == A2B_MIX_TIMER) {
    // Killed at its first tick, which makes a repeating timer fire once. The mix itself is sent
    // from a message of its own.
    platform::KillTimer(GetHWND(), A2B_MIX_TIMER);
    platform::PostMessage(GetHWND(), WM_A2B_SEND_MIX);
    return 0;
  }
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CA2BDlWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Assumed handled, so each case can simply return; an unknown message leaves the switch and sets
  // it back to false.
  bHandled = true;
  switch (uMsg) {
    case device::WM_UPGRADE_STAGE:
      ShowTip(StageKey(static_cast<device::UpgradeStage>(wParam)));
      return 0;
    case device::WM_UPGRADE_PROGRESS:
      ShowTip(ProgressText(static_cast<int>(wParam)));
      if (progress_) progress_->SetValue(static_cast<int>(wParam));
      return 0;
    case device::WM_UPGRADE_RESULT:
      OnResult(CurrentRecordAs<device::UpgradeResultRecord>(),
               static_cast<device::UpgradeOutcome>(wParam));
      return 0;
    case WM_A2B_SEND_MIX:
      SendMix();
      return 0;
    case control::WM_DSP_CONNECTED:
    case control::WM_DSP_DISCONNECTED:
      // Forwarded by the main window with the worker epoch; an old one is stale.
      if (lParam != 0 && !device::IsWorkerEpochCurrent(static_cast<std::uint32_t>(lParam))) {
        // An lParam of 0 carries no epoch and is not checked; a non-zero one that is no longer
        // current is dropped here.
        return 0;
      }
      // Connecting and disconnecting are treated alike, because each of these steps asks the link
      // for its present state. During a run busy_ keeps the update button disabled.
      ReadDeviceVehicleBaseline();
      ShowA2bPendingHint();
      UpdateUpgradeButton();
      return 0;
    default:
      break;
  }
  bHandled = false;
  return 0;
}

void CA2BDlWnd::OnFinalMessage(HWND hwnd) {
  // The window is gone: a refused write is told over its owner.
  SaveA2BSettingsToIni(GetParentHWND());
  platform::KillTimer(hwnd, A2B_MIX_TIMER);
  DialogBase::OnFinalMessage(hwnd);
}

kit::UINT OpenA2BDownloadWindow(const ui::LaunchContext& ctx) {
  CA2BDlWnd wnd;
  // Device and manager are set before Open because InitControls reads both. The window lives on
  // this stack frame, which ShowModal keeps in place until the dialog has ended.
  wnd.SetDevice(ctx.device);
  wnd.SetManager(ctx.manager);
  if (!wnd.Open(ctx.parent)) return 0;
  ui::SetDialogWindow(ui::DialogId::kA2BDownload, wnd.GetHWND());
  return wnd.ShowModal();
}

}  // namespace velmox::service
