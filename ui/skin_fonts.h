// The faces the skin draws with, built into the program: Inter (Latin) and
// WenQuanYi Micro Hei (Chinese), registered with this process only. Needs
// the backend's application; UI thread.
#pragma once

#include <string>
#include <vector>

namespace velmox::ui {

struct SkinFont {
  const char* resource;  // type "BIN"
  const char* face;
};
inline constexpr SkinFont kSkinFonts[] = {
    {"IDR_FONT_UI", "Inter"},
    {"IDR_FONT_UI_BOLD", "Inter"},
    {"IDR_FONT_CJK", "WenQuanYi Micro Hei"},
};

// Registers every embedded face; returns the resources that could not be
// registered (missing or not a font), each also logged.
std::vector<std::string> RegisterSkinFonts();

}  // namespace velmox::ui
