// The firmware update window: the installer picks an image (or the vendor's
// firmware package on models updated by the download tool), sees what will
// be written to which unit (model, size and SHA-256 of the file), confirms
// with update_btn, and follows the job's stage and progress to one closing
// sentence. The transfer runs on the job's worker; the window only receives
// its messages. While busy the window refuses to close; an idle window is
// closed by the program when the unit connects again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/upgrade_engine.h"
#include "device/upgrade_job.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "service/firmware_common.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::service {

using ui::LPARAM;
using ui::LRESULT;
using ui::UINT;
using ui::WPARAM;

class CUpdateFwWnd : public ui::DialogBase {
 public:
  CUpdateFwWnd();
  ~CUpdateFwWnd() override;

  // Before Open: the session's link and the file the opener chose ("" none).
  void SetDevice(device::DeviceProtocol* link) { link_ = link; }
  void SetPresetPath(const std::filesystem::path& path);
  // The download tool's archive and its time-out (tool route).
  void SetToolArchive(std::filesystem::path archive) { tool_archive_ = std::move(archive); }
  void SetToolTimeout(platform::Millis timeout) { tool_timeout_ = timeout; }
  // Engine waits for the tests' fake clock.
  void SetTimings(device::UpgradeTimings timings) { timings_ = timings; }

  bool busy() const { return busy_; }
  bool tool_route() const { return tool_route_; }
  const std::optional<device::ImageSummary>& summary() const { return summary_; }
  // Waits for the running worker (tests and benchmarks).
  void JoinWorker();

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  void ChooseFile();
  void UseFile(const std::filesystem::path& path);
  void BeginUpdate();
  void BeginToolUpdate();
  void SetBusy(bool busy);
  // Whether update_btn has something to start: an image checked (device
  // route) or a package chosen (tool route).
  bool CanStart() const;
  // The end of a run: its text (a failure's as FailureKeyFor words it for
  // the unit's state) and the buttons for what can follow.
  void EndRun(RunEnd end, const std::string& text);
  void ShowProgress(int percent);
  void ShowTip(const std::string& text);
  void OnResult(const device::UpgradeResultRecord& result, device::UpgradeOutcome outcome);
  void OnToolDone(const ToolRunRecord* record);
  void EndToolRun();

  device::DeviceProtocol* link_ = nullptr;
  bool tool_route_ = false;
  bool preset_ = false;
  bool busy_ = false;
  std::filesystem::path selected_;
  std::optional<device::ImageSummary> summary_;
  std::filesystem::path tool_archive_;
  platform::Millis tool_timeout_{300000};
  device::UpgradeTimings timings_{};

  kit::CEditUI* file_edit_ = nullptr;
  kit::CControlUI* file_btn_ = nullptr;
  kit::CControlUI* cancel_btn_ = nullptr;
  kit::CControlUI* update_btn_ = nullptr;
  kit::CProgressUI* progress_ = nullptr;
  StatusLine status_;  // "update_tips" and its warning icon
  kit::CControlUI* image_info_ = nullptr;
  kit::CControlUI* unit_info_ = nullptr;

  // Declared last: the job goes first (it cancels and joins), then its engine.
  std::unique_ptr<device::UpgradeEngine> engine_;
  std::unique_ptr<device::UpgradeJob> job_;
  ToolJob tool_job_;
};

// The progress-creep counter the update windows share (UI thread).
int& UpdateFwCreepCounter();

// The file dialog's patterns of the current model: the MCU and flash image
// names (either alone when the other is empty), or the tool's package name.
std::string FirmwarePatterns(bool tool_route);

// The default location of the download tool's archive.
std::filesystem::path DefaultToolArchive();

// The status when the temporary folder has no room for the download tool:
// the space its files need, in whole MiB rounded up, in the current language.
std::string ToolNoSpaceText(std::uint64_t bytes_needed);

// What the window tells of a tool run that did not run: the chosen file
// refused, a file missing from it, no room or no write in the temporary
// folder, or a tool that cannot run here; and whether Update stays live
// (the same start again can work once the cause is gone: room freed, the
// disk fixed).
struct ToolNotRunTip {
  std::string text;
  bool retry = false;
};
ToolNotRunTip ToolNotRunTipFor(int composed, std::uint64_t space_needed);

// The opener registered for DialogId::kUpdateFw.
kit::UINT OpenUpdateFwWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::service
