// The once-per-run notice of a settings file that cannot be written.
#include "control/settings_notice.h"

#include <atomic>

#include "model/shell_services.h"
#include "platform/format.h"

namespace velmox::control {
namespace {

std::atomic<bool> g_told{false};

// The language key that says why, and what to do; empty when the problem is
// not the file's.
const char* ReasonKey(platform::SettingsWriteProblem problem) {
  using P = platform::SettingsWriteProblem;
  switch (problem) {
    case P::kReadOnly:
      return "${settings_read_only}";
    case P::kHardLinks:
      return "${settings_hard_links}";
    case P::kNotRegular:
      return "${settings_not_regular}";
    case P::kTooLarge:
      return "${settings_too_large}";
    case P::kUnreadable:
      return "${settings_unreadable}";
    case P::kFailed:
      return "${settings_write_failed}";
    case P::kNone:
    case P::kBadName:
      break;
  }
  return "";
}

}  // namespace

std::optional<std::string> SettingsWriteNotice(const std::filesystem::path& file,
                                               platform::SettingsWriteProblem problem) {
  const std::string_view reason_key = ReasonKey(problem);
  if (reason_key.empty() || g_told.exchange(true)) return std::nullopt;
  const model::TextSource& texts = model::CurrentTextSource();
  const std::string format = texts.LookupText("${settings_not_saved}");
  const std::string reason = texts.LookupText(reason_key);
  // The language text is a format taking the file and the reason; one that
  // does not fit them still names both.
  return platform::FormatChecked(format, file.string(), reason)
      .value_or(format + " " + file.string() + " " + reason);
}

void TellSettingsWriteProblem(platform::HWND owner, const std::filesystem::path& file,
                              platform::SettingsWriteProblem problem) {
  if (auto notice = SettingsWriteNotice(file, problem)) {
    model::CurrentMsgBoxService().ShowFailure(owner, kSettingsNoticeTitle, *notice);
  }
}

void ForgetSettingsWriteNotice() {
  g_told.store(false);
}

}  // namespace velmox::control
