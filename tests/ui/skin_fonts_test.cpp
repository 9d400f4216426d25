// The embedded faces: the values' face has digits of one width, and it is
// registered the first time a skin font names it, not before.
#include "ui/skin_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <set>

#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "qt_test_support.h"

namespace velmox::ui {
namespace {

std::set<double> DigitAdvances(const QString& family) {
  QFont font(family);
  font.setPixelSize(64);
  const QFontMetricsF metrics(font);
  std::set<double> advances;
  for (char c = '0'; c <= '9'; ++c) advances.insert(metrics.horizontalAdvance(QChar(c)));
  return advances;
}

TEST(SkinFonts, TabularFaceIsRegisteredWhenASkinFontFirstNamesIt) {
  kit::qt::testing::EnsureBackend();
  EXPECT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EXPECT_FALSE(kit::qt::IsFontInstalled(kTabularFace)) << "registered before it was asked for";
  EXPECT_TRUE(kit::qt::IsFontInstalled("Inter"));

  // A paint manager's font of that face, as a layout's font table gives it.
  kit::CPaintManagerUI pm;
  pm.AddFont(7, std::string(kTabularFace), 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(7).face, kTabularFace);
  EXPECT_TRUE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_EQ(SkinFontFace("Microsoft YaHei"), "Microsoft YaHei") << "other faces pass unchanged";

  // Every digit of the face has the same advance; Inter's own do not.
  const QString tabular = QString::fromUtf8(kTabularFace.data(), kTabularFace.size());
  EXPECT_EQ(QFontInfo(QFont(tabular)).family(), tabular) << "not drawn with a fallback face";
  EXPECT_EQ(DigitAdvances(tabular).size(), 1u);
  EXPECT_GT(DigitAdvances("Inter").size(), 1u);
}

}  // namespace
}  // namespace velmox::ui
