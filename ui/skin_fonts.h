// The faces the skin draws with, built into the program: "Velmox Inter" (the
// program's copy of Inter, for Latin, Greek and Cyrillic text), "Velmox Inter
// Tabular" (the same with fixed-width digits, for values) and WenQuanYi Micro
// Hei (Chinese), registered with this process only. Needs the backend's
// application; UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmox::ui {

struct SkinFont {
  const char* resource;  // type "BIN"
  const char* face;
  bool cjk = false;  // the Chinese face: 5 MB, needed by the Chinese texts
  int weight = 400;  // OpenType scale: 400 regular, 700 bold
};
inline constexpr SkinFont kSkinFonts[] = {
    {"IDR_FONT_UI", "Velmox Inter"},
    {"IDR_FONT_UI_BOLD", "Velmox Inter", false, 700},
    {"IDR_FONT_CJK", "WenQuanYi Micro Hei", true},
    {"IDR_FONT_UI_TABULAR", "Velmox Inter Tabular"},
};

// The interface face. Its own family name: the system's Inter (another
// version, perhaps, or without the bold weight) never stands in for it.
inline constexpr std::string_view kInterfaceFace = "Velmox Inter";
// The face of the values: digits of equal width, so columns line up.
inline constexpr std::string_view kTabularFace = "Velmox Inter Tabular";

// Registers the embedded faces (the Chinese one too unless `with_cjk` is
// false; EnsureCjkSkinFont adds it later) and installs the kit's face
// substitution; returns the resources that could not be registered (missing
// or not a font), each also logged. The faces are read in place from the
// program image, never copied. A Chinese face the system already has (same
// family and weight) is left to the system's copy: Qt draws with that one
// anyway, so registering ours would only read it in. Call it
// before the first text is drawn: each face registered later makes Qt drop
// every font it has loaded and read the font list again.
std::vector<std::string> RegisterSkinFonts(bool with_cjk = true);
// RegisterSkinFonts in two steps, for a start-up that registers the faces on
// a worker while the UI thread builds the first window: the registration
// (any thread, once the application exists; Qt's font database is
// thread-safe), then the substitutions (UI thread, after the registration
// has ended, before the first text). Each returns the faces that failed.
std::vector<std::string> RegisterSkinFaces(bool with_cjk);
std::vector<std::string> InstallSkinFontSubstitutions();

// Registers the Chinese face unless it already is; true when it is
// registered. Before RegisterSkinFonts it only asks for the face, which
// RegisterSkinFonts then adds whatever `with_cjk` says. The program calls it
// when it reads a start language that is not English (the main window's
// build, before its first text), on a switch to such a language, and
// otherwise right after the main window's first paint.
bool EnsureCjkSkinFont();

// Whether the language `name` ("en", "cn", ...) draws with the Chinese face.
bool LanguageNeedsCjkFont(std::string_view name);

}  // namespace velmox::ui
