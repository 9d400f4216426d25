// Start-up's last steps, once the main window's first paint has been drawn
// and shown. One place, so the window benchmark starts as the program does.
#pragma once

namespace velmox::ui {

// Posts to the UI thread's loop, to run after the paint has returned:
// registers the Chinese face, so the first paint never waits for it and
// Chinese names show in any language. UI thread, with the Qt backend
// running.
void AfterMainWindowFirstPaint();

}  // namespace velmox::ui
