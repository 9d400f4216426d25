// The Qt backend of the kit, as the program starts it: one object on the UI
// thread that owns (or joins) the Qt application, installs the native
// windows, the file dialogs, the event-loop pump and the font face
// substitution, and takes them out again when it goes. Toolkit-free header.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/win_defs.h"

namespace velmox::kit::qt {

class QtBackend {
 public:
  // Creates the Qt application unless one exists (tests make their own),
  // with Qt's own high-DPI scaling off so the kit's DPI alone sizes windows.
  // Without a display ($DISPLAY and $WAYLAND_DISPLAY unset) and no
  // QT_QPA_PLATFORM given, the offscreen platform is used. UI thread; one at
  // a time.
  QtBackend(int& argc, char** argv);
  ~QtBackend();
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The name of Qt's platform plugin ("xcb", "offscreen", ...).
  std::string PlatformName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Leaves QT_XCB_NO_MITSHM as Qt's X platform should read it before the
// application starts (the backend calls it): unset, it stays unset and window
// surfaces go through shared memory; a value the user set is theirs: one that
// says no ("0", "false", "no", "off") lets Qt use shared memory (Qt would read
// any value as yes), any other turns it off.
void ChooseXcbSharedMemory();

// Renders the window's client area (with its line edit, if shown) into a
// PNG file, written to a temporary name and renamed. False, with `error`
// filled, for a window without a Qt native window or a failed write.
bool SaveWindowScreenshot(HWND hwnd, const std::filesystem::path& png,
                          std::string* error = nullptr);

}  // namespace velmox::kit::qt
