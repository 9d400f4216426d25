// Embedded skin faces.
#include "ui/skin_fonts.h"

#include "kit/qt/fonts.h"
#include "platform/log.h"

namespace velmox::ui {

std::vector<std::string> RegisterSkinFonts() {
  std::vector<std::string> failed;
  for (const SkinFont& font : kSkinFonts) {
    if (!kit::qt::RegisterEmbeddedFont(font.resource, "BIN")) {
      platform::LogPrint("embedded font %s could not be registered\n", font.resource);
      failed.emplace_back(font.resource);
    }
  }
  kit::qt::InstallFaceFallbacks();
  return failed;
}

}  // namespace velmox::ui
