// The screen-fit DPI source.
#include "ui/screen_dpi.h"

#include <utility>

namespace velmox::ui {

namespace {
// Keeps one process-wide DPI source; scoped objects swap theirs in and put the previous one back,
// so nested ones must be destroyed in reverse order.
std::function<int()>& Source() {
  static std::function<int()> source;
  return source;
}
}  // namespace

int ScreenFitDpi() {
  const auto& source = Source();
  return source ? source() : 96;
}

ScopedScreenFitDpi::ScopedScreenFitDpi(std::function<int()> source)
    : previous_(std::exchange(Source(), std::move(source))) {}

ScopedScreenFitDpi::~ScopedScreenFitDpi() {
  Source() = std::move(previous_);
}

}  // namespace velmox::ui
