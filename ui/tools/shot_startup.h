// Start-up shared by the screenshot programs: the output folder from the
// command line, then the skin's fonts and the compiled-in skin once the Qt
// backend runs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "model/model_config.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"

namespace velmox::ui::shots {

// The output folder named by the first argument, created if missing; none
// (with the usage printed) when the argument is absent.
inline std::optional<std::filesystem::path> OutputFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return std::nullopt;
  }
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  return out;
}

// Registers the skin's fonts (a font that fails is reported, not fatal) and
// loads the compiled-in model's skin; false, with the reason printed, when
// the skin does not load.
inline bool LoadSkin() {
  for (const auto& failed : RegisterSkinFonts()) {
    std::fprintf(stderr, "font %s not registered\n", failed.c_str());
  }
  std::string error;
  if (!SetupSkinResource(model::CompiledInModel(), &error)) {
    std::fprintf(stderr, "skin: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace velmox::ui::shots
