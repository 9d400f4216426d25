// The forced update window (see force_update_wnd.h).
#include "service/force_update_wnd.h"

#include "control/equalizer_manager.h"
#include "control/force_update.h"
#include "control/main_view.h"
#include "control/scene_workers.h"
#include "device/device_log.h"
#include "device/device_messages.h"
#include "kit/button.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/log.h"
#include "ui/language_text.h"

namespace velmox::service {

using platform::LogPrint;

// Holds the count that TickToolProgress reads and changes through a reference from one timer tick
// to the next, so it has to outlive the single WM_TIMER call.
int& ForceUpdateCreepCounter() {
  static int counter = 0;
  return counter;
}

// Reads the route and the stage order from the current model once. Everything later goes by these
// two flags, so the order of stages can't change while a run is going on.
CForceUpdateWnd::CForceUpdateWnd() : DialogBase(ui::WindowClass("CForceUpdateWnd")) {
  const model::ModelConfig& m = model::CurrentModel();
  tool_route_ = m.mJIELI_PLATFORM != 0;
  flash_first_ = m.mUPDATE_FLASH_FIRST;
}

// The ready wait uses engine_ through a raw pointer, and engine_ is declared after wait_thread_,
// so it is destroyed before it. The thread must therefore be stopped and joined here, not left to
// the members' own destruction. The handoff lambda holds `this` and must not outlive the window
// either.
CForceUpdateWnd::~CForceUpdateWnd() {
  closing_ = true;
  StopDeviceReadyWait();
  if (manager_ && manager_->force_update_handoff) manager_->force_update_handoff = nullptr;
}

// The label matters beyond display: it becomes the text of mcu_file_, and BeginUpdate takes a
// non-empty text there as the sign that there is an MCU image.
void CForceUpdateWnd::SetFiles(const std::string& mcu_label, const std::filesystem::path& mcu_path,
                               const std::filesystem::path& flash_path) {
  mcu_label_ = mcu_label;
  mcu_path_ = mcu_path;
  flash_path_ = flash_path;
}

// Blocks until the upgrade job and the tool's run have ended. The device-ready wait isn't
// included; StopDeviceReadyWait ends that one.
void CForceUpdateWnd::JoinWorker() {
  if (job_) job_->Join();
  tool_job_.Join();
}

// The order of the tests matters: a successful factory reset sets connected_outcome_ as well, so
// testing that flag first would report it as a plain completed update.
UINT CForceUpdateWnd::Result(UINT modal) const {
  if (factory_finished_) return static_cast<UINT>(device::kForceUpdateRecovered);
  if (connected_outcome_) return static_cast<UINT>(device::kForceUpdateCompleted);
  return modal;
}

bool CForceUpdateWnd::WorkerActive() const {
  return (job_ && job_->Running()) || tool_job_.Running();
}

// Gives an empty string when there is no link or the device isn't open, for instance while the
// unit restarts.
std::string CForceUpdateWnd::CurrentPath() const {
  std::string path;
  std::int32_t session = 0;
  if (link_ && link_->IsDeviceOpen()) link_->GetDevicePath(path, session);
  return path;
}

// Identifies the unit across restarts, and is compared with update_key_ and wait_key_. A source
// set by SetKeySource goes before the manager's selection, and the link's path serves only when
// there is neither.
std::string CForceUpdateWnd::CurrentKey() const {
  if (key_source_) return key_source_();
  if (manager_) return manager_->session().devices.Selection().key;
  return CurrentPath();
}

// The labels have to be found before ShowSummaries runs, because it fills them and then hides the
// blocks whose label stayed empty.
void CForceUpdateWnd::InitControls() {
  mcu_file_ = Find("mcu_file");
  flash_file_ = Find("flash_file");
  mcu_progress_ = Find<kit::CProgressUI>("mcu_progress");
  flash_progress_ = Find<kit::CProgressUI>("flash_progress");
  factory_box_ = Find<kit::COptionUI>("check_box_facotry");
  status_.Bind(m_pm);
  update_btn_ = Find("update_btn");
  cancel_btn_ = Find("cancel_btn");
  // The option is cleared as well as hidden, so a tick preset in the layout can't count as the
  // user's wish for a factory reset.
  if (factory_box_ && model::CurrentModel().mHIDE_FORCE_UPDATE_BOX != 0) {
    factory_box_->Selected(false, false);
    factory_box_->SetVisible(false);
  }
  if (kit::CControlUI* unit = Find("unit_info")) unit->SetText(UnitLine(link_));
  ShowSummaries();
  // From here on the session's connections come to OnUnitConnected, which is how the stages go on
  // after a restart. The destructor and OnFinalMessage take the handler out again.
  if (manager_) {
    manager_->force_update_handoff = [this] { return OnUnitConnected(); };
  }
  LockDeviceCombo(true);
}

// While the window is open the unit being updated stays the selected one:
// the main window's device combo is disabled, and afterwards it is as it was.
void CForceUpdateWnd::LockDeviceCombo(bool lock) {
  control::MainView* view = manager_ ? manager_->view() : nullptr;
  if (!view) return;
  const std::optional<bool> enabled = view->DeviceComboEnabled();
  // Without a known state there is nothing to save or to put back, so the combo is left alone.
  if (!enabled) return;
  if (lock) {
    // Locking must happen once per window: a second lock would save the disabled state that the
    // first one made, and the combo would stay disabled after closing.
    saved_combo_state_ = *enabled;
    view->EnableDeviceCombo(false);
  } else {
    view->EnableDeviceCombo(saved_combo_state_);
  }
}

// Fills both labels and keeps the digest of each inspected image. BeginUpdate hands that digest to
// the job as confirmed_sha256, which ties the file written to the summary the user saw.
void CForceUpdateWnd::ShowSummaries() {
  const device::ImageCheck check = CurrentImageCheck();
  auto show = [&](kit::CControlUI* label, const std::string& text,
                  const std::filesystem::path& path,
                  std::optional<std::array<std::uint8_t, 32>>& digest) {
    // Cleared before any early return, so a digest from an earlier call can't be paired with
    // another file.
    digest.reset();
    if (!label || text.empty()) return;
    // On the tool route the MCU path is a batch file rather than a firmware image, so it is shown
    // by its label and not inspected.
    if (tool_route_ || path.empty()) {
      label->SetText(text);
      return;
    }
    std::string why;
    const auto summary = device::InspectImage(path, check, &why);
    if (!summary) {
      LogPrint("forced update image refused: %s (%s)\n", path.string(), why);
      label->SetText(text);
      return;
    }
    digest = DigestOf(*summary);
    label->SetText(SummaryText(*summary));
  };
  // The labels are filled before HideUnusedImageBlocks, which takes an empty label as an image not
  // given.
  show(mcu_file_, mcu_label_, mcu_path_, mcu_digest_);
  show(flash_file_, flash_path_.empty() ? std::string() : flash_path_.string(), flash_path_,
       flash_digest_);
  HideUnusedImageBlocks();
  ShowTip(tool_route_ ? "${fw_confirm_package}" : "${fw_force_intro}");
}

void CForceUpdateWnd::HideUnusedImageBlocks() {
  // An image the run does not write has no block: its caption over an empty
  // summary and an empty bar would read as a file gone missing. The window
  // gives up the block's height and the gap above it, so no blank is left.
  const kit::Size client = m_pm.GetClientSize();
  int freed = 0;
  for (const auto& [name, summary] :
       {std::pair{"mcu_block", mcu_file_}, std::pair{"flash_block", flash_file_}}) {
    kit::CControlUI* block = Find(name);
    // A block hidden earlier is skipped, so its height is not taken off the window a second time.
    // A block with no label at all counts as unused.
    if (!block || !block->IsVisible() || (summary && !summary->GetText().empty())) continue;
    block->SetVisible(false);
    // With a fixed height of 90, a top padding of 4 and a gap scaled to 12, one hidden block frees
    // 106 units of height.
    freed += block->GetFixedHeight() + block->GetPadding().top + m_pm.ScaleValue(kBlockGap);
  }
  // Shrinks once for both blocks, and only when some height would remain.
  if (freed > 0 && client.cy > freed) ResizeClient(client.cx, client.cy - freed);
}

void CForceUpdateWnd::ShowTip(const std::string& text) {
  status_.Show(text);
}

// Stage 1 is the MCU image and stage 2 the flash image. The idle state (0) and the factory reset
// (3) have no bar, so callers must expect null.
kit::CProgressUI* CForceUpdateWnd::StageBar() const {
  return stage_ == 1 ? mcu_progress_ : stage_ == 2 ? flash_progress_ : nullptr;
}

// Ignored outside the two image stages: EndStages sets stage_ to 0, so a progress message still
// queued at that point can't overwrite the final text.
void CForceUpdateWnd::ShowProgress(int percent) {
  if (stage_ != 1 && stage_ != 2) return;
  const std::string format = kit::CResourceManager::GetInstance().GetText(
      stage_ == 1 ? "${update_progress_mcu}" : "${update_progress_flash}");
  ShowTip(ui::FillNumbers(format, {percent}));
  if (kit::CProgressUI* bar = StageBar()) bar->SetValue(percent);
}

void CForceUpdateWnd::EnableButtons(bool update, bool others) {
  if (update_btn_) update_btn_->SetEnabled(update);
  if (cancel_btn_) cancel_btn_->SetEnabled(others);
  if (close_btn_) close_btn_->SetEnabled(others);
}

// Common end of a run, for success and failure alike. Success is recognised by the text key
// itself, so a successful end must pass exactly "${update_finish}"; any other key gives the look
// and the buttons of a failure.
void CForceUpdateWnd::EndStages(const std::string& text, bool update_enabled) {
  const bool succeeded = text == "${update_finish}";
  // The device route writes through the open link; the tool route's vendor
  // tool finds the unit itself.
  const bool connected = tool_route_ || (link_ && link_->IsDeviceOpen());
  ShowTip(succeeded ? text : FailureKeyFor(text, connected));
  EnableButtons(update_enabled, true);
  // Update waits for the unit: the session's connection enables it again.
  ShowRunButtons(m_pm, succeeded ? RunEnd::kSucceeded : RunEnd::kFailed,
                 update_enabled && connected);
  // Back to idle, so the next press of Update begins with the model's first stage again. A later
  // connection is then no longer taken as the end of a stage.
  stage_ = 0;
}

void CForceUpdateWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn" || name == "done_btn") {
    Close(0);
  } else if (name == "update_btn") {
    BeginUpdate();
  }
}

// Starts the first stage from the button and the second from OnDspConnected, telling them apart by
// stage_. With flash_first_ set and both images given, the press moves stage_ from 0 to 2, and the
// reconnection after the flash image moves it from 2 to 1. On other models the path is 0, 1, 2.
void CForceUpdateWnd::BeginUpdate() {
  LogPrint("%s\n", "CForceUpdateWnd::BeginUpdate");
  // OnDspConnected can lead here too, so disabled buttons alone would not keep a second worker
  // from starting.
  if (WorkerActive()) {
    LogPrint("BeginUpdate ignored because an update thread is already active\n");
    return;
  }
  // The tool route needs the link object for its command control but not an open device, since the
  // vendor tool finds the unit itself.
  if (!link_ || (!tool_route_ && !link_->IsDeviceOpen())) return;
  // Remembers which unit this stage writes to. OnJobResult and OnReadyResult compare the unit that
  // answers after the restart with this key.
  update_key_ = CurrentKey();
  platform::KillTimer(GetHWND(), DEVICE_REENUM_TIMER);
  const bool has_mcu = mcu_file_ && !mcu_file_->GetText().empty();
  const bool has_flash = flash_file_ && !flash_file_->GetText().empty();
  if (stage_ == 0) {
    // A run starts only when the image of the model's first stage is there: the flash image with
    // flash_first_, otherwise the MCU image.
    if (flash_first_ ? has_flash : has_mcu) {
      stage_ = flash_first_ ? 2 : 1;
      if (mcu_progress_) mcu_progress_->SetValue(0);
      if (flash_progress_) flash_progress_->SetValue(0);
      // A run going on: the row reads as before one ("Cancel", disabled).
      ShowRunButtons(m_pm, RunEnd::kNone, false);
      EnableButtons(false, false);
    } else {
      stage_ = 0;
      ShowTip("${update_no_file}");
      if (mcu_progress_) mcu_progress_->SetValue(0);
      if (flash_progress_) flash_progress_->SetValue(0);
      return;
    }
  } else if (flash_first_ && stage_ == 2 && has_mcu) {
    stage_ = 1;
  } else if (!flash_first_ && stage_ == 1 && has_flash) {
    stage_ = 2;
  } else {
    ShowTip("${update_no_file}");
    if (mcu_progress_) mcu_progress_->SetValue(0);
    if (flash_progress_) flash_progress_->SetValue(0);
    return;
  }
  ShowTip(stage_ == 1 ? "${update_check_mcu}" : "${update_check_flash}");
  LogPrint("updatingStatus = %d\n", stage_);
  if (tool_route_) {
    // The program's own command traffic has to stop before the vendor tool talks to the unit.
    // OnToolDone turns it on again after a failed run if the application is confirmed.
    link_->DisableCmdCtrlAndWait();
    if (!IsRunnableTool(mcu_path_)) {
      // The vendor's tool is Windows software: say so and end, once.
      LogPrint("download tool cannot run on this system: %s\n", mcu_path_.string());
      if (link_->IsApplicationModeConfirmed()) link_->EnableCmdCtrl();
      result_code_ = 3;
      // Update stays disabled here, because trying again on the same system would end the same
      // way.
      EndStages("${fw_tool_unavailable}", false);
      return;
    }
    if (!tool_job_.Start(mcu_path_, tool_timeout_, GetHWND())) {
      result_code_ = 3;
      EndStages("${please_plug_out_and_in}", true);
      return;
    }
    ShowTip("${update_start_mcu}");
    ShowProgress(0);
    // While the tool runs the bar is moved by this timer alone. OnToolDone stops it and sets 100
    // on success.
    platform::SetTimer(GetHWND(), TOOL_PROGRESS_TIMER, platform::Millis(500));
    return;
  }
  // The engine and the job are made once and used again by later stages. The job refers to the
  // engine, so the engine has to exist first and live longer.
  if (!engine_) engine_ = std::make_unique<device::UpgradeEngine>(*link_, timings_);
  if (!job_) job_ = std::make_unique<device::UpgradeJob>(*engine_);
  device::UpgradeRequest request;
  request.image = stage_ == 1 ? mcu_path_ : flash_path_;
  request.device_path = CurrentPath();
  // The digest must belong to the same stage as the image chosen above; a mixed pair would compare
  // one file with the other file's digest.
  request.confirmed_sha256 = stage_ == 1 ? mcu_digest_ : flash_digest_;
  request.wait_for_application_first = true;
  request.window = GetHWND();
  if (!job_->Start(std::move(request))) {
    result_code_ = 3;
    EndStages("${load_fw_fail}", true);
  }
}

// Only the model's first stage can have a successor. With flash_first_, stage 2 is followed by the
// MCU image if its path is set, while stage 1 is the last one and gives false.
bool CForceUpdateWnd::NextStagePending() const {
  if (flash_first_) return stage_ == 2 && !mcu_path_.empty();
  return stage_ == 1 && !flash_path_.empty();
}

// Decides what a connected unit means for the run: the next image, then the factory reset if the
// user chose it, otherwise the end. The order counts, because testing for the reset first would
// skip the second image.
void CForceUpdateWnd::OnDspConnected() {
  // A unit in recovery can be open without its application having answered. Going on then would
  // count the stage as done before the new firmware runs.
  if (link_ &&
      link_->upgrade_status().load() == static_cast<int>(device::UpgradeStatus::UPG_RECOVERY) &&
      !link_->IsApplicationModeConfirmed()) {
    LogPrint("force-update DSPConnected ignored while recovery lacks application handshake\n");
    return;
  }
  if (NextStagePending()) return BeginUpdate();
  if (stage_ == 1 || stage_ == 2) {
    if (factory_box_ && factory_box_->IsSelected() && factory_box_->IsVisible()) {
      ShowTip("${update_factory}");
      ResetMcuFactoryDefault();
      return;
    }
    connected_outcome_ = true;
    EndStages("${update_finish}", false);
    return;
  }
  // The connection alone doesn't end a factory reset under a manager; its end is reported by
  // WM_FACTORY_RESET_RESULT and handled in OnFactoryResult.
  if (stage_ == 3) {
    if (!manager_ || factory_finished_) {
      connected_outcome_ = true;
      EndStages("${update_finish}", false);
    }
    return;
  }
  // No stage is running, so the connection just makes the buttons usable again.
  connected_outcome_ = true;
  EnableButtons(true, true);
}

// Handles the end of one image stage. On success stage_ stays as it is, because OnDspConnected
// needs it to choose what follows.
void CForceUpdateWnd::OnJobResult(device::UpgradeOutcome outcome, bool waits_in_loader) {
  if (closing_) return;
  if (outcome != device::UpgradeOutcome::kSucceeded) {
    LogPrint("ForceUpdateThread stage=%d failed outcome=%d\n", stage_, static_cast<int>(outcome));
    // A busy outcome gets its own code, 7; the other failures share 3.
    result_code_ = outcome == device::UpgradeOutcome::kBusy ? 7 : 3;
    EndStages(ResultKey(outcome, waits_in_loader), true);
    return;
  }
  ShowTip(stage_ == 1 ? "${update_reboot_mcu}" : "${update_reboot_flash}");
  // The job saw the restarted application; the unit must still be the one
  // the stage began with.
  if (link_ && link_->IsDeviceOpen() && link_->IsApplicationModeConfirmed()) {
    // Another unit may have been connected during the restart. Going on would write the next image
    // to a unit the user didn't start with.
    if (CurrentKey() != update_key_) {
      LogPrint("force update: unit %s answered, expected %s\n", CurrentKey(), update_key_);
      result_code_ = 3;
      EndStages("${fw_other_unit}", true);
      return;
    }
    // The session's selection follows the unit to the node it came back on.
    std::string path;
    std::int32_t session = 0;
    if (manager_ && link_->GetDevicePath(path, session) && !update_key_.empty()) {
      manager_->session().devices.UpdateSelectionPath(update_key_, path);
    }
    SetConnectState(true);
    OnDspConnected();
  }
  // Otherwise the session's reconnection hands the unit back (OnUnitConnected).
}

// A missing record counts as a failure. A success doesn't end the run yet: the user has to
// reconnect the unit, and the connection then goes through OnUnitConnected to OnDspConnected.
void CForceUpdateWnd::OnToolDone(const ToolRunRecord* record) {
  // Stopped before the closing_ test, so the creeping progress ends on each path and can't move
  // the bar after the result.
  platform::KillTimer(GetHWND(), TOOL_PROGRESS_TIMER);
  const bool succeeded = record && ForcedToolRunSucceeded(record->result);
  if (record && !succeeded) {
    device::DeviceLog("isd downloader failed: completed=%d exit=0x%08x\n",
                      static_cast<int>(record->result.completed), record->result.exit_code);
  }
  if (closing_) return;
  if (succeeded) {
    ShowProgress(100);
    // Has to come after ShowProgress, which writes a percentage into the same status line.
    ShowTip("${please_plug_out_and_in}");
    reenum_ticks_ = 0;
    platform::SetTimer(GetHWND(), DEVICE_REENUM_TIMER, platform::Millis(1000));
    return;
  }
  if (link_ && link_->IsApplicationModeConfirmed()) link_->EnableCmdCtrl();
  EndStages(record && record->result.timed_out ? "${fw_tool_timed_out}" : "${please_update_again}",
            true);
}

// The tool route goes on at once, without an application handshake. On the device route an open
// link isn't enough: without a confirmed application, a background wait is started and
// OnReadyResult decides.
bool CForceUpdateWnd::OnUnitConnected() {
  if (closing_ || !GetHWND()) return false;
  if (tool_route_ || (link_ && link_->IsApplicationModeConfirmed())) {
    SetConnectState(true);
    OnDspConnected();
    return true;
  }
  return StartDeviceReadyWait();
}

void CForceUpdateWnd::SetConnectState(bool connected) {
  if (manager_ && manager_->view()) {
    manager_->view()->SetConnectButton(connected ? control::ConnectButtonState::kConnected
                                                 : control::ConnectButtonState::kDisconnected);
  }
}

// Returns true also when a wait is already running, so repeated connections share one wait. The
// stage and the key are recorded here for OnReadyResult to compare when the answer arrives.
bool CForceUpdateWnd::StartDeviceReadyWait() {
  if (closing_ || !link_ || !GetHWND()) return false;
  // A cancel event without a started thread is a leftover; kept, it would look like a running wait
  // and block a new one.
  if (wait_cancel_ && !wait_thread_.started()) wait_cancel_.reset();
  if (wait_cancel_) return true;  // a wait runs
  // Each wait gets its own number, which travels in the message's lParam. If wait 1 is stopped and
  // wait 2 started, a queued answer of 1 no longer matches and is dropped.
  const int generation = ++wait_generation_;
  wait_key_ = CurrentKey();
  wait_stage_ = stage_;
  if (!engine_) engine_ = std::make_unique<device::UpgradeEngine>(*link_, timings_);
  wait_cancel_ = std::make_shared<platform::Event>(true, false);
  const std::string path = CurrentPath();
  wait_thread_ = device::WorkerThread(
      [engine = engine_.get(), cancel = wait_cancel_, path, generation, hwnd = GetHWND()] {
        const bool ready = engine->WaitForApplicationReady(path, platform::Millis(15000),
                                                           platform::Millis(250), cancel.get());
        // A cancelled wait posts nothing, since whoever cancelled it no longer wants an answer.
        if (!cancel->IsSet()) {
          platform::PostMessage(hwnd, WM_DEVICE_READY_RESULT, ready ? 1 : 0,
                                static_cast<platform::LPARAM>(generation));
        }
      },
      // A wait that ended on an exception found no unit.
      [cancel = wait_cancel_, generation, hwnd = GetHWND()] {
        if (!cancel->IsSet()) {
          platform::PostMessage(hwnd, WM_DEVICE_READY_RESULT, 0,
                                static_cast<platform::LPARAM>(generation));
        }
      });
  return true;
}

// Sets the event before joining; the other way round, the UI thread would sit out the whole wait.
// It does no harm when no wait was started.
void CForceUpdateWnd::StopDeviceReadyWait() {
  if (wait_cancel_) wait_cancel_->Set();
  wait_thread_.Join();
  wait_cancel_.reset();
}

// Takes over the answer of a ready wait. The run goes on only if the wait succeeded, the stage and
// the unit are still those it began with, and the application is confirmed now.
void CForceUpdateWnd::OnReadyResult(bool ready, int generation) {
  if (generation != wait_generation_.load()) {
    LogPrint("ignore stale device-ready result generation=%d current=%d\n", generation,
             wait_generation_.load());
    return;
  }
  // Joined and cleared only for the current generation, so an old answer can't end a newer wait.
  // Clearing wait_cancel_ also lets the window be closed again.
  wait_thread_.Join();
  wait_cancel_.reset();
  const bool same_stage = stage_ == wait_stage_;
  // While a stage runs, the key must match the unit the update began with as well as the one the
  // wait began with.
  const bool same_device = CurrentKey() == wait_key_ && (stage_ == 0 || wait_key_ == update_key_);
  // Read again here because the unit may have gone away while the message was queued.
  const bool state = link_ && link_->IsApplicationModeConfirmed();
  if (ready && same_stage && same_device && state) {
    SetConnectState(true);
    OnDspConnected();
    return;
  }
  auto fail = [&] {
    result_code_ = 3;
    if (engine_) engine_->SetUpgradeStatusUnlessRecovery(0);
    SetConnectState(false);
    EndStages(same_device ? "${load_fw_fail}" : "${fw_other_unit}", true);
  };
  if (same_stage && same_device) return fail();
  // The context changed and no run depends on this answer, so it is only logged. With a stage
  // still running, the same mismatch fails that stage below.
  if (stage_ == 0 || closing_ || factory_finished_) {
    LogPrint("ignore device-ready result ready=%d sameStage=%d sameDevice=%d state=%d\n",
             ready ? 1 : 0, same_stage ? 1 : 0, same_device ? 1 : 0, state ? 1 : 0);
    return;
  }
  LogPrint(
      "device-ready result context mismatch, fail current update stage ready=%d sameStage=%d "
      "sameDevice=%d state=%d\n",
      ready ? 1 : 0, same_stage ? 1 : 0, same_device ? 1 : 0, state ? 1 : 0);
  fail();
}

void CForceUpdateWnd::ResetMcuFactoryDefault() {
  LogPrint("%s\n", "CForceUpdateWnd::ResetMcuFactoryDefault");
  // Set before the recovery starts, so a reconnection during the reset reaches the stage 3 branch
  // of OnDspConnected and isn't taken as the end of an image stage.
  stage_ = 3;
  if (!manager_) {
    LogPrint("[factory-reset] missing EqualizerManager, abort force-update reset\n");
    EndStages("${update_fail}", true);
    return;
  }
  // The window is registered before the recovery begins, so that its messages have a receiver from
  // the start.
  manager_->SetRecoveryWnd(GetHWND());
  const std::int32_t generation = manager_->BeginFactoryResetRecovery();
  // 0 means that no recovery was begun; any other value identifies this one when its result
  // arrives.
  if (generation == 0) {
    LogPrint("[factory-reset] force-update recovery is already active\n");
    EndStages("${update_fail}", true);
    manager_->SetRecoveryWnd({});
    return;
  }
  if (!manager_->StartFactoryResetRecovery()) {
    LogPrint("[factory-reset] force-update recovery thread start failed\n");
    manager_->CancelFactoryResetRecovery(false, generation);
    // A failed start is posted as a result of 0, so it is meant to end through OnFactoryResult
    // like a reset that ran and failed.
    manager_->PostToRecoveryWindow(control::WM_FACTORY_RESET_RESULT, 0, generation);
  }
}

// A result from another recovery is dropped by its generation. Generation 0 skips the comparison
// and is accepted.
void CForceUpdateWnd::OnFactoryResult(bool ok, long generation) {
  if (manager_ && generation != 0 && generation != manager_->recovery_generation_.load()) {
    LogPrint("ignore stale factory-reset window result generation=%ld current=%ld\n", generation,
             static_cast<long>(manager_->recovery_generation_.load()));
    return;
  }
  factory_finished_ = true;
  connected_outcome_ = ok;
  // Update is offered again only after a failure.
  EndStages(ok ? "${update_finish}" : "${update_fail}", !ok);
  if (manager_) manager_->SetRecoveryWnd({});
}

// Runs on a one-second timer after a successful tool run. Ticks 1 to 60 look for a unit and tick
// 61 gives up, so the search lasts about a minute.
void CForceUpdateWnd::PollDeviceReenum() {
  if (!manager_) {
    platform::KillTimer(GetHWND(), DEVICE_REENUM_TIMER);
    return;
  }
  if (++reenum_ticks_ > 60) {
    LogPrint("poll device re-enum timeout\n");
    platform::KillTimer(GetHWND(), DEVICE_REENUM_TIMER);
    return;
  }
  // Something else has opened the device meanwhile, so there is nothing left to search for.
  if (link_ && link_->IsDeviceOpen()) {
    platform::KillTimer(GetHWND(), DEVICE_REENUM_TIMER);
    return;
  }
  manager_->UpdateDeviceList();
  if (manager_->session().devices.size() == 0) return;
  // Stopped before connecting, so a further tick can't start a second connection.
  platform::KillTimer(GetHWND(), DEVICE_REENUM_TIMER);
  // With several models enabled the first device in the list may be of another model, so the
  // choice goes by the current model.
  if (model::IsMultiModelEnabled()) {
    manager_->SelectDeviceForCurrentModel();
  } else {
    manager_->SelectFirstDevice();
  }
  manager_->UpdateSelectDeviceIndex();
  manager_->ConnectDSP(false);
}

// Swallows a close request while a worker or a ready wait is active, because closing would take
// away the window that leads the unit through its stages.
LRESULT CForceUpdateWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off:
  // 0xF063 & 0xFFF0 gives 0xF060, which is SC_CLOSE.
  const bool sys_close = uMsg == kit::WM_SYSCOMMAND && (wParam & 0xFFF0) == kit::SC_CLOSE;
  if ((uMsg == kit::WM_CLOSE || sys_close) && (WorkerActive() || wait_cancel_)) {
    LogPrint("ignore ForceUpdate dialog close while firmware upgrade is in progress\n");
    return 0;
  }
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

// Brings the timers and the workers' messages to their handlers. A message counts as handled
// unless it leaves the switch by `break`, as an unknown timer does; then bHandled is cleared at
// the end.
LRESULT CForceUpdateWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                             bool& bHandled) {
  bHandled = true;
  switch (uMsg) {
    case kit::WM_TIMER:
      if (wParam == TOOL_PROGRESS_TIMER) {
        const kit::CProgressUI* bar = StageBar();
        // The bar itself keeps the value between ticks. At 40 the counter has to reach 4 (4 * 10 =
        // 40), so the next percent takes four ticks of 500 ms, or two seconds; the creep slows as
        // the value grows.
        ShowProgress(TickToolProgress(bar ? bar->GetValue() : 0, ForceUpdateCreepCounter()));
        return 0;
      }
      if (wParam == DEVICE_REENUM_TIMER) {
        PollDeviceReenum();
        return 0;
      }
      break;
    case device::WM_UPGRADE_STAGE:
      switch (static_cast<device::UpgradeStage>(wParam)) {
        case device::UpgradeStage::kStarting:
        case device::UpgradeStage::kTransferring:
          ShowTip(stage_ == 1 ? "${update_start_mcu}" : "${update_start_flash}");
          break;
        case device::UpgradeStage::kRestarting:
          ShowTip(stage_ == 1 ? "${update_reboot_mcu}" : "${update_reboot_flash}");
          break;
        default:
          ShowTip(StageKey(static_cast<device::UpgradeStage>(wParam)));
          break;
      }
      return 0;
    case device::WM_UPGRADE_PROGRESS:
      ShowProgress(static_cast<int>(wParam));
      return 0;
    case device::WM_UPGRADE_RESULT: {
      const auto* record = CurrentRecordAs<device::UpgradeResultRecord>();
      // Without a record the unit is taken as not waiting in its loader, and the text follows from
      // the outcome alone.
      OnJobResult(static_cast<device::UpgradeOutcome>(wParam), record && record->waits_in_loader);
      return 0;
    }
    case WM_TOOL_RUN_DONE:
      OnToolDone(CurrentRecordAs<ToolRunRecord>());
      return 0;
    case WM_DEVICE_READY_RESULT:
      OnReadyResult(wParam != 0, static_cast<int>(lParam));
      return 0;
    case control::WM_FACTORY_RESET_RESULT:
      OnFactoryResult(wParam != 0, static_cast<long>(lParam));
      return 0;
    case device::WM_MCU_REBOOT:
      ShowTip("${update_factory_reboot}");
      return 0;
    default:
      break;
  }
  bHandled = false;
  return 0;
}

// Undoes what the window set up outside itself: the locked combo, the recovery window and the
// handoff. closing_ is set first so that handlers which test it do nothing more.
void CForceUpdateWnd::OnFinalMessage(HWND hwnd) {
  closing_ = true;
  StopDeviceReadyWait();
  platform::KillTimer(hwnd, DEVICE_REENUM_TIMER);
  if (manager_) {
    LockDeviceCombo(false);
    manager_->SetRecoveryWnd({});
    manager_->force_update_handoff = nullptr;
  }
  DialogBase::OnFinalMessage(hwnd);
}

// The setters have to come before RunModal, because InitControls reads the link, the manager and
// the files. When no forced update is shown the window opens without files, and Update then
// reports that there is none.
kit::UINT OpenForceUpdateWindow(const ui::LaunchContext& ctx) {
  const device::ForcedUpdateFiles* files = control::ShownForcedUpdateFiles();
  CForceUpdateWnd wnd;
  wnd.SetDevice(ctx.device);
  wnd.SetManager(ctx.manager);
  if (files) wnd.SetFiles(files->mcu_shown.string(), files->run_path, files->flash_path);
  return wnd.Result(wnd.RunModal(ctx.parent));
}

}  // namespace velmox::service
