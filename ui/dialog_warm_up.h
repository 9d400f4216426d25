// What the program readies in the background for the dialogs still to open,
// once the main window's first frame is out: their layouts parsed
// (kit::LayoutWarmUp), memory made resident for their windows
// (platform::WarmHeap) and, under an X server, native windows made ahead
// (kit::qt::MakeSpareWindowsAhead). One place, so the window benchmark
// readies what the program does.
#pragma once

#include "kit/layout_warm_up.h"
#include "platform/warm_heap.h"

namespace velmox::ui {

class DialogWarmUp {
 public:
  // UI thread, once the main window has shown its first frame. A second
  // Start while the layouts are still being parsed starts nothing again.
  void Start();
  // Ends the layouts' parse (the next window pass may set another skin up).
  void Stop() { layouts_.Stop(); }
  // True once the layouts are parsed and the memory is resident (the spare
  // windows say for themselves: kit::qt::SpareWindowsReady).
  bool finished() const {
    return layouts_.finished() && (!memory_.started() || memory_.finished());
  }
  // Waits for the layouts and the memory.
  void Wait() {
    layouts_.Wait();
    memory_.Wait();
  }

 private:
  kit::LayoutWarmUp layouts_;
  platform::WarmHeap memory_;
};

}  // namespace velmox::ui
