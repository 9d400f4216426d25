// A skin that cannot be used (no archive, no resource list, a layout that is
// missing or does not build) is reported, never shown as a blank window: the
// reason goes to the diagnostic log and to a plain error box that needs no
// skin. The box is a seam: the program installs one drawn by the backend
// (kit::qt::ShowErrorBox); without one the text goes to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace velmox::ui {

using SkinErrorBox = std::function<void(platform::HWND owner, std::string_view text)>;

// Logs "skin error: <text>" and shows `text` in the installed box.
void ReportSkinError(platform::HWND owner, std::string_view text);

class ScopedSkinErrorBox {
 public:
  explicit ScopedSkinErrorBox(SkinErrorBox box);
  ~ScopedSkinErrorBox();
  ScopedSkinErrorBox(const ScopedSkinErrorBox&) = delete;
  ScopedSkinErrorBox& operator=(const ScopedSkinErrorBox&) = delete;

 private:
  SkinErrorBox previous_;
};

}  // namespace velmox::ui
