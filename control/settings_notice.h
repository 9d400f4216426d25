// Telling the user, once per run, that the settings file cannot be written:
// the settings writers ignore failures, so without this a language choice or
// a unit's nickname would quietly not be kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/profile.h"

namespace velmox::control {

// The notice's title: it is a failure of the settings file.
inline constexpr std::string_view kSettingsNoticeTitle = "${settings_file_title}";

// The text, in the current language, that tells the user that `file` cannot
// be written and why, for the first refused write of this run of the
// program; nullopt for every later one, and for problems that are not the
// file's (none, a name that cannot be written). Any thread.
std::optional<std::string> SettingsWriteNotice(const std::filesystem::path& file,
                                               platform::SettingsWriteProblem problem);

// Shows SettingsWriteNotice's text, when it gives one, as a failure titled
// kSettingsNoticeTitle over `owner`: the settings writers of the windows
// tell a refused write this way. UI thread.
void TellSettingsWriteProblem(platform::HWND owner, const std::filesystem::path& file,
                              platform::SettingsWriteProblem problem);

// Tests: nobody has been told yet, as at a new start.
void ForgetSettingsWriteNotice();

}  // namespace velmox::control
