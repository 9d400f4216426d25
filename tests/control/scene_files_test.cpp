// Dialog filters by language, autosave file names and slots, and the A2B
// fallback output types by output count.
#include "control/scene_files.h"

#include <gtest/gtest.h>

namespace velmox::control {
namespace {

TEST(SceneFiles, dialog_filters_follow_the_language) {
  struct Case {
    int language;
    const char* scene;
    const char* whole;
    const char* all;
  };
  const Case cases[] = {
      {0, "Scene Profile(*.spf)", "Whole Profile(*.wpf)", "All Files(*.*)"},
      {1, "场景配置文件(*.spf)", "整机配置文件(*.wpf)", "所有文件(*.*)"},
      {2, "Профиль сцены(*.spf)", "Полный профиль(*.wpf)", "Все файлы(*.*)"},
      {3, "Szenenprofil(*.spf)", "Gesamtprofil(*.wpf)", "Alle Dateien(*.*)"},
      {4, "Perfil de escena(*.spf)", "Perfil completo(*.wpf)", "Todos los archivos(*.*)"},
      {7, "Scene Profile(*.spf)", "Whole Profile(*.wpf)", "All Files(*.*)"},
  };
  // Language 7 has no texts of its own and falls back to the English ones. Entry 0 is the specific
  // file type and entry 1 the catch-all, so the size is asserted before either is indexed.
  for (const auto& c : cases) {
    const auto scene = SceneFileFilter(c.language);
    const auto whole = WholeFileFilter(c.language);
    ASSERT_EQ(scene.size(), 2u);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(scene[0].description, c.scene) << c.language;
    EXPECT_EQ(scene[0].pattern, "*.spf");
    EXPECT_EQ(whole[0].description, c.whole) << c.language;
    EXPECT_EQ(whole[0].pattern, "*.wpf");
    EXPECT_EQ(scene[1].description, c.all) << c.language;
    EXPECT_EQ(scene[1].pattern, "*.*");
  }
}

// Only the label form strips colons, turning "12:34" into 1234. Slots run from 0 to 9, so 10 wraps
// to 0 and overwrites the oldest position.
TEST(SceneFiles, autosave_names_and_slots) {
  EXPECT_EQ(AutoSaveFilePath(kAutoSaveFolder, "0905"), "./autoSave/0905.spf");
  EXPECT_EQ(AutoSavePathForLabel(kAutoSaveFolder, "12:34"), "./autoSave/1234.spf");
  EXPECT_EQ(AutoSavePathForLabel("/tmp/a:b/", "09:05"), "/tmp/ab/0905.spf")
      << "every ':' of the whole path goes";
  EXPECT_EQ(AutoSaveSlotToUse(0), 0);
  EXPECT_EQ(AutoSaveSlotToUse(9), 9);
  EXPECT_EQ(AutoSaveSlotToUse(10), 0) << "the eleventh save reuses slot 0";
}

TEST(SceneFiles, fallback_output_types_by_output_count) {
  EXPECT_EQ(FallbackOutputTypes(8), (std::vector<int>{6, 12, 15, 18, 19, 20, 22, 23}));
  EXPECT_EQ(FallbackOutputTypes(6), (std::vector<int>{6, 12, 15, 18, 22, 23}));
  EXPECT_EQ(FallbackOutputTypes(12).front(), 1);
  // The list must have one type per output, or code indexing it by channel would run past the end.
  for (int outputs : {6, 8, 10, 12, 16, 32}) {
    EXPECT_EQ(static_cast<int>(FallbackOutputTypes(outputs).size()), outputs);
  }
  EXPECT_EQ(FallbackOutputTypes(32)[31], 24);
  // Even without a table the length follows the output count: 4 outputs give four zeros, not an
  // empty list.
  EXPECT_EQ(FallbackOutputTypes(4), (std::vector<int>{0, 0, 0, 0})) << "no table: type 0";
}

}  // namespace
}  // namespace velmox::control
