// What the model needs of the application shell: modal message boxes and the
// language texts of "${key}" keys. The shell installs its implementation at
// start-up; tests install fakes that answer them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace velmox::model {

// Modal message boxes (the shell's ShowMsgBoxChoice).
class MsgBoxService {
 public:
  virtual ~MsgBoxService() = default;
  // Shows a modal box over `owner` with `title` and `text` (texts or "${key}"
  // keys) and the first `button_count` (1 to 3) of `buttons` (confirm,
  // cancel, third); `confirm_width` 0 keeps the default width. Returns 1 for
  // the first button, 0 for the second or a close, 2 for the third. Called
  // on the UI thread.
  virtual int ShowMsgBoxChoice(platform::HWND owner, std::string_view title, std::string_view text,
                               const std::array<std::string_view, 3>& buttons, int button_count,
                               int confirm_width) = 0;
  // The same box before something that cannot be undone or replaces what
  // the user has (a reset, a delete, a load over the current settings): the
  // shell draws it with the warning icon and its acting buttons (confirm and
  // third) in the warning colour, and the caller names them by their action
  // ("${reset}", "${load}"). A service without its own warning look shows
  // it as any other box.
  virtual int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                                const std::array<std::string_view, 3>& buttons, int button_count,
                                int confirm_width = 0) {
    return ShowMsgBoxChoice(owner, title, text, buttons, button_count, confirm_width);
  }
  // A failure the user acknowledges: `title` names what failed, the shell
  // draws the warning icon, and its one "${confirm}" button keeps the
  // ordinary look (acknowledging destroys nothing). A service without its
  // own failure look shows it as any other box.
  virtual void ShowFailure(platform::HWND owner, std::string_view title, std::string_view text) {
    ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
  }
};

// The language texts of the current language (the UI kit's resource manager).
class TextSource {
 public:
  virtual ~TextSource() = default;
  // The text of `key` written as "${name}", empty when it has none.
  virtual std::string LookupText(std::string_view key) const = 0;
};

// The installed services. Until the shell installs its own: a box service
// that shows nothing and answers 0, and a text source that knows no key.
MsgBoxService& CurrentMsgBoxService();
const TextSource& CurrentTextSource();

// Installs services for the lifetime of the object (the shell at start-up,
// tests). Install before other threads use them.
class ScopedMsgBoxService {
 public:
  explicit ScopedMsgBoxService(MsgBoxService& service);
  ~ScopedMsgBoxService();
  ScopedMsgBoxService(const ScopedMsgBoxService&) = delete;
  ScopedMsgBoxService& operator=(const ScopedMsgBoxService&) = delete;

 private:
  MsgBoxService* previous_;
};

class ScopedTextSource {
 public:
  explicit ScopedTextSource(const TextSource& source);
  ~ScopedTextSource();
  ScopedTextSource(const ScopedTextSource&) = delete;
  ScopedTextSource& operator=(const ScopedTextSource&) = delete;

 private:
  const TextSource* previous_;
};

// Shows a notice: `text` titled by its subject `title`, one "${confirm}"
// button.
void ShowNotice(platform::HWND owner, std::string_view title, std::string_view text);

}  // namespace velmox::model
