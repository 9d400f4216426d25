// A plain error box drawn by Qt itself, for errors that leave no skin to
// draw the program's own message box with. Toolkit-free header.
#pragma once

#include <string_view>

namespace velmox::kit::qt {

// Shows `text` under `title` with an error icon and waits for OK. Needs the
// Qt application; UI thread.
void ShowErrorBox(std::string_view title, std::string_view text);

}  // namespace velmox::kit::qt
