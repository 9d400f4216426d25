// What the value edits of every walked window stand for on the unit (the
// window walk's WalkTargets): for each edit, the value of the emulated
// amplifier's store it is sent to, and how the edit shows that value. A
// slider stands for the edit it moves. The walk checks in every window that
// a value the unit takes is one typed or stepped for that edit, and that
// the edits show what the unit holds.
#pragma once

#include <memory>
#include <string_view>

#include "tests/dialogs/page_walker.h"
#include "ui/main_wnd.h"

namespace velmox::dialogs::testing {

// The targets of the window of class `window_class` whose control `ready`
// shows once it is built (the compressor and the custom EQ share a class),
// opened over `main` on input source `source`.
std::unique_ptr<WalkTargets> WindowTargetsFor(std::string_view window_class, std::string_view ready,
                                              ui::CMainWnd& main, int source);

}  // namespace velmox::dialogs::testing
