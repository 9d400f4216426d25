// Skin error reports.
#include "ui/skin_error.h"

#include <cstdio>
#include <utility>

#include "platform/log.h"

namespace velmox::ui {

namespace {
// Keeps one process-wide error box in a function-local static that reports and scoped installs
// share, so nested scopes put back the earlier box only when they end in reverse order.
SkinErrorBox& Box() {
  static SkinErrorBox box;
  return box;
}
}  // namespace

void ReportSkinError(platform::HWND owner, std::string_view text) {
  platform::LogPrint("skin error: %s\n", text);
  if (const auto& box = Box()) {
    box(owner, text);
  } else {
    // The view may lack a terminating null, so its size bounds the print.
    std::fprintf(stderr, "Velmoxtune: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}

ScopedSkinErrorBox::ScopedSkinErrorBox(SkinErrorBox box)
    : previous_(std::exchange(Box(), std::move(box))) {}

ScopedSkinErrorBox::~ScopedSkinErrorBox() {
  Box() = std::move(previous_);
}

}  // namespace velmox::ui
