// One firmware upgrade as the update windows run it, on a worker thread of
// its own: claim the operation, (forced update) wait for the application,
// start, transfer step by step, confirm the restarted application, recover
// after a failure or a cancel, release. The window hears of it only through
// posted messages: the stage, the progress and, last, the result with what
// happened and what to do.
//
// Before a job starts, the window shows InspectImage's summary (model, size,
// SHA-256) and asks the user to confirm; the job refuses an image whose
// file changed since.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device/firmware_image.h"
#include "device/unit_lock.h"
#include "device/upgrade_engine.h"
#include "device/worker_thread.h"
#include "platform/messages.h"
#include "platform/sync.h"

namespace velmox::device {

// Messages to the window that started the job.
inline constexpr platform::UINT WM_UPGRADE_STAGE = platform::WM_APP + 0x200;  // wParam UpgradeStage
inline constexpr platform::UINT WM_UPGRADE_PROGRESS = platform::WM_APP + 0x201;  // wParam 0..100
// wParam UpgradeOutcome; record UpgradeResultRecord. The last message of a job.
inline constexpr platform::UINT WM_UPGRADE_RESULT = platform::WM_APP + 0x202;

enum class UpgradeStage : int {
  kWaitingForApplication = 1,  // the unit must answer in its application first
  kStarting = 2,               // enter, re-enumeration, start
  kTransferring = 3,           // data frames (progress follows)
  kRestarting = 4,             // waiting for the restarted application
  kRecovering = 5,             // after a failure or a cancel
};

enum class UpgradeOutcome : int {
  kSucceeded = 0,        // the unit answers in its application again
  kBusy = 1,             // another upgrade holds the operation
  kNoDevice = 2,         // no unit, another unit, or it did not come back
  kImageUnreadable = 3,  // the file could not be read
  kImageInvalid = 4,     // not an image for this model, damaged, or changed since confirmed
  kRefused = 5,          // the unit did not accept the upgrade mode or the start
  kTransferFailed = 6,   // a data frame was not acknowledged, or the unit vanished
  kCancelled = 7,
  kNotRestarted = 8,  // the image went out but no application answered
  kNoUnitLock = 9,    // the unit's upgrade lock could not be made: nothing was sent
};

struct UpgradeResultRecord : platform::MessageRecord {
  UpgradeOutcome outcome = UpgradeOutcome::kSucceeded;
  int start_result = 0;  // UpgradeStart's result (0 when the start succeeded)
  // True when the unit answers in its application; false: it sits in its
  // loader (UPG_RECOVERY) and another upgrade repairs it.
  bool application_confirmed = false;
  // The unit is known to wait in its loader, marked for repair: the same
  // update started again repairs it.
  bool waits_in_loader = false;
  std::string message;  // what happened and what to do (English; the log's text)
};

struct UpgradeRequest {
  std::filesystem::path image;
  std::string device_path;  // the unit the window opened ("" the open one)
  std::optional<std::array<std::uint8_t, 32>> confirmed_sha256;
  bool wait_for_application_first = false;  // the forced update
  platform::HWND window{};
  // The folder of the per-unit upgrade lock (empty: UnitLock::DefaultFolder()).
  std::filesystem::path lock_folder;
};

// The summary the window shows before it starts a job; nullopt (and `why`)
// when the file is no valid image for the model.
std::optional<ImageSummary> InspectImage(const std::filesystem::path& path, const ImageCheck& check,
                                         std::string* why = nullptr);

// Text of an outcome: what happened and what the user should do.
std::string OutcomeMessage(UpgradeOutcome outcome);
// Text of a refused start that left the unit waiting in its loader.
std::string RefusedInLoaderMessage();

class UpgradeJob {
 public:
  explicit UpgradeJob(UpgradeEngine& engine);
  // The program closing mid-transfer: cancels, leaves the unit marked for
  // repair without waiting for it, and joins.
  ~UpgradeJob();
  UpgradeJob(const UpgradeJob&) = delete;
  UpgradeJob& operator=(const UpgradeJob&) = delete;

  // False when a job of this object still runs.
  bool Start(UpgradeRequest request);
  // Stops the transfer after the current step; the unit is recovered.
  void Cancel() { cancel_.Set(); }
  bool Running() const { return running_.load(); }
  void Join() { thread_.Join(); }

 private:
  void Run();
  // What the worker does when an exception ended Run (an allocation that
  // failed, among others): a unit the run marked is recovered as after a
  // failed transfer, the operation released and the window told.
  void EndOnException();
  // Takes the unit's upgrade lock; false (and the result posted) when
  // another copy of the program upgrades the unit or no lock can be made.
  bool LockUnit();
  void Finish(UpgradeOutcome outcome, int start_result, bool application);
  void PostResult(UpgradeOutcome outcome, int start_result, bool application);
  void Post(platform::UINT message, platform::WPARAM wparam) const;

  UpgradeEngine& engine_;
  UpgradeRequest request_;
  platform::Event cancel_{true, false};
  // Set when the owner goes (the program closes): the recovery does not
  // wait for the unit, and a recovery wait under way ends at once.
  platform::Event closing_{true, false};
  std::atomic<bool> running_{false};
  // While a job runs no other copy of the program upgrades the same unit.
  std::optional<UnitLock> unit_lock_;
  WorkerThread thread_;
};

}  // namespace velmox::device
