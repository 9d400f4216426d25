// The faces the skin draws with, built into the program: Inter (Latin) and
// WenQuanYi Micro Hei (Chinese), registered with this process only. Needs
// the backend's application; UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmox::ui {

struct SkinFont {
  const char* resource;  // type "BIN"
  const char* face;
  bool cjk = false;  // the Chinese face: 5 MB, needed by the Chinese texts
};
inline constexpr SkinFont kSkinFonts[] = {
    {"IDR_FONT_UI", "Inter"},
    {"IDR_FONT_UI_BOLD", "Inter"},
    {"IDR_FONT_CJK", "WenQuanYi Micro Hei", true},
};

// Registers the embedded faces (the Chinese one too unless `with_cjk` is
// false; EnsureCjkSkinFont adds it later); returns the resources that could
// not be registered (missing or not a font), each also logged. The faces
// are read in place from the program image, never copied.
std::vector<std::string> RegisterSkinFonts(bool with_cjk = true);

// Registers the Chinese face unless it already is; true when it is
// registered. Does nothing before RegisterSkinFonts. The program's start-up calls it before the
// window when the start language is not English, on a switch to such a language, and otherwise
// right after the main window's first paint.
bool EnsureCjkSkinFont();

// Whether the language `name` ("en", "cn", ...) draws with the Chinese face.
bool LanguageNeedsCjkFont(std::string_view name);

}  // namespace velmox::ui
