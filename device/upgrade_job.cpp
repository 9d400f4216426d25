// One firmware upgrade on a worker thread (see upgrade_job.h).
#include "device/upgrade_job.h"

#include "device/device_log.h"

namespace velmox::device {

std::optional<ImageSummary> InspectImage(const std::filesystem::path& path, const ImageCheck& check,
                                         std::string* why) {
  FirmwareImage image;
  if (ParseImageFile(path, check, image, why) != kImageValid) return std::nullopt;
  // The summary carries the bare file name, so the folder the image lies in is not shown.
  return Summarise(image, path.filename().string());
}

std::string OutcomeMessage(UpgradeOutcome outcome) {
  switch (outcome) {
    case UpgradeOutcome::kSucceeded:
      return "The firmware was updated and the unit runs it.";
    case UpgradeOutcome::kBusy:
      return "Another firmware update is running. Wait until it has ended.";
    case UpgradeOutcome::kNoDevice:
      return "The unit is not connected, or it did not come back. Check the USB cable, "
             "reconnect the unit and start the update again.";
    case UpgradeOutcome::kImageUnreadable:
      return "The firmware file could not be read. Choose the file again.";
    case UpgradeOutcome::kImageInvalid:
      return "The file is not a valid firmware image for this unit, or it changed after you "
             "confirmed it. Nothing was sent; choose the right file.";
    case UpgradeOutcome::kRefused:
      return "The unit did not accept the update. Restart the unit and try again.";
    case UpgradeOutcome::kTransferFailed:
      return "The update stopped before it was complete. Keep the unit connected and "
             "powered, and start the update again with the same file.";
    case UpgradeOutcome::kCancelled:
      return "The update was cancelled before it was complete. Start it again with the "
             "same file before you use the unit.";
    case UpgradeOutcome::kNotRestarted:
      return "The firmware was sent, but the unit did not start it. Start the update again "
             "with the same file.";
    case UpgradeOutcome::kNoUnitLock:
      return "The update could not make sure that no other running copy of the program writes "
             "to this unit, so nothing was sent. Check that your runtime or cache folder is "
             "writable, then start the update again.";
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new outcome
  // without a text. A value outside the enum ends here with an empty message.
  return {};
}

std::string RefusedInLoaderMessage() {
  return "The unit did not accept the update and waits in its loader. Start the update again "
         "with the same file: that repairs it.";
}

UpgradeJob::UpgradeJob(UpgradeEngine& engine) : engine_(engine) {}

// closing_ is set before cancel_, because a worker that wakes on the cancel goes on to read
// closing_ when it starts the recovery. In the reverse order it could still find it clear and ask
// for a recovery that waits. The join comes last: the worker uses the members of this object until
// it ends.
UpgradeJob::~UpgradeJob() {
  closing_.Set();
  cancel_.Set();
  thread_.Join();
}

bool UpgradeJob::Start(UpgradeRequest request) {
  if (running_.load()) return false;
  // The last worker clears running_ before it posts its result from request_.window, so it may
  // still be at work here. Joining it first keeps request_ unchanged under it.
  thread_.Join();
  request_ = std::move(request);
  // A cancel left over from the job before would stop this one at its first check.
  cancel_.Reset();
  // Set before the thread exists, so the worker's own clearing at its end cannot be overwritten by
  // this store.
  running_.store(true);
  thread_ = WorkerThread([this] { Run(); }, [this] { EndOnException(); });
  return true;
}

void UpgradeJob::Post(platform::UINT message, platform::WPARAM wparam) const {
  if (request_.window) platform::PostMessage(request_.window, message, wparam);
}

// Every return of Run after BeginUpgradeOperation has succeeded passes through here. The operation
// is released before the result is posted, so a window that starts again on that message does not
// meet its own old claim. A release that fails is logged and the result still goes out.
void UpgradeJob::Finish(UpgradeOutcome outcome, int start_result, bool application) {
  // At rest (0 or 82) the operation is released.
  if (!engine_.EndUpgradeOperation()) {
    DeviceLog("upgrade job could not release the operation status=0x%02x\n",
              engine_.GetUpgradeStatus());
  }
  PostResult(outcome, start_result, application);
}

bool UpgradeJob::LockUnit() {
  // The lock is kept in the member rather than in a local, so it outlasts this call and is held
  // until PostResult, or the failed claim in Run, resets it.
  unit_lock_.emplace(engine_.link().OpenDeviceKey(), request_.lock_folder);
  const UnitLock::State state = unit_lock_->state();
  if (state == UnitLock::State::kHeld) return true;
  DeviceLog("upgrade refused: %s\n", state == UnitLock::State::kOtherHolder
                                         ? "another copy of the program upgrades this unit"
                                         : "the unit's upgrade lock could not be made");
  // PostResult is called directly, not Finish, because this job has not claimed the engine's
  // operation yet and has none to end.
  PostResult(
      state == UnitLock::State::kOtherHolder ? UpgradeOutcome::kBusy : UpgradeOutcome::kNoUnitLock,
      0, engine_.link().IsApplicationModeConfirmed());
  return false;
}

void UpgradeJob::PostResult(UpgradeOutcome outcome, int start_result, bool application) {
  // Dropped before the window hears of the end, so an update started in answer to the result can
  // take the unit's lock again.
  unit_lock_.reset();
  auto record = std::make_unique<UpgradeResultRecord>();
  record->outcome = outcome;
  record->start_result = start_result;
  record->application_confirmed = application;
  // The loader is named only when the unit is known to be there: a unit
  // that never left its application (an unplug or a refusal before the
  // enter took effect) does not wait in its loader. A unit that did not
  // accept the start, is marked for repair and no longer answers in its
  // application after the recovery has left it too (the enter went out,
  // whatever its answer said).
  const bool marked = !application && outcome != UpgradeOutcome::kSucceeded &&
                      engine_.GetUpgradeStatus() == static_cast<int>(UpgradeStatus::UPG_RECOVERY);
  record->waits_in_loader =
      marked && (engine_.UnitLeftApplication() || outcome == UpgradeOutcome::kRefused);
  // A refusal has a text of its own that already names the loader. Other outcomes keep their usual
  // text and gain one sentence: a cancelled job whose unit waits in its loader shows the cancel
  // text and then the loader sentence.
  if (record->waits_in_loader && outcome == UpgradeOutcome::kRefused) {
    record->message = RefusedInLoaderMessage();
  } else {
    record->message = OutcomeMessage(outcome);
    if (record->waits_in_loader) {
      record->message += " The unit waits in its loader until an update completes.";
    }
  }
  DeviceLog("upgrade job ended outcome=%d start=%d application=%d\n", static_cast<int>(outcome),
            start_result, static_cast<int>(application));
  // Cleared before the post, so that a window which handles the result by calling Start is not
  // turned away.
  running_.store(false);
  if (request_.window) {
    platform::PostMessage(request_.window, WM_UPGRADE_RESULT,
                          static_cast<platform::WPARAM>(outcome), 0, std::move(record));
  }
}

void UpgradeJob::EndOnException() {
  const std::string bound = engine_.bound_device_path();
  // A status other than 0 is taken as the sign that the run marked the unit. With 0 no recovery is
  // run and the link's present state is reported.
  const bool marked = engine_.GetUpgradeStatus() != 0;
  const bool application =
      marked ? engine_.RecoverAfterUpgradeFailure(bound.empty() ? request_.device_path : bound,
                                                  !closing_.IsSet(), &closing_)
             : engine_.link().IsApplicationModeConfirmed();
  Finish(UpgradeOutcome::kTransferFailed, 0, application);
}

void UpgradeJob::Run() {
  const std::string& path = request_.device_path;
  // The lock comes first, so a refusal leaves the unit and the link as
  // they were.
  if (engine_.link().IsDeviceOpen() && !LockUnit()) return;
  // A failed claim must not go through Finish, which would end an operation this job does not
  // hold. The lock and running_ are therefore released here by hand, before the message is posted.
  if (!engine_.BeginUpgradeOperation()) {
    unit_lock_.reset();
    running_.store(false);
    const UpgradeOutcome outcome =
        engine_.link().IsDeviceOpen() ? UpgradeOutcome::kBusy : UpgradeOutcome::kNoDevice;
    auto record = std::make_unique<UpgradeResultRecord>();
    record->outcome = outcome;
    record->application_confirmed = engine_.link().IsApplicationModeConfirmed();
    record->message = OutcomeMessage(outcome);
    if (request_.window) {
      platform::PostMessage(request_.window, WM_UPGRADE_RESULT,
                            static_cast<platform::WPARAM>(outcome), 0, std::move(record));
    }
    return;
  }
  if (request_.wait_for_application_first) {
    Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kWaitingForApplication));
    if (!engine_.WaitForApplicationReady(path, Millis(15000), Millis(250), &cancel_)) {
      // The wait for the application has just failed or been cancelled, so the recovery is told
      // not to wait again.
      const bool application = engine_.RecoverAfterUpgradeFailure(path, false);
      return Finish(cancel_.IsSet() ? UpgradeOutcome::kCancelled : UpgradeOutcome::kNoDevice, 0,
                    application);
    }
  }
  Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kStarting));
  bool started = false;
  // The hash pointer is null when the request holds no confirmed hash. started is filled in by the
  // call and decides below whether the unit needs a recovery.
  const int start = engine_.UpgradeStart(
      request_.image, false, path, &started,
      request_.confirmed_sha256 ? &*request_.confirmed_sha256 : nullptr, &cancel_);
  if (start != kUpgradeStarted) {
    bool application = engine_.link().IsApplicationModeConfirmed();
    if (started) {
      Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kRecovering));
      // The unit is looked for where the start last found it: after a
      // re-enumeration that is its new node, not the window's path.
      const std::string bound = engine_.bound_device_path();
      application = engine_.RecoverAfterUpgradeFailure(bound.empty() ? path : bound,
                                                       !closing_.IsSet(), &closing_);
    }
    // Any start code without a case of its own counts as a refusal, unless the engine says the
    // unit was lost.
    UpgradeOutcome outcome = UpgradeOutcome::kRefused;
    switch (start) {
      case kUpgradeOpenFailed:
        outcome = UpgradeOutcome::kImageUnreadable;
        break;
      case UPG_FILE_INVALID:
        outcome = UpgradeOutcome::kImageInvalid;
        break;
      case UPG_CONNECT_FAIL:
        outcome = UpgradeOutcome::kNoDevice;
        break;
      case kUpgradeBusy:
        outcome = UpgradeOutcome::kBusy;
        break;
      default:
        // An unplug during the enter or the start is no refusal.
        if (engine_.StartLostUnit()) outcome = UpgradeOutcome::kNoDevice;
        break;
    }
    // A cancel outranks the start's own code: the user is told of the cancel, while start_result
    // still carries the code.
    if (cancel_.IsSet()) outcome = UpgradeOutcome::kCancelled;
    return Finish(outcome, start, application);
  }
  if (RecogniseImageName(request_.image.string()) == ImageKind::kDownloadTool) {
    // The external tool route runs elsewhere; nothing was sent here.
    engine_.SetUpgradeStatus(0);
    return Finish(UpgradeOutcome::kImageInvalid, start,
                  engine_.link().IsApplicationModeConfirmed());
  }
  Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kTransferring));
  int value = 0;
  // No step value equals -1, so the first value is posted even when it is 0. After that only
  // changes are: steps that return 0, 0, 1 post 0 and 1.
  int shown = -1;
  bool cancelled = false;
  for (;;) {
    // Looked at between steps, so a step under way runs to its end before a cancel takes effect.
    if (cancel_.IsSet()) {
      cancelled = true;
      break;
    }
    value = engine_.UpgradeProcessing();
    // Values up to 100 are progress; a higher one ends the loop, for success and failure alike,
    // and is told apart below.
    if (value > 100) break;
    if (value != shown) {
      shown = value;
      Post(WM_UPGRADE_PROGRESS, static_cast<platform::WPARAM>(value));
    }
  }
  const std::string bound = engine_.bound_device_path();
  if (!cancelled && value == kUpgradeFinished) {
    // The finishing value is above 100 and was not posted, so the full bar is sent here.
    Post(WM_UPGRADE_PROGRESS, 100);
    Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kRestarting));
    // The result of this wait is not used. The recovery call below runs after a good transfer too,
    // and its answer alone chooses between kSucceeded and kNotRestarted.
    engine_.WaitForApplicationReady(bound, Millis(15000), Millis(250), &cancel_);
    const bool application = engine_.RecoverAfterUpgradeFailure(bound, false);
    return Finish(application ? UpgradeOutcome::kSucceeded : UpgradeOutcome::kNotRestarted, 0,
                  application);
  }
  Post(WM_UPGRADE_STAGE, static_cast<platform::WPARAM>(UpgradeStage::kRecovering));
  // Shared by a cancel and a failed transfer. closing_ is read now to choose whether to wait, and
  // also passed on so that a wait already begun can end when the owner goes.
  const bool application = engine_.RecoverAfterUpgradeFailure(bound, !closing_.IsSet(), &closing_);
  Finish(cancelled ? UpgradeOutcome::kCancelled : UpgradeOutcome::kTransferFailed, 0, application);
}

}  // namespace velmox::device
