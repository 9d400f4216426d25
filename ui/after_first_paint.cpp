// Start-up's last steps after the main window's first paint.
#include "ui/after_first_paint.h"

#include <chrono>

#include "kit/qt/ui_thread_timer.h"
#include "ui/skin_fonts.h"

namespace velmox::ui {

void AfterMainWindowFirstPaint() {
  kit::qt::RepeatOnUiThread(std::chrono::milliseconds(0), [] {
    EnsureCjkSkinFont();
    return false;
  });
}

}  // namespace velmox::ui
