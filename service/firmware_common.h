// What the three firmware windows share: the image summary the user confirms,
// the texts of the job's stages and outcomes, the "_bak" rename of a used
// image, the vendor download tool's run on a worker of its own, and the
// creeping progress shown while the tool runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_protocol.h"
#include "device/download_tool.h"
#include "device/firmware_image.h"
#include "device/upgrade_job.h"
#include "device/worker_thread.h"
#include "kit/label.h"
#include "kit/paint_manager.h"
#include "platform/messages.h"

namespace velmox::service {

// The check of the current model (mCheckID, mFwModelID).
device::ImageCheck CurrentImageCheck();

// The summary's digest as bytes (what the job compares with the file).
std::optional<std::array<std::uint8_t, 32>> DigestOf(const device::ImageSummary& summary);

// The two lines the user confirms: "Model 89 · MCU · 123 456 bytes" and
// "SHA-256 <64 hex digits>" in the current language (numbers filled in,
// the language text is never a format).
std::string SummaryText(const device::ImageSummary& summary);

// The line naming the unit a window writes to: "Unit: <model name>" in the
// current language, or that no unit is connected.
std::string UnitLine(device::DeviceProtocol* link);

// Language key of a job's stage ("${fw_stage_N}") and of its outcome.
std::string StageKey(device::UpgradeStage stage);
std::string OutcomeKey(device::UpgradeOutcome outcome);
// The key a window shows for a job's result: its outcome's, except for a
// refused start that left the unit in its loader, where the same update
// again repairs it.
std::string ResultKey(device::UpgradeOutcome outcome, bool waits_in_loader);

// Whether a status key tells the user that something failed: an outcome
// other than success, or a file, start or tool failure.
bool IsFailureStatus(std::string_view key);

// The failure a window shows at the end of a run: `key`, unless it tells
// the user to start again at once while the link has no unit
// (`unit_connected` false); then the start again waits for the unit to be
// connected again ("${fw_again_when_connected}").
std::string FailureKeyFor(std::string key, bool unit_connected);

// How a window's last run ended, for its row of buttons.
enum class RunEnd { kNone, kSucceeded, kFailed };

// The row of buttons ("cancel_btn", "update_btn", "done_btn") as the last
// run left it: none, or a new choice since, "Cancel" and Update; after a
// success one "Close" (done_btn, the primary); after a failure "Close" and
// Update, enabled only when `can_start` (another run can start now), so
// what the failure text tells the user to do is there to press. After a
// run the keyboard goes to that Close (CPaintManagerUI::OfferKeyboardTo).
void ShowRunButtons(kit::CPaintManagerUI& pm, RunEnd end, bool can_start);

// A window's status line ("update_tips") and its warning icon
// ("update_tips_icon"): a failure shows in the warning colour with the icon,
// every other status in the skin's own colour without it.
class StatusLine {
 public:
  void Bind(kit::CPaintManagerUI& pm);
  void Show(const std::string& text);
  // `text` in the look of a failure: a text filled with numbers is no key
  // IsFailureStatus knows.
  void ShowFailure(const std::string& text);
  bool ShowsFailure() const { return failure_; }

 private:
  void Paint(const std::string& text, bool failure);

  kit::CLabelUI* line_ = nullptr;
  kit::CControlUI* icon_ = nullptr;
  kit::ARGB normal_ = 0;
  bool failure_ = false;
};

// "45%" in the current language's progress text (FillNumbers).
std::string ProgressText(int percent);

// Renames `file` to its own path followed by "_bak" without ever replacing a
// file of that name: true when renamed; false (and `why`) when the "_bak"
// name exists or the rename failed, the file then stays as it was.
bool RenameToBak(const std::filesystem::path& file, std::string* why = nullptr);

// One step of the creeping progress while the tool runs: below 80 the
// counter rises, and each time counter * 10 reaches the value the value
// rises by one and the counter restarts. It never passes 80 by itself.
int TickToolProgress(int value, int& counter);

// Timer of the creeping progress while the tool runs (500 ms).
inline constexpr std::uintptr_t TOOL_PROGRESS_TIMER = 4113;

// The tool's completion marker, printed by a run that reached the unit.
inline constexpr std::string_view kToolCompletionMarker = "ISD download finished OK";

// The two windows judge a run differently. The update window takes only a
// run that ended by itself with the completion marker in its output: the
// tool prints its progress texts long before it is done, so they do not
// tell that the whole image went out.
bool ToolRunCompleted(const device::ProcessResult& result);
// The forced update also takes the tool's progress and completion texts
// ("Write sector", "Write block", "Download completed", the GBK "download
// finished"), and fails any run whose output says the unit was "offline".
bool ForcedToolRunSucceeded(const device::ProcessResult& result);

// The tool's run on a worker: posts WM_TOOL_RUN_DONE with a ToolRunRecord
// holding what the run printed; the receiving window judges it. The record
// and the cancel state are the job's own; the window only receives the
// message (a closed window's handle takes no message).
inline constexpr platform::UINT WM_TOOL_RUN_DONE = platform::WM_APP + 0x210;

struct ToolRunRecord : platform::MessageRecord {
  // A run that composed its tool folder first (StartComposed): the
  // composition's result, and whether the composed batch can run here. The
  // tool ran only when both hold.
  int composed = device::kComposeReady;
  // With device::kComposeNoSpace: the bytes the tool's files need.
  std::uint64_t space_needed = 0;
  bool runnable = true;
  device::ProcessResult result;
};

// What StartComposed composes the tool folder from.
struct ToolFolderSources {
  std::filesystem::path tool_archive;
  std::filesystem::path package;
  std::string password;
};

class ToolJob {
 public:
  ToolJob() = default;
  ~ToolJob() { thread_.Join(); }
  ToolJob(const ToolJob&) = delete;
  ToolJob& operator=(const ToolJob&) = delete;

  // False while a run is going on.
  bool Start(std::filesystem::path batch, platform::Millis timeout, platform::HWND window);
  // Composes the tool folder from `sources` on the worker (extracting a
  // package takes as long as the package makes it), then runs its batch
  // when it can run here; the folder is removed before the record is
  // posted. False while a run is going on.
  bool StartComposed(ToolFolderSources sources, platform::Millis timeout, platform::HWND window);
  bool Running() const { return running_->load(); }
  void Join() { thread_.Join(); }

 private:
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
  device::WorkerThread thread_;
};

using device::IsRunnableTool;

}  // namespace velmox::service
