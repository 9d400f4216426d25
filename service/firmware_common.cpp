// What the firmware windows share (see firmware_common.h).
#include "service/firmware_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/device_log.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/text.h"
#include "ui/language_text.h"

namespace velmox::service {

// Turns what is known of a firmware image, the unit and an update run into texts and button
// states, and runs an external download tool off the window's thread. Status texts travel as
// "${...}" keys: the key functions choose one, and the status line decides from the key itself
// whether to paint it as a failure. ToolJob hands its worker everything by value; the worker fills
// a record, clears the shared running flag and only then posts WM_TOOL_RUN_DONE with that record.
// The tool's captured output in the record is what the two success checks search for markers.
device::ImageCheck CurrentImageCheck() {
  const model::ModelConfig& m = model::CurrentModel();
  return device::ImageCheck{m.mCheckID, static_cast<std::uint8_t>(m.mFwModelID)};
}

// Decodes the 64 hex digits in pairs, upper or lower case. A wrong length or a single bad digit
// gives nullopt, so a partly filled digest never gets out.
std::optional<std::array<std::uint8_t, 32>> DigestOf(const device::ImageSummary& summary) {
  if (summary.sha256_hex.size() != 64) return std::nullopt;
  std::array<std::uint8_t, 32> digest{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = nibble(summary.sha256_hex[2 * i]);
    const int lo = nibble(summary.sha256_hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The shift binds tighter than the "or": "3f" gives 3 and 15, so 3 * 16 + 15 = 63.
    digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return digest;
}

namespace {

std::string Text(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

std::string TargetKey(device::UpgradeTarget target) {
  switch (target) {
    case device::UpgradeTarget::kFlash:
      return "${fw_target_flash}";
    case device::UpgradeTarget::kMcu:
      return "${fw_target_mcu}";
    case device::UpgradeTarget::kBootloader:
      return "${fw_target_bootloader}";
    case device::UpgradeTarget::kMcu2:
      return "${fw_target_mcu2}";
    case device::UpgradeTarget::kNone:
      break;
  }
  // kNone and values outside the enum end here too, so a summary has a target text in every case.
  return "${fw_target_mcu}";
}

}  // namespace

// GetDevicePath is called only to learn whether it succeeds; the path and session it fills are
// dropped. The null test must stay first, since the later tests dereference `link`.
std::string UnitLine(device::DeviceProtocol* link) {
  std::string path;
  std::int32_t session = 0;
  if (!link || !link->IsDeviceOpen() || !link->GetDevicePath(path, session)) {
    return Text("${fw_unit_none}");
  }
  const model::ModelConfig& m = model::CurrentModel();
  std::string name = platform::Utf16ToUtf8(std::u16string_view(m.mShowName));
  if (name.empty()) name = platform::Utf16ToUtf8(std::u16string_view(m.mModelName));
  const std::string caption = Text("${fw_unit}");
  // A full-width colon carries its own space.
  const bool full_width = caption.ends_with("\uFF1A");
  return caption + (full_width ? "" : " ") + name;
}

// Builds three lines: the file name, then model, target and size, then the SHA-256. The model part
// and its separator are left out together when the image names no model.
std::string SummaryText(const device::ImageSummary& summary) {
  std::string text = summary.file_name + "\n";
  if (summary.model_id) {
    text += ui::FillNumbers(Text("${fw_image_model}"), {*summary.model_id}) + "  ·  ";
  }
  text += Text(TargetKey(summary.target)) + "  ·  ";
  text += ui::FillNumbers(Text("${fw_image_size}"), {static_cast<long long>(summary.file_size)});
  text += "\nSHA-256 " + summary.sha256_hex;
  return text;
}

// The enumerator's number is part of the key: stage 3 asks for "${fw_stage_3}". Renumbering the
// enum therefore means renaming the texts.
std::string StageKey(device::UpgradeStage stage) {
  return "${fw_stage_" + std::to_string(static_cast<int>(stage)) + "}";
}

// Numbered like the stage keys. FailureKeyFor spells out numbers 5 to 8, so it depends on the
// enum's order as well.
std::string OutcomeKey(device::UpgradeOutcome outcome) {
  return "${fw_outcome_" + std::to_string(static_cast<int>(outcome)) + "}";
}

// Only a refusal has a second wording, for a unit that waits in its loader; other outcomes ignore
// the flag.
std::string ResultKey(device::UpgradeOutcome outcome, bool waits_in_loader) {
  if (outcome == device::UpgradeOutcome::kRefused && waits_in_loader) {
    return "${fw_refused_in_loader}";
  }
  return OutcomeKey(outcome);
}

// Expects the key, not the translated text: a sentence already looked up matches nothing here and
// counts as no failure.
bool IsFailureStatus(std::string_view key) {
  static constexpr std::string_view kFailures[] = {
      "${update_fail}",          "${load_fw_fail}",         "${please_update_again}",
      "${fw_tool_timed_out}",    "${fw_image_unreadable}",  "${fw_image_refused}",
      "${fw_other_unit}",        "${fw_tool_unavailable}",  "${update_no_file}",
      "${fw_refused_in_loader}", "${fw_package_too_large}", "${fw_package_refused}",
      "${fw_again_when_connected}", "${fw_temp_no_space}",     "${fw_temp_unwritable}",
      "${fw_temp_no_files}",
  };
  for (std::string_view failure : kFailures)
    if (key == failure) return true;
  constexpr std::string_view kOutcome = "${fw_outcome_";
  // Outcome keys are failures by default, so a newly added outcome is painted as one without being
  // listed above.
  return key.starts_with(kOutcome) && key != OutcomeKey(device::UpgradeOutcome::kSucceeded);
}

// With the unit gone, "${fw_outcome_6}" becomes "${fw_again_when_connected}", which is itself a
// listed failure and keeps the warning colour. Keys outside the list pass unchanged, because their
// advice does not hinge on the connection.
std::string FailureKeyFor(std::string key, bool unit_connected) {
  // The texts that ask for the same update again with the unit in place.
  static constexpr std::string_view kStartAgain[] = {
      "${update_fail}",  "${fw_outcome_5}", "${fw_outcome_6}",
      "${fw_outcome_7}", "${fw_outcome_8}", "${fw_refused_in_loader}",
  };
  if (unit_connected) return key;
  for (std::string_view again : kStartAgain)
    if (key == again) return "${fw_again_when_connected}";
  return key;
}

// Works with layouts that lack some of the buttons. Without a "done_btn", a successful run keeps
// the cancel button visible as its Close, and the update button stays visible but disabled.
void ShowRunButtons(kit::CPaintManagerUI& pm, RunEnd end, bool can_start) {
  kit::CControlUI* cancel = pm.FindControl("cancel_btn");
  kit::CControlUI* update = pm.FindControl("update_btn");
  kit::CControlUI* done = pm.FindControl("done_btn");
  const bool succeeded = end == RunEnd::kSucceeded;
  if (cancel) {
    // Once a run has ended there is nothing left to cancel.
    cancel->SetText(end == RunEnd::kNone ? "${cancel}" : "${close}");
    cancel->SetVisible(!succeeded || !done);
  }
  if (update) {
    update->SetVisible(!succeeded || !done);
    update->SetEnabled(can_start && !succeeded);
  }
  if (done) done->SetVisible(succeeded);
  // The run has ended: the keyboard goes to the Close its end offers, so the
  // next key closes the window rather than stepping the control it was
  // passed to while the run went on.
  if (end != RunEnd::kNone) pm.OfferKeyboardTo(succeeded && done ? done : cancel);
}

// Call before the first Show. The label's present colour is kept as the normal one, so binding
// again while a failure is shown would make the warning colour the normal one.
void StatusLine::Bind(kit::CPaintManagerUI& pm) {
  line_ = pm.FindControlAs<kit::CLabelUI>("update_tips");
  icon_ = pm.FindControl("update_tips_icon");
  if (line_) normal_ = line_->GetTextColor();
}

void StatusLine::Show(const std::string& text) {
  Paint(text, IsFailureStatus(text));
}

// For failures whose text is not a known key, such as a composed sentence, which Show would paint
// as normal.
void StatusLine::ShowFailure(const std::string& text) {
  Paint(text, true);
}

void StatusLine::Paint(const std::string& text, bool failure) {
  if (!line_) return;
  failure_ = failure;
  line_->SetText(text);
  // The skin's warning colour (skin/README.md), as every failure and error.
  line_->SetTextColor(failure_ ? 0xFFE5534B : normal_);
  if (icon_) icon_->SetVisible(failure_);
}

std::string ProgressText(int percent) {
  return ui::FillNumbers(Text("${fw_progress}"), {percent});
}

// Appends to the whole name, so "a.bin" becomes "a.bin_bak". Returns true only when the file has
// its new name and the old one is gone.
bool RenameToBak(const std::filesystem::path& file, std::string* why) {
  std::filesystem::path target = file;
  target += "_bak";
  // A hard link fails when the name exists, so an existing "_bak" file is
  // never replaced; the original name goes only once the new one exists.
  if (::link(file.c_str(), target.c_str()) != 0) {
    // Kept at once, since later calls may overwrite errno.
    const int error = errno;
    // Filled before the fallback is tried, so `why` can hold a text even when the function then
    // returns true; read it only after false.
    if (why) *why = error == EEXIST ? "a file of that name exists" : std::strerror(error);
    // A taken name or a missing source would defeat the fallback as well, so both go straight to
    // the refusal.
    if (error != EEXIST && error != ENOENT) {
      // File systems without hard links: refuse when the name exists.
      std::error_code ec;
      if (!std::filesystem::exists(target, ec) && !ec) {
        // O_EXCL claims the name in one step. The rename below replaces an existing target, and
        // this way that target is the empty placeholder made here.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
          ::close(fd);
          std::filesystem::rename(file, target, ec);
          if (!ec) return true;
          // Takes the placeholder away again, or a later attempt would find the name taken.
          std::filesystem::remove(target, ec);
        }
      }
    }
    device::DeviceLog("keep %s: %s_bak not written (%s)\n", file.string(), file.string(),
                      why ? *why : std::string("refused"));
    return false;
  }
  if (::unlink(file.c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    if (why) *why = std::strerror(errno);
    return false;
  }
  return true;
}

// Slows down as it climbs: a step from `value` needs a tenth of it in ticks, rounded up and at
// least one. From 25 it takes 3 ticks (3 * 10 >= 25), from 79 it takes 8. It stops at 80, and the
// caller must keep `counter` between calls.
int TickToolProgress(int value, int& counter) {
  if (value < 80) {
    ++counter;
    if (counter * 10 >= value) {
      counter = 0;
      ++value;
    }
  }
  return value;
}

bool ToolRunCompleted(const device::ProcessResult& result) {
  return result.started && result.completed &&
         result.output.find(kToolCompletionMarker) != std::string::npos;
}

// Looser than ToolRunCompleted: one write message is enough. The offline test comes first, so it
// overrides any marker in the same output.
bool ForcedToolRunSucceeded(const device::ProcessResult& result) {
  if (!result.started || !result.completed) return false;
  const std::string& out = result.output;
  if (out.find("offline") != std::string::npos || out.find("Offline") != std::string::npos) {
    return false;
  }
  static constexpr std::string_view kDone[] = {kToolCompletionMarker, "Write sector", "Write block",
                                               "Download completed",
                                               "\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF"};
  for (std::string_view marker : kDone) {
    if (out.find(marker) != std::string::npos) return true;
  }
  return false;
}

namespace {

// Runs `batch` and logs what it printed, a line at a time.
void RunAndLog(const std::filesystem::path& batch, platform::Millis timeout,
               ToolRunRecord& record) {
  record.result = device::RunDownloadBatch(batch, timeout);
  device::DeviceLog("Download finished.\n");
  std::size_t from = 0;
  const std::string& out = record.result.output;
  while (from < out.size()) {
    std::size_t end = out.find('\n', from);
    // A last line without a newline is logged too; `from` then passes the end and stops the loop.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Shortens only the logged copy; the record keeps the full output that the success checks
    // search.
    if (line.size() > 300) line.resize(300);
    device::DeviceLog("isd output: %s\n", line);
    from = end + 1;
  }
}

// What a run's worker does when an exception ended it (an allocation that
// failed, among others): the tool folder went with the worker's objects,
// and the window hears of a run without a record, which it tells as a
// failed update.
std::function<void()> RunFailed(platform::HWND window,
                                std::shared_ptr<std::atomic<bool>> running) {
  // Shares ownership of the flag, so it stays valid whatever becomes of the ToolJob.
  return [window, running] {
    running->store(false);
    platform::PostMessage(window, WM_TOOL_RUN_DONE, 0, 0);
  };
}

}  // namespace

// Returns false and changes nothing while a run is going on. The test and the later store are
// separate steps, so calls must come from one thread.
bool ToolJob::Start(std::filesystem::path batch, platform::Millis timeout, platform::HWND window) {
  if (running_->load()) return false;
  // The flag is cleared before the worker's last post, so the old thread may still be finishing.
  thread_.Join();
  // Set before the thread exists; set afterwards, it could overwrite the clearing by a quick
  // worker and block later runs.
  running_->store(true);
  auto running = running_;
  thread_ = device::WorkerThread(
      [batch = std::move(batch), timeout, window, running] {
        auto record = std::make_unique<ToolRunRecord>();
        RunAndLog(batch, timeout, *record);
        // Cleared before the post, so a handler of the message can start the next run at once.
        running->store(false);
        platform::PostMessage(window, WM_TOOL_RUN_DONE, 0, 0, std::move(record));
      },
      RunFailed(window, running));
  return true;
}

// True means only that the worker was started. Composing happens on the worker, and its failure
// arrives in the record's `composed`, with no tool run.
bool ToolJob::StartComposed(ToolFolderSources sources, platform::Millis timeout,
                            platform::HWND window) {
  if (running_->load()) return false;
  thread_.Join();
  running_->store(true);
  auto running = running_;
  thread_ = device::WorkerThread([sources = std::move(sources), timeout, window, running] {
    auto record = std::make_unique<ToolRunRecord>();
    {
      device::ComposedToolFolder folder;
      record->composed = device::ComposeUpgradeFolder(sources.tool_archive, sources.package,
                                                      sources.password, folder);
      // Copied out while the folder object still exists, and before the result is tested, so a
      // failed composition reports it too.
      record->space_needed = folder.space_needed;
      if (record->composed != device::kComposeReady) {
        device::DeviceLog("ComposeUpgradeFolder failed ret=%d\n", record->composed);
      } else if (!device::IsRunnableTool(folder.batch)) {
        device::DeviceLog("download tool cannot run on this system: %s\n", folder.batch.string());
        record->runnable = false;
      } else {
        RunAndLog(folder.batch, timeout, *record);
      }
    }  // the tool folder goes before the window hears of the run
    running->store(false);
    platform::PostMessage(window, WM_TOOL_RUN_DONE, 0, 0, std::move(record));
  }, RunFailed(window, running));
  return true;
}

}  // namespace velmox::service
