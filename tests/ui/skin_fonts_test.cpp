// The embedded faces: the values' face has digits of one width; faces the
// system has are left to the system's copies.
#include "ui/skin_fonts.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <set>

#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "qt_test_support.h"

namespace velmox::ui {
namespace {

// The families this process registered itself (its application fonts).
std::set<std::string> RegisteredFamilies() {
  std::set<std::string> families;
  FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
      families.insert(reinterpret_cast<const char*>(family));
    }
  }
  return families;
}

std::set<double> DigitAdvances(const QString& family) {
  QFont font(family);
  font.setPixelSize(64);
  const QFontMetricsF metrics(font);
  std::set<double> advances;
  for (char c = '0'; c <= '9'; ++c) advances.insert(metrics.horizontalAdvance(QChar(c)));
  return advances;
}

TEST(SkinFonts, TabularFaceIsRegisteredWithTheOthers) {
  kit::qt::testing::EnsureBackend();
  EXPECT_FALSE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EXPECT_TRUE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_TRUE(kit::qt::IsFontInstalled("Inter"));

  // A paint manager's font of that face, as a layout's font table gives it.
  kit::CPaintManagerUI pm;
  pm.AddFont(7, std::string(kTabularFace), 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(7).face, kTabularFace);
  pm.AddFont(8, "微软雅黑", 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(8).face, "Microsoft YaHei") << "the kit's substitution is installed";

  // Every digit of the face has the same advance; Inter's own do not.
  const QString tabular = QString::fromUtf8(kTabularFace.data(), kTabularFace.size());
  EXPECT_EQ(QFontInfo(QFont(tabular)).family(), tabular) << "not drawn with a fallback face";
  EXPECT_EQ(DigitAdvances(tabular).size(), 1u);
  EXPECT_GT(DigitAdvances("Inter").size(), 1u);
}

// The build machine has Inter and WenQuanYi Micro Hei installed (the build
// embeds them from there): the system's copies serve, and only the face the
// system lacks (the tabular one) is registered.
TEST(SkinFonts, FacesTheSystemHasAreNotRegisteredAgain) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(kit::qt::SystemHasFontFace("Inter", 400));
  ASSERT_TRUE(kit::qt::SystemHasFontFace("inter", 600)) << "family without regard to case";
  ASSERT_TRUE(kit::qt::SystemHasFontFace("WenQuanYi Micro Hei", 400));
  EXPECT_FALSE(kit::qt::SystemHasFontFace("Inter", 250)) << "no face of that weight";
  EXPECT_FALSE(kit::qt::SystemHasFontFace(kTabularFace, 400));

  EXPECT_TRUE(RegisterSkinFonts(/*with_cjk=*/true).empty());
  kit::CPaintManagerUI pm;
  pm.AddFont(3, std::string(kTabularFace), 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(3).face, kTabularFace);
  EXPECT_TRUE(EnsureCjkSkinFont());
  // Qt hands its registered faces to the font configuration when its font
  // list is next read.
  EXPECT_TRUE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_TRUE(kit::qt::IsFontInstalled("WenQuanYi Micro Hei"));
  const std::set<std::string> registered = RegisteredFamilies();
  EXPECT_FALSE(registered.count("Inter")) << "the system's Inter serves";
  EXPECT_FALSE(registered.count("WenQuanYi Micro Hei")) << "the system's copy serves";
  EXPECT_TRUE(registered.count(std::string(kTabularFace)));
  EXPECT_FALSE(kit::qt::SystemHasFontFace(kTabularFace, 400)) << "registered, not the system's";
  EXPECT_EQ(QFontInfo(QFont("Inter")).family(), "Inter");
}

}  // namespace
}  // namespace velmox::ui
