// The faces the skin draws with, built into the program: Inter (Latin),
// Inter Tabular (Inter with fixed-width digits, for values) and WenQuanYi
// Micro Hei (Chinese), registered with this process only. Needs the
// backend's application; UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmox::ui {

struct SkinFont {
  const char* resource;  // type "BIN"
  const char* face;
  bool cjk = false;  // the Chinese face: 5 MB, needed by the Chinese texts
  // Registered the first time a skin font names the face, not at start-up.
  bool on_demand = false;
  int weight = 400;  // OpenType scale: 400 regular, 600 semibold
};
inline constexpr SkinFont kSkinFonts[] = {
    {"IDR_FONT_UI", "Inter"},
    {"IDR_FONT_UI_BOLD", "Inter", false, false, 600},
    {"IDR_FONT_CJK", "WenQuanYi Micro Hei", true},
    {"IDR_FONT_UI_TABULAR", "Inter Tabular", false, true},
};

// The face of the values: digits of equal width, so columns line up.
inline constexpr std::string_view kTabularFace = "Inter Tabular";

// Registers the embedded faces (the Chinese one too unless `with_cjk` is
// false; EnsureCjkSkinFont adds it later); returns the resources that could
// not be registered (missing or not a font), each also logged. The faces
// are read in place from the program image, never copied. A face the system
// already has (same family and weight) is left to the system's copy: Qt
// draws with that one anyway, so registering ours would only read it in. An
// on-demand face is left for the first font that names it: this installs the
// kit's face substitution that registers it then.
std::vector<std::string> RegisterSkinFonts(bool with_cjk = true);

// Registers the Chinese face unless it already is; true when it is
// registered. Does nothing before RegisterSkinFonts. The program's start-up calls it before the
// window when the start language is not English, on a switch to such a language, and otherwise
// right after the main window's first paint.
bool EnsureCjkSkinFont();

// The kit's face substitution once the skin fonts are set up: the backend's
// substitution, and an on-demand face registered when it is first named.
std::string SkinFontFace(std::string_view face);

// Whether the language `name` ("en", "cn", ...) draws with the Chinese face.
bool LanguageNeedsCjkFont(std::string_view name);

}  // namespace velmox::ui
