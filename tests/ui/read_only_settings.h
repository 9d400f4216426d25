// A settings file the user made read-only, for the length of a test: every
// write to it is refused, and the once-per-run notice of a refused write is
// untold at the start (as at a new start of the program) and forgotten again
// at the end. The notice's texts come from the skin, as the program has them.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/settings_notice.h"
#include "model/shell_services.h"
#include "platform/files.h"
#include "ui/language_text.h"

namespace velmox::ui::testing {

// Message boxes kept by their texts (answered with the first button) while
// the object lives; a failure is also kept as its title and text
// ("${settings_file_title} ...") in `failures`.
class BoxTexts : public model::MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND, std::string_view, std::string_view text,
                       const std::array<std::string_view, 3>&, int, int) override {
    texts.emplace_back(text);
    return 1;
  }
  void ShowFailure(platform::HWND owner, std::string_view title, std::string_view text) override {
    failures.push_back(std::string(title) + " " + std::string(text));
    ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
  }
  std::vector<std::string> texts;
  std::vector<std::string> failures;

 private:
  model::ScopedMsgBoxService use_{*this};
};

class ReadOnlySettingsFile {
 public:
  explicit ReadOnlySettingsFile(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (!std::filesystem::exists(file_, ec))
      (void)platform::WriteFileAtomically(file_, "[config]\n");
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read, ec);
    control::ForgetSettingsWriteNotice();
  }
  ~ReadOnlySettingsFile() {
    std::error_code ec;
    std::filesystem::permissions(
        file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    control::ForgetSettingsWriteNotice();
  }
  ReadOnlySettingsFile(const ReadOnlySettingsFile&) = delete;
  ReadOnlySettingsFile& operator=(const ReadOnlySettingsFile&) = delete;

  // How many of `texts` (the boxes shown) tell that this file cannot be
  // written.
  long NoticesIn(const std::vector<std::string>& texts) const {
    return std::count_if(texts.begin(), texts.end(), [this](const std::string& text) {
      return text.find(file_.string()) != std::string::npos;
    });
  }
  // How many of `failures` (failures shown, each as its title and text) are
  // that notice in the failure look, titled by the settings file.
  long FailuresIn(const std::vector<std::string>& failures) const {
    const std::string title = std::string(control::kSettingsNoticeTitle) + " ";
    return std::count_if(failures.begin(), failures.end(), [&](const std::string& failure) {
      return failure.starts_with(title) && failure.find(file_.string()) != std::string::npos;
    });
  }

 private:
  std::filesystem::path file_;
  SkinTextSource texts_;
  model::ScopedTextSource use_texts_{texts_};
};

}  // namespace velmox::ui::testing
