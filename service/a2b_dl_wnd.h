// The A2B download window: updates the firmware of the unit's A2B module
// (the second microcontroller) and ties it to a vehicle. The installer picks
// the vehicle (or "custom"), uses its built-in image or a custom
// "*MCU2_UPG.bin", sees the image's summary, confirms the switch, and the
// window runs the transfer as an UpgradeJob. After a transfer that ended with
// the unit back in its application, the vehicle goes into the Profile, the
// unit is told its subtype, the vehicle's defaults are loaded and, 50 ms
// later, the A2B input mix is sent.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/upgrade_engine.h"
#include "device/upgrade_job.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "model/a2b_catalog.h"
#include "service/firmware_common.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::control {
class EqualizerManager;
}

namespace velmox::service {

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::UINT;
using ui::WPARAM;

inline constexpr platform::UINT WM_A2B_SEND_MIX = 1270;
inline constexpr std::uintptr_t A2B_MIX_TIMER = 241;

class CA2BDlWnd : public ui::DialogBase {
 public:
  CA2BDlWnd();
  ~CA2BDlWnd() override;

  // Before Open.
  void SetDevice(device::DeviceProtocol* link) { link_ = link; }
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  void SetCatalog(model::A2BPresetCatalog* catalog) { catalog_ = catalog; }
  void SetTimings(device::UpgradeTimings timings) { timings_ = timings; }
  // The switch confirmation (default: the program's two-button box).
  void SetConfirm(std::function<bool(const std::string& text)> confirm) {
    confirm_ = std::move(confirm);
  }

  bool busy() const { return busy_; }
  std::string SelectedVehicleId() const;
  bool IsCustomSelected() const;
  bool use_builtin() const { return use_builtin_; }
  const std::filesystem::path& image_path() const { return image_path_; }
  void JoinWorker();

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  model::A2BPresetCatalog& Catalog() const;
  std::string VehicleDisplayName(const std::string& id) const;
  std::optional<std::filesystem::path> ResolveFirmwarePath() const;
  void PopulateVehicleCombo();
  void ReadDeviceVehicleBaseline();
  void LoadA2BSettingsFromIni();
  // Keeps the vehicle and firmware choice; a refused write is told over
  // `tell_over`, once per run.
  void SaveA2BSettingsToIni(ui::HWND tell_over);
  void UpdateFirmwareSourceControls();
  void UpdatePathDisplay();
  void UpdateUpgradeButton();
  void ShowA2bPendingHint();
  void OnVehicleSelected();
  void OnBuiltinToggled();
  bool BrowseMcu2File();
  void StartUpgrade();
  void SetBusy(bool busy);
  void OnResult(const device::UpgradeResultRecord* record, device::UpgradeOutcome outcome);
  void SyncA2bSelectionToProfile();
  void SetDeviceSubtype();
  void RecordLinkSubtype();
  void SendMix();
  void ShowTip(const std::string& text);
  bool UnitOpen() const;
  // The end of a run: its text (a failure's as FailureKeyFor words it for
  // the unit's state) and the buttons for what can follow.
  void EndRun(RunEnd end, const std::string& text);
  model::Profile* CurrentProfile() const;

  device::DeviceProtocol* link_ = nullptr;
  control::EqualizerManager* manager_ = nullptr;
  model::A2BPresetCatalog* catalog_ = nullptr;
  device::UpgradeTimings timings_{};
  std::function<bool(const std::string&)> confirm_;

  std::vector<std::string> item_ids_;
  bool use_builtin_ = true;
  std::string ini_custom_path_;
  std::string profile_vehicle_id_ = "custom";
  std::string device_vehicle_id_ = "custom";
  bool device_vehicle_known_ = false;
  bool setting_combo_ = false;
  bool busy_ = false;
  std::filesystem::path image_path_;

  kit::CComboUI* combo_ = nullptr;
  kit::COptionUI* builtin_chk_ = nullptr;
  kit::CEditUI* file_edit_ = nullptr;
  kit::CControlUI* cancel_btn_ = nullptr;
  kit::CControlUI* file_btn_ = nullptr;
  kit::CProgressUI* progress_ = nullptr;
  StatusLine status_;  // "update_tips" and its warning icon
  kit::CControlUI* pending_hint_ = nullptr;
  kit::CControlUI* update_btn_ = nullptr;
  kit::CControlUI* image_info_ = nullptr;

  std::unique_ptr<device::UpgradeEngine> engine_;
  std::unique_ptr<device::UpgradeJob> job_;
};

kit::UINT OpenA2BDownloadWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::service
