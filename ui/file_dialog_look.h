// The file dialogs in the skin's colours (skin/README.md): the toolkit draws
// them, so they are told the program's palette once at start-up.
#pragma once

#include "kit/file_dialog.h"

namespace velmox::ui {

inline constexpr kit::FileDialogColours kFileDialogColours{
    .window = 0xFF16191D,
    .field = 0xFF101316,
    .alternate = 0xFF1F2328,
    .text = 0xFFE6E9ED,
    .caption_text = 0xFF8E979F,
    .disabled_text = 0xFF59616A,
    .button = 0xFF2A3036,
    .border = 0xFF3A4149,
    .accent = 0xFF38B2A3,
    .text_on_accent = 0xFF0C1716,
    .hover = 0xFF262B31,
};

// Every later file dialog takes the skin's colours. UI thread.
inline void UseSkinColoursForFileDialogs() {
  kit::SetFileDialogColours(kFileDialogColours);
}

}  // namespace velmox::ui
