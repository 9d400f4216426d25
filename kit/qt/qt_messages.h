// What Qt itself writes to the terminal. A platform plugin that lacks a
// window operation says so on every call ("This plugin does not support
// raise()" each time a window comes to the front, "... grabbing the
// keyboard" each time a menu opens on the offscreen platform): notes the
// user can do nothing about, which would bury the messages that matter.
// Toolkit-free header.
#pragma once

#include <string_view>

namespace velmox::kit::qt {

// True for a platform plugin's note that it lacks a window operation.
bool IsPlatformLimitationNote(std::string_view message);

// Installs Qt's message handler: platform-limitation notes are dropped,
// everything else goes on to the handler that was installed before. Undone
// by the destructor. UI thread; one at a time.
class ScopedQtMessageFilter {
 public:
  ScopedQtMessageFilter();
  ~ScopedQtMessageFilter();
  ScopedQtMessageFilter(const ScopedQtMessageFilter&) = delete;
  ScopedQtMessageFilter& operator=(const ScopedQtMessageFilter&) = delete;
};

}  // namespace velmox::kit::qt
