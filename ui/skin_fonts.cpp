// Embedded skin faces.
#include "ui/skin_fonts.h"

#include <atomic>
#include <iterator>

#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "kit/text_util.h"
#include "platform/log.h"

namespace velmox::ui {
namespace {

bool g_fonts_set_up = false;    // RegisterSkinFonts ran (a GUI application exists)
bool g_cjk_registered = false;  // UI thread only
// Which on-demand faces have been asked for (registered or failed), by
// index into kSkinFonts: the first request registers the face.
std::atomic<bool> g_demanded[std::size(kSkinFonts)] = {};

bool Register(const SkinFont& font, std::vector<std::string>& failed) {
  if (kit::qt::SystemHasFontFace(font.face, font.weight)) return true;
  if (kit::qt::RegisterEmbeddedFont(font.resource, "BIN")) return true;
  platform::LogPrint("embedded font %s could not be registered\n", font.resource);
  failed.emplace_back(font.resource);
  return false;
}

}  // namespace

std::vector<std::string> RegisterSkinFonts(bool with_cjk) {
  g_fonts_set_up = true;
  std::vector<std::string> failed;
  for (const SkinFont& font : kSkinFonts) {
    if (font.on_demand) continue;
    if (font.cjk) {
      if (with_cjk && !g_cjk_registered) g_cjk_registered = Register(font, failed);
    } else {
      Register(font, failed);
    }
  }
  kit::qt::InstallFaceFallbacks();
  kit::CPaintManagerUI::SetFontFaceSubstitution(&SkinFontFace);
  return failed;
}

std::string SkinFontFace(std::string_view face) {
  std::string out = kit::qt::SubstituteFontFace(face);
  for (std::size_t i = 0; i < std::size(kSkinFonts); ++i) {
    const SkinFont& font = kSkinFonts[i];
    if (!font.on_demand || g_demanded[i].load(std::memory_order_acquire) ||
        !kit::EqualsIgnoreCase(out, font.face) || g_demanded[i].exchange(true)) {
      continue;
    }
    std::vector<std::string> failed;
    Register(font, failed);
  }
  return out;
}

bool EnsureCjkSkinFont() {
  if (g_cjk_registered) return true;
  // Without the program's faces (no GUI application, as in headless tests)
  // there is nothing to add to.
  if (!g_fonts_set_up) return false;
  std::vector<std::string> failed;
  for (const SkinFont& font : kSkinFonts) {
    if (font.cjk) g_cjk_registered = Register(font, failed);
  }
  return g_cjk_registered;
}

bool LanguageNeedsCjkFont(std::string_view name) {
  return !name.empty() && !kit::EqualsIgnoreCase(name, "en");
}

}  // namespace velmox::ui
