// The firmware update window (see update_fw_wnd.h).
#include "service/update_fw_wnd.h"

#include "device/device_log.h"
#include "kit/file_dialog.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "model/skin_data.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/language_text.h"
#include "ui/launchers.h"

namespace velmox::service {

using platform::LogPrint;

namespace {

std::string Narrow(const char16_t* wide) {
  return platform::Utf16ToUtf8(std::u16string_view(wide));
}

}  // namespace

// The static lives as long as the program, so the value carries over from one window to the next.
// Callers get a reference, and the timer handler hands it to TickToolProgress with the bar's
// value.
int& UpdateFwCreepCounter() {
  static int counter = 0;
  return counter;
}

// Joins the names with a semicolon only when both are set. With "a.bin" and "b.bin" the device
// route gives "a.bin;b.bin"; with the first empty it gives "b.bin". Two empty names give an empty
// string, for which ChooseFile adds no filter but the one for all files.
std::string FirmwarePatterns(bool tool_route) {
  const model::ModelConfig& m = model::CurrentModel();
  const std::string mcu = Narrow(m.mMCU_FILE);
  if (tool_route) return mcu;
  const std::string flash = Narrow(m.mFLASH_FILE);
  if (!mcu.empty() && !flash.empty()) return mcu + ";" + flash;
  return mcu.empty() ? flash : mcu;
}

std::filesystem::path DefaultToolArchive() {
  return model::CurrentSkinData().GetSkinDataRoot() / "tool" / "isd_download.zip";
}

namespace {

// Rounds up by looking at the remainder instead of adding kMiB - 1 first, which could wrap for a
// count near the type's top. 1048576 bytes give 1, 1048577 give 2, and 0 gives 0.
long long WholeMiB(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1 << 20;
  return static_cast<long long>(bytes / kMiB + (bytes % kMiB != 0));
}

// The package lacks `member`, which the tool needs.
std::string LacksText(std::string_view member) {
  return ui::LanguageTextWithWords("${fw_package_lacks}", {member});
}

}  // namespace

std::string ToolNoSpaceText(std::uint64_t bytes_needed) {
  return ui::LanguageTextWithNumbers("${fw_tool_no_space}", {WholeMiB(bytes_needed)});
}

// The text is either a language key or, where a file name or a size goes into it, a sentence
// already put together. A space_needed of 0 picks the wording without a number. Only the causes
// that lie in the temporary folder set retry.
ToolNotRunTip ToolNotRunTipFor(int composed, std::uint64_t space_needed) {
  switch (composed) {
    case device::kComposePackageTooLarge:
      return {"${fw_package_too_large}", false};
    case device::kComposePackageRefused:
      return {"${fw_package_refused}", false};
    // The package's files by the names the vendor's package gives them.
    case device::kComposeNoIsdBin:
      return {LacksText("CS4953.bin"), false};
    case device::kComposeNoIsdFw:
      return {LacksText("CS4953.fw"), false};
    case device::kComposeNoAppBin:
      return {LacksText("app.bin"), false};
    case device::kComposeNoDspImage:
      return {LacksText("dsp_image.bin"), false};
    // Once space is freed, files removed or the disk mended, the same start
    // works.
    case device::kComposeNoSpace:
      return {space_needed > 0 ? ToolNoSpaceText(space_needed) : "${fw_temp_no_space}", true};
    case device::kComposePackageNoSpace:
      return {space_needed > 0
                  ? ui::LanguageTextWithNumbers("${fw_package_no_space}", {WholeMiB(space_needed)})
                  : "${fw_temp_no_space}",
              true};
    case device::kComposeNoFileRoom:
      return {"${fw_temp_no_files}", true};
    case device::kComposeWriteFailed:
      return {"${fw_temp_unwritable}", true};
    // kComposeToolArchiveFailed lands here too, which OnToolDone also passes for a folder that was
    // composed but cannot run.
    default:
      // The tool archive missing, damaged or without its batch, or a batch
      // this system cannot run.
      return {"${fw_tool_unavailable}", false};
  }
}

CUpdateFwWnd::CUpdateFwWnd() : DialogBase(ui::WindowClass("CUpdateFwWnd")) {
  // The route is settled once, from the model current at construction. File checks, button states
  // and the way a run starts and ends all depend on it, so it must not change while the window
  // lives.
  tool_route_ = model::CurrentModel().mJIELI_PLATFORM != 0;
}

CUpdateFwWnd::~CUpdateFwWnd() = default;

void CUpdateFwWnd::JoinWorker() {
  // job_ is made by the first device run, so it can still be null here; tool_job_ is a plain
  // member and always exists.
  if (job_) job_->Join();
  tool_job_.Join();
}

void CUpdateFwWnd::SetPresetPath(const std::filesystem::path& path) {
  if (path.empty()) return;
  // Makes OnResult rename the file after a successful device run. An empty path returns before
  // this, so a window opened without a file renames nothing.
  preset_ = true;
  selected_ = path;
}

void CUpdateFwWnd::InitControls() {
  file_edit_ = Find<kit::CEditUI>("file_path_edt");
  file_btn_ = Find("file_btn");
  cancel_btn_ = Find("cancel_btn");
  update_btn_ = Find("update_btn");
  progress_ = Find<kit::CProgressUI>("progress");
  status_.Bind(m_pm);
  image_info_ = Find("image_info");
  unit_info_ = Find("unit_info");
  if (unit_info_) unit_info_->SetText(UnitLine(link_));
  // A file given by the opener passes through UseFile, so it gets the same checks and the same
  // button states as one picked in the dialog.
  if (!selected_.empty()) {
    UseFile(selected_);
  } else {
    ShowTip(tool_route_ ? "${fw_pick_package}" : "${fw_pick_image}");
    if (update_btn_) update_btn_->SetEnabled(false);
  }
}

void CUpdateFwWnd::ShowTip(const std::string& text) {
  status_.Show(text);
}

void CUpdateFwWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn" || name == "done_btn") {
    Close(0);
  } else if (name == "file_btn") {
    ChooseFile();
  } else if (name == "update_btn") {
    BeginUpdate();
  }
}

// Focus on the empty path field opens the file dialog, and the message then goes no further. Once
// a path is shown the text is no longer empty, so focus coming back does not open the dialog
// again.
void CUpdateFwWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.sType == "setfocus") {
    LogPrint("on %s DUI_MSGTYPE_SETFOCUS\n", msg.sType);
    if (msg.pSender && msg.pSender->GetName().rfind("file_path_edt", 0) == 0 && file_edit_ &&
        file_edit_->GetText().empty() && !busy_) {
      LogPrint("Notify %s\n", msg.sType);
      ChooseFile();
      return;
    }
  }
  DialogBase::Notify(msg);
}

void CUpdateFwWnd::ChooseFile() {
  if (busy_) return;
  kit::FileDialogOptions options;
  options.owner = GetHWND();
  // The download tool takes the vendor's package; the unit takes its images.
  options.title = tool_route_ ? "${file_dialog_choose_package}" : "${file_dialog_choose_image}";
  const std::string patterns = FirmwarePatterns(tool_route_);
  if (!patterns.empty()) {
    options.filters.push_back(
        {tool_route_ ? "${file_dialog_package}" : "${file_dialog_images}", patterns});
  }
  options.filters.push_back({"${file_dialog_all_files}", "*.*"});
  std::error_code ec;
  // With the error code a working directory that cannot be read gives an empty path instead of an
  // exception.
  options.initial_dir = std::filesystem::current_path(ec);
  const auto chosen = kit::ShowFileDialog(options);
  // Leaving the dialog without a choice keeps the earlier file, its summary and the button states.
  if (!chosen) return;
  LogPrint("Upg_GetOpenFileName %s ok\n", chosen->string());
  UseFile(*chosen);
}

void CUpdateFwWnd::UseFile(const std::filesystem::path& path) {
  selected_ = path;
  // The old summary goes before the new file is looked at. If the new one is refused, CanStart and
  // BeginUpdate then find no summary, and the digest of the earlier image cannot be sent with the
  // new path.
  summary_.reset();
  if (file_edit_) {
    // A long path gives way in its middle; the whole of it is the tooltip.
    file_edit_->SetText(path.string());
    file_edit_->SetToolTip(path.string());
  }
  if (progress_) progress_->SetValue(0);
  // A new choice: the window is ready for a run again.
  ShowRunButtons(m_pm, RunEnd::kNone, false);
  if (tool_route_) {
    // The package is the vendor's; the tool checks it.
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(path, ec);
    if (image_info_) image_info_->SetText(exists ? path.filename().string() : std::string());
    ShowTip(exists ? "${fw_confirm_package}" : "${fw_image_unreadable}");
    if (update_btn_) update_btn_->SetEnabled(exists);
    return;
  }
  std::string why;
  // The reason for a refusal goes to the log only; the window shows one general sentence for all
  // of them.
  summary_ = device::InspectImage(path, CurrentImageCheck(), &why);
  if (!summary_) {
    LogPrint("firmware file refused: %s (%s)\n", path.string(), why);
    if (image_info_) image_info_->SetText(path.filename().string());
    ShowTip("${fw_image_refused}");
    if (update_btn_) update_btn_->SetEnabled(false);
    return;
  }
  if (image_info_) image_info_->SetText(SummaryText(*summary_));
  ShowTip("${fw_confirm_image}");
  if (update_btn_) update_btn_->SetEnabled(true);
}

void CUpdateFwWnd::SetBusy(bool busy) {
  busy_ = busy;
  // A run going on: the row reads as before one ("Cancel", disabled).
  if (busy) ShowRunButtons(m_pm, RunEnd::kNone, false);
  // The list needs one pointer type, hence the cast of the edit field. Controls the layout lacks
  // are null and are skipped.
  for (kit::CControlUI* c : {close_btn_, cancel_btn_, file_btn_, update_btn_,
                             static_cast<kit::CControlUI*>(file_edit_)}) {
    if (c) c->SetEnabled(!busy);
  }
  // The loop above has just enabled update_btn_ with the rest, so this must follow it: the button
  // stays live only if there is something to start.
  if (!busy && update_btn_) update_btn_->SetEnabled(CanStart());
}

bool CUpdateFwWnd::CanStart() const {
  return tool_route_ ? !selected_.empty() : summary_.has_value();
}

void CUpdateFwWnd::EndRun(RunEnd end, const std::string& text) {
  // The device route writes through the session's open link; the tool
  // route's vendor tool finds the unit itself.
  const bool connected = tool_route_ || (link_ && link_->IsDeviceOpen());
  // Only a failure's text is reworded for the state of the connection; a success text is shown as
  // given.
  ShowTip(end == RunEnd::kFailed ? FailureKeyFor(text, connected) : text);
  ShowRunButtons(m_pm, end, CanStart());
}

void CUpdateFwWnd::BeginUpdate() {
  LogPrint("%s\n", "CUpdateFwWnd::BeginUpdate");
  if (busy_) return;
  if (tool_route_) return BeginToolUpdate();
  if (!link_ || !link_->IsDeviceOpen() || !summary_) return;
  // Engine and job are made at the first start and kept for later ones. The job is built on the
  // engine, so the engine comes first, and timings_ is handed over only at this point: SetTimings
  // has to be called before the first run.
  if (!engine_) engine_ = std::make_unique<device::UpgradeEngine>(*link_, timings_);
  if (!job_) job_ = std::make_unique<device::UpgradeJob>(*engine_);
  device::UpgradeRequest request;
  request.image = selected_;
  std::int32_t session = 0;
  link_->GetDevicePath(request.device_path, session);
  // The digest is the one taken when the file was chosen and its summary shown, not one of the
  // file as it is now.
  request.confirmed_sha256 = DigestOf(*summary_);
  request.window = GetHWND();
  ShowTip("${loading_fw}");
  ShowProgress(0);
  // Busy is set only after the job has started, so a failed start leaves the window closable and
  // needs no SetBusy(false).
  if (!job_->Start(std::move(request))) {
    EndRun(RunEnd::kFailed, "${load_fw_fail}");
    return;
  }
  SetBusy(true);
}

void CUpdateFwWnd::BeginToolUpdate() {
  if (selected_.empty()) return;
  // Command control stops before the tool runs. A start that fails, and a run that does not
  // complete, switch it on again if application mode is confirmed. After a success it stays off,
  // and the user is asked to replug the unit.
  if (link_) link_->DisableCmdCtrlAndWait();
  ShowTip("${loading_fw}");
  // The package is extracted on the job's worker: a package can take long
  // to extract, and the window keeps answering meanwhile.
  ToolFolderSources sources{tool_archive_.empty() ? DefaultToolArchive() : tool_archive_, selected_,
                            device::kDefaultToolArchivePassword};
  if (!tool_job_.StartComposed(std::move(sources), tool_timeout_, GetHWND())) {
    if (link_ && link_->IsApplicationModeConfirmed()) link_->EnableCmdCtrl();
    EndRun(RunEnd::kFailed, "${load_fw_fail}");
    return;
  }
  SetBusy(true);
  ShowProgress(0);
  // The tool route's bar moves by this timer: every 500 ms the handler works out the next value
  // from the bar's present one. EndToolRun stops it.
  platform::SetTimer(GetHWND(), TOOL_PROGRESS_TIMER, platform::Millis(500));
}

void CUpdateFwWnd::ShowProgress(int percent) {
  ShowTip(ProgressText(percent));
  if (progress_) progress_->SetValue(percent);
}

LRESULT CUpdateFwWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // As on Windows, the low four bits of a system command's wParam can carry other data, so they
  // are masked off: 0xF062 has to compare as 0xF060.
  const bool sys_close = uMsg == kit::WM_SYSCOMMAND && (wParam & 0xFFF0) == kit::SC_CLOSE;
  if (busy_ && (uMsg == kit::WM_CLOSE || sys_close)) {
    LogPrint("ignore UpdateFw dialog close while firmware upgrade is in progress\n");
    return 0;
  }
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CUpdateFwWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  bHandled = true;
  switch (uMsg) {
    case kit::WM_TIMER:
      // Another timer's tick leaves the switch by break and so ends below with bHandled false, as
      // unknown messages do.
      if (wParam != TOOL_PROGRESS_TIMER) break;
      if (progress_) ShowProgress(TickToolProgress(progress_->GetValue(), UpdateFwCreepCounter()));
      return 0;
    case device::WM_UPGRADE_STAGE:
      ShowTip(StageKey(static_cast<device::UpgradeStage>(wParam)));
      return 0;
    case device::WM_UPGRADE_PROGRESS:
      ShowProgress(static_cast<int>(wParam));
      return 0;
    case device::WM_UPGRADE_RESULT: {
      const auto* record = CurrentRecordAs<device::UpgradeResultRecord>();
      device::UpgradeResultRecord fallback;
      // Without a record a default one stands in; the outcome itself comes from wParam and is
      // still reported.
      OnResult(record ? *record : fallback, static_cast<device::UpgradeOutcome>(wParam));
      return 0;
    }
    case WM_TOOL_RUN_DONE:
      OnToolDone(CurrentRecordAs<ToolRunRecord>());
      return 0;
    default:
      break;
  }
  bHandled = false;
  return 0;
}

void CUpdateFwWnd::OnResult(const device::UpgradeResultRecord& result,
                            device::UpgradeOutcome outcome) {
  SetBusy(false);
  LogPrint("firmware update ended: %s\n", result.message);
  if (outcome == device::UpgradeOutcome::kSucceeded) {
    if (progress_) progress_->SetValue(100);
    EndRun(RunEnd::kSucceeded, "${update_ok}");
    if (preset_) {
      std::string why;
      // A file that cannot be renamed is only logged, since the update itself has succeeded.
      if (!RenameToBak(selected_, &why)) {
        LogPrint("keep %s: %s\n", selected_.string(), why);
      }
      preset_ = false;
    }
    return;
  }
  EndRun(RunEnd::kFailed, ResultKey(outcome, result.waits_in_loader));
}

void CUpdateFwWnd::EndToolRun() {
  // Stopped first, so that no further ticks are set off to move the bar away from the final value.
  platform::KillTimer(GetHWND(), TOOL_PROGRESS_TIMER);
  SetBusy(false);
}

// Tells three endings apart: the tool completed, it did not run, or it ran and failed. A null
// record counts as the last and gives the general failure text. The timer and the busy state are
// ended before any of them is shown.
void CUpdateFwWnd::OnToolDone(const ToolRunRecord* record) {
  const bool ran = record && record->composed == device::kComposeReady && record->runnable;
  const bool ok = ran && ToolRunCompleted(record->result);
  EndToolRun();
  if (ok) {
    ShowProgress(100);
    EndRun(RunEnd::kSucceeded, "${please_plug_out_and_in}");
    return;
  }
  if (link_ && link_->IsApplicationModeConfirmed()) link_->EnableCmdCtrl();
  if (record && !ran) {
    // A composed folder that cannot run here tells as the tool archive's
    // own failure does.
    const ToolNotRunTip tip = ToolNotRunTipFor(
        record->composed == device::kComposeReady ? device::kComposeToolArchiveFailed
                                                  : record->composed,
        record->space_needed);
    if (progress_) progress_->SetValue(0);
    // Shown directly, not through EndRun, so FailureKeyFor does not reword a text that already
    // names the cause.
    status_.ShowFailure(tip.text);
    ShowRunButtons(m_pm, RunEnd::kFailed, tip.retry && CanStart());
    return;
  }
  EndRun(RunEnd::kFailed,
         record && record->result.timed_out ? "${fw_tool_timed_out}" : "${update_fail}");
}

kit::UINT OpenUpdateFwWindow(const ui::LaunchContext& ctx) {
  CUpdateFwWnd wnd;
  // Device and path must be set before Open, because InitControls reads both. The window is a
  // local object, so it lives until ShowModal returns; a failed Open gives 0.
  wnd.SetDevice(ctx.device);
  wnd.SetPresetPath(ctx.path);
  if (!wnd.Open(ctx.parent)) return 0;
  ui::SetDialogWindow(ui::DialogId::kUpdateFw, wnd.GetHWND());
  return wnd.ShowModal();
}

}  // namespace velmox::service
