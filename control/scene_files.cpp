// Scene dialog filters, autosave names and the A2B fallback output types.
#include "control/scene_files.h"

#include <algorithm>

namespace velmox::control {

namespace {

// Plain pointers suffice because TextsFor fills them with string literals, which live as long as
// the program.
struct FilterTexts {
  const char* scene;
  const char* whole;
  const char* all;
};

FilterTexts TextsFor(int language) {
  switch (language) {
    case 1:
      return {"场景配置文件(*.spf)", "整机配置文件(*.wpf)", "所有文件(*.*)"};
    case 2:
      return {"Профиль сцены(*.spf)", "Полный профиль(*.wpf)", "Все файлы(*.*)"};
    case 3:
      return {"Szenenprofil(*.spf)", "Gesamtprofil(*.wpf)", "Alle Dateien(*.*)"};
    case 4:
      return {"Perfil de escena(*.spf)", "Perfil completo(*.wpf)", "Todos los archivos(*.*)"};
    default:
      return {"Scene Profile(*.spf)", "Whole Profile(*.wpf)", "All Files(*.*)"};
  }
}

}  // namespace

std::vector<FileFilter> SceneFileFilter(int language) {
  const FilterTexts t = TextsFor(language);
  return {{t.scene, "*.spf"}, {t.all, "*.*"}};
}

std::vector<FileFilter> WholeFileFilter(int language) {
  const FilterTexts t = TextsFor(language);
  return {{t.whole, "*.wpf"}, {t.all, "*.*"}};
}

std::array<std::uint8_t, 16> SceneNameToSlot(const std::u16string& name) {
  std::array<std::uint8_t, 16> slot{};
  // Only seven characters are copied, low byte first, so a longer name is cut and bytes 14 and 15
  // stay zero. "A" (0x0041) is stored as 41 00.
  for (std::size_t i = 0; i < name.size() && i < 7; ++i) {
    slot[2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
    slot[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  return slot;
}

std::u16string SceneNameFromSlot(const std::array<std::uint8_t, 16>& slot) {
  std::u16string name;
  // A full seven-character name has no zero within the range read, so the loop bound ends it.
  for (std::size_t i = 0; i < 7; ++i) {
    const auto c = static_cast<char16_t>(slot[2 * i] | (slot[2 * i + 1] << 8));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

// No separator is added, so the folder must end with one.
std::filesystem::path AutoSaveFilePath(std::string_view folder, std::string_view stem) {
  return std::filesystem::path(std::string(folder) + std::string(stem) + ".spf");
}

std::filesystem::path AutoSavePathForLabel(std::string_view folder, std::string_view label) {
  std::string path = std::string(folder) + std::string(label) + ".spf";
  // A drive colon in the folder would be removed too, so the folder must be given without one. The
  // empty label "--:--" yields "----.spf".
  path.erase(std::remove(path.begin(), path.end(), ':'), path.end());
  return std::filesystem::path(path);
}

// Entry i is the type of channel i, so each list must have exactly as many entries as its case
// says.
std::vector<int> FallbackOutputTypes(int outputs) {
  switch (outputs) {
    case 6:
      return {6, 12, 15, 18, 22, 23};
    case 8:
      return {6, 12, 15, 18, 19, 20, 22, 23};
    case 10:
      return {6, 12, 15, 18, 19, 20, 14, 17, 22, 23};
    case 12:
      return {1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23};
    case 16:
      return {1, 7, 2, 8, 13, 16, 25, 26, 19, 20, 3, 9, 14, 17, 22, 23};
    case 32:
      return {1, 7, 2,  8,  13, 16, 25, 26, 19, 20, 3,  9,  14, 17, 22, 23,
              4, 5, 10, 11, 6,  12, 15, 18, 27, 27, 28, 28, 21, 21, 24, 24};
    default:
      // A negative count gives an empty list instead of a huge size after the cast.
      return std::vector<int>(static_cast<std::size_t>(std::max(outputs, 0)), 0);
  }
}

}  // namespace velmox::control
