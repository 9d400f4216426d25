// Embedded skin faces.
#include "ui/skin_fonts.h"

#include <atomic>

#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "kit/text_util.h"
#include "platform/log.h"

namespace velmox::ui {
namespace {

// RegisterSkinFonts or InstallSkinFontSubstitutions ran (a GUI application
// exists); set on the UI thread.
std::atomic<bool> g_fonts_set_up{false};
std::atomic<bool> g_cjk_registered{false};
// EnsureCjkSkinFont was called before the faces were set up (a Chinese start
// language read before the first text): the set-up adds the face.
std::atomic<bool> g_cjk_wanted{false};

bool Register(const SkinFont& font, std::vector<std::string>& failed) {
  // Only the Chinese face can be the system's too: the interface faces have
  // family names of their own.
  if (font.cjk && kit::qt::SystemHasFontFace(font.face, font.weight)) return true;
  if (kit::qt::RegisterEmbeddedFont(font.resource, "BIN")) return true;
  platform::LogPrint("embedded font %s could not be registered\n", font.resource);
  failed.emplace_back(font.resource);
  return false;
}

// Registers the Chinese face and records whether that worked.
bool RegisterCjk(std::vector<std::string>& failed) {
  for (const SkinFont& font : kSkinFonts) {
    if (font.cjk) g_cjk_registered = Register(font, failed);
  }
  return g_cjk_registered;
}

}  // namespace

std::vector<std::string> RegisterSkinFaces(bool with_cjk) {
  std::vector<std::string> failed;
  for (const SkinFont& font : kSkinFonts) {
    if (!font.cjk) Register(font, failed);
  }
  if ((with_cjk || g_cjk_wanted) && !g_cjk_registered) RegisterCjk(failed);
  return failed;
}

std::vector<std::string> InstallSkinFontSubstitutions() {
  std::vector<std::string> failed;
  if (g_cjk_wanted && !g_cjk_registered) RegisterCjk(failed);
  kit::qt::InstallFaceFallbacks();
  kit::CPaintManagerUI::SetFontFaceSubstitution(&kit::qt::SubstituteFontFace);
  g_fonts_set_up = true;
  return failed;
}

std::vector<std::string> RegisterSkinFonts(bool with_cjk) {
  std::vector<std::string> failed = RegisterSkinFaces(with_cjk);
  for (auto& more : InstallSkinFontSubstitutions()) failed.push_back(std::move(more));
  return failed;
}

bool EnsureCjkSkinFont() {
  if (g_cjk_registered) return true;
  // Without the program's faces (no GUI application, as in headless tests)
  // there is nothing to add to yet; RegisterSkinFonts adds it when it comes.
  if (!g_fonts_set_up) {
    g_cjk_wanted = true;
    return false;
  }
  std::vector<std::string> failed;
  return RegisterCjk(failed);
}

bool LanguageNeedsCjkFont(std::string_view name) {
  return !name.empty() && !kit::EqualsIgnoreCase(name, "en");
}

}  // namespace velmox::ui
