// The forced update window: brings the unit's firmware up to the version the
// program needs. Up to three stages run one after the other — the MCU image,
// the DSP flash image (flash first on models that ask for it) and, when the
// user ticked the box, a factory reset — and the unit restarts between them.
// The window follows the unit across those restarts by its device key: a
// "ready" from an older wait, another stage or another unit is never taken
// for the unit being updated. Each stage is an UpgradeJob on its own worker;
// on models updated by the vendor's download tool the one stage is the
// tool's run, and a system that cannot run the tool is told so plainly.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/upgrade_engine.h"
#include "device/upgrade_job.h"
#include "kit/button.h"
#include "kit/slider.h"
#include "platform/sync.h"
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

inline constexpr platform::UINT WM_DEVICE_READY_RESULT = platform::WM_APP + 0x211;
inline constexpr std::uintptr_t DEVICE_REENUM_TIMER = 4114;

class CForceUpdateWnd : public ui::DialogBase {
 public:
  CForceUpdateWnd();
  ~CForceUpdateWnd() override;

  // Before Open.
  void SetDevice(device::DeviceProtocol* link) { link_ = link; }
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }
  // The MCU label and image (the batch file on the tool route) and the flash
  // image ("" none).
  void SetFiles(const std::string& mcu_label, const std::filesystem::path& mcu_path,
                const std::filesystem::path& flash_path);
  void SetTimings(device::UpgradeTimings timings) { timings_ = timings; }
  void SetToolTimeout(platform::Millis timeout) { tool_timeout_ = timeout; }
  // The selected unit's key (default: the manager's selection, else the
  // link's path).
  void SetKeySource(std::function<std::string()> source) { key_source_ = std::move(source); }

  // The session calls this when it opened the unit while the window is open
  // (UI thread). True: the window took the unit over.
  bool OnUnitConnected();
  // Continues the stages after a (re)connection.
  void OnDspConnected();
  bool StartDeviceReadyWait();
  void StopDeviceReadyWait();

  int stage() const { return stage_; }
  bool factory_finished() const { return factory_finished_; }
  bool connected_outcome() const { return connected_outcome_; }
  int result_code() const { return result_code_; }
  int wait_generation() const { return wait_generation_.load(); }
  void JoinWorker();
  // 2 after a factory reset, 1 after a completed update, else `modal`.
  UINT Result(UINT modal) const;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  void BeginUpdate();
  bool tool_route() const { return tool_route_; }
  bool WorkerActive() const;
  void ShowTip(const std::string& text);
  void ShowProgress(int percent);
  void EnableButtons(bool update, bool others);
  void EndStages(const std::string& text, bool update_enabled);
  void OnJobResult(device::UpgradeOutcome outcome, bool waits_in_loader);
  void OnToolDone(const ToolRunRecord* record);
  void OnReadyResult(bool ready, int generation);
  void OnFactoryResult(bool ok, long generation);
  void PollDeviceReenum();
  void ResetMcuFactoryDefault();
  void SetConnectState(bool connected);
  void LockDeviceCombo(bool lock);
  bool NextStagePending() const;
  std::string CurrentKey() const;
  std::string CurrentPath() const;
  kit::CProgressUI* StageBar() const;
  void ShowSummaries();
  // Hides the block of an image not given and shortens the window by it.
  void HideUnusedImageBlocks();
  // The layout's gap between the blocks of its content column.
  static constexpr int kBlockGap = 8;

  device::DeviceProtocol* link_ = nullptr;
  control::EqualizerManager* manager_ = nullptr;
  bool tool_route_ = false;
  bool flash_first_ = false;
  std::string mcu_label_;
  std::filesystem::path mcu_path_, flash_path_;
  std::optional<std::array<std::uint8_t, 32>> mcu_digest_, flash_digest_;
  int stage_ = 0;
  int result_code_ = 0;
  bool connected_outcome_ = false;
  bool factory_finished_ = false;
  bool closing_ = false;
  std::string update_key_;
  int reenum_ticks_ = 0;
  // The main window's device combo was enabled before the window locked it.
  bool saved_combo_state_ = true;
  device::UpgradeTimings timings_{};
  platform::Millis tool_timeout_{300000};
  std::function<std::string()> key_source_;

  // The device-ready wait: its own thread, generation and cancel event.
  std::atomic<int> wait_generation_{0};
  int wait_stage_ = 0;
  std::string wait_key_;
  std::shared_ptr<platform::Event> wait_cancel_;
  device::WorkerThread wait_thread_;

  kit::CControlUI* mcu_file_ = nullptr;
  kit::CControlUI* flash_file_ = nullptr;
  kit::CProgressUI* mcu_progress_ = nullptr;
  kit::CProgressUI* flash_progress_ = nullptr;
  kit::COptionUI* factory_box_ = nullptr;
  StatusLine status_;  // "update_tips" and its warning icon
  kit::CControlUI* update_btn_ = nullptr;
  kit::CControlUI* cancel_btn_ = nullptr;

  std::unique_ptr<device::UpgradeEngine> engine_;
  std::unique_ptr<device::UpgradeJob> job_;
  ToolJob tool_job_;
};

int& ForceUpdateCreepCounter();

// The opener registered for DialogId::kForceUpdate: the files come from the
// forced update being shown (control::ShownForcedUpdateFiles).
kit::UINT OpenForceUpdateWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::service
