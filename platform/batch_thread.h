// Background work that must not get in the UI thread's way.
#pragma once

namespace velmox::platform {

// Makes the calling thread a batch thread: it never preempts the UI thread
// when either wakes, yet keeps its fair share of a busy processor. Not a
// lower nice value: a window that waits for such a thread's work (a layout
// being parsed ahead) waited most of a second at nice 19 on a loaded
// machine, where working at the UI thread's own weight takes no longer than
// the window doing the work itself. Failing to switch only costs the
// modesty.
void MakeThisABatchThread();

}  // namespace velmox::platform
