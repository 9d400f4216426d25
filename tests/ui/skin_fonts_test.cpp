// The embedded faces: the program's own copies of Inter always draw the
// interface, exactly as the whole face would; the values' face has digits of
// one width; a Chinese face the system has is left to the system's copy.
#include "ui/skin_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cctype>
#include <random>
#include <set>

#include "kit/paint_manager.h"
#include "kit/qt/fonts.h"
#include "qt_test_support.h"

namespace velmox::ui {
namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

QImage Drawn(const QFont& font, const QString& text) {
  QImage image(900, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  return image;
}

// Inter as Debian ships it, the source of the program's copies: registered
// here so the comparison does not depend on the system's font list.
void EnsureWholeInter() {
  static const bool registered = [] {
    for (const char* file : {VELMOX_FONT_UI_SOURCE, VELMOX_FONT_UI_BOLD_SOURCE}) {
      if (QFontDatabase::addApplicationFont(file) < 0) return false;
    }
    return true;
  }();
  ASSERT_TRUE(registered) << "the build's source faces are readable";
}

TEST(SkinFonts, TabularFaceIsRegisteredWithTheOthers) {
  kit::qt::testing::EnsureBackend();
  EXPECT_FALSE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EXPECT_TRUE(kit::qt::IsFontInstalled(kTabularFace));
  EXPECT_TRUE(kit::qt::IsFontInstalled(kInterfaceFace));

  // A paint manager's font of that face, as a layout's font table gives it.
  kit::CPaintManagerUI pm;
  pm.AddFont(7, std::string(kTabularFace), 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(7).face, kTabularFace);
  pm.AddFont(8, "微软雅黑", 12, false, false, false, false);
  EXPECT_EQ(pm.GetFont(8).face, "Microsoft YaHei") << "the kit's substitution is installed";

  // Every digit of the face has the same advance; Inter's own do not.
  EXPECT_EQ(QFontInfo(QFont(Q(kTabularFace))).family(), Q(kTabularFace))
      << "not drawn with a fallback face";
  EXPECT_EQ(DigitAdvances(Q(kTabularFace)).size(), 1u);
  EXPECT_GT(DigitAdvances(Q(kInterfaceFace)).size(), 1u);
}

// The build machine has Inter and WenQuanYi Micro Hei installed (the build
// makes its faces from there). The interface faces are still the program's
// own; only the Chinese face is left to the system's copy.
TEST(SkinFonts, InterfaceFacesAreTheProgramsOwnAndTheSystemsChineseFaceServes) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(kit::qt::SystemHasFontFace("Inter", 400));
  ASSERT_TRUE(kit::qt::SystemHasFontFace("inter", 700)) << "family without regard to case";
  ASSERT_TRUE(kit::qt::SystemHasFontFace("WenQuanYi Micro Hei", 400));
  EXPECT_FALSE(kit::qt::SystemHasFontFace("Inter", 250)) << "no face of that weight";
  EXPECT_FALSE(kit::qt::SystemHasFontFace(kInterfaceFace, 400));

  EXPECT_TRUE(RegisterSkinFonts(/*with_cjk=*/true).empty());
  EXPECT_TRUE(EnsureCjkSkinFont());
  // Qt hands its registered faces to the font configuration when its font
  // list is next read.
  EXPECT_TRUE(kit::qt::IsFontInstalled(kInterfaceFace));
  EXPECT_TRUE(kit::qt::IsFontInstalled("WenQuanYi Micro Hei"));
  const std::set<std::string> registered = RegisteredFamilies();
  EXPECT_TRUE(registered.count(std::string(kInterfaceFace)));
  EXPECT_TRUE(registered.count(std::string(kTabularFace)));
  EXPECT_FALSE(registered.count("WenQuanYi Micro Hei")) << "the system's copy serves";

  // Bold text is drawn with the embedded bold face, not made bold by Qt.
  QFont bold(Q(kInterfaceFace));
  bold.setPixelSize(13);
  bold.setBold(true);
  const QRawFont raw = QRawFont::fromFont(bold);
  EXPECT_EQ(raw.familyName(), Q(kInterfaceFace));
  EXPECT_EQ(raw.weight(), QFont::Bold);
  EXPECT_EQ(raw.styleName(), "Bold");
}

// The copies keep only what the program's texts draw with; what they keep
// they draw exactly as the whole face does, kerning and contextual forms
// (arrows, capital-height brackets) included. The one departure, letters
// drawn as typed, has its own test below.
TEST(SkinFonts, TheProgramsCopiesDrawTheirTextExactlyAsTheWholeFace) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EnsureWholeInter();
  const char* const texts[] = {
      "Crossover  HPF 20 Hz  LPF 20.0 kHz  Slope 24 dB/oct",
      "AVA To Wa Ty LT (HZ) -> fi fl ff",
      "Gain −12.5 dB · Q 4.32 · 90° · 4 Ω · 3 μs",
      "“Scene” – — … → Ø café",
      "Веста Приора",
  };
  for (const int pixels : {10, 11, 13, 15}) {
    for (const bool is_bold : {false, true}) {
      QFont whole("Inter"), copy(Q(kInterfaceFace));
      for (QFont* font : {&whole, &copy}) {
        font->setPixelSize(pixels);
        font->setBold(is_bold);
      }
      ASSERT_EQ(QRawFont::fromFont(whole).familyName(), "Inter");
      for (const char* text : texts) {
        EXPECT_EQ(Drawn(copy, QString::fromUtf8(text)), Drawn(whole, QString::fromUtf8(text)))
            << pixels << " px" << (is_bold ? " bold: " : ": ") << text;
      }
    }
  }
}

// The glyphs `face` draws `text` with, as the program's text shaping picks
// them.
QList<quint32> ShapedGlyphs(const QFont& face, const QString& text) {
  QTextLayout layout(text, face);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QList<quint32> glyphs;
  for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
  return glyphs;
}

// Text is drawn as typed: a code or a size ("error code 0x1", "2x3") keeps
// its letter x between digits, where Inter's contextual forms would draw a
// multiplication sign. Every letter beside digits, in each face and weight.
TEST(SkinFonts, LettersBetweenDigitsAreDrawnAsTyped) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EnsureWholeInter();
  // Inter itself substitutes there (else this test would prove nothing).
  QFont whole("Inter");
  whole.setPixelSize(13);
  ASSERT_NE(ShapedGlyphs(whole, "0x1").at(1), ShapedGlyphs(whole, "x").at(0));

  std::mt19937 random(75);
  std::uniform_int_distribution<int> digit(0, 9);
  for (const std::string_view family : {kInterfaceFace, kTabularFace}) {
    for (const bool is_bold : {false, true}) {
      QFont face(Q(family));
      face.setPixelSize(13);
      face.setBold(is_bold);
      for (char letter = 'A'; letter <= 'z'; ++letter) {
        if (!std::isalpha(static_cast<unsigned char>(letter))) continue;
        const QList<quint32> alone = ShapedGlyphs(face, QString(QChar(letter)));
        ASSERT_EQ(alone.size(), 1);
        // The letter between digits, after a space, and in a longer code.
        for (int round = 0; round < 4; ++round) {
          const QString text = QString::number(digit(random)) + QChar(letter) +
                               QString::number(digit(random)) + QString::number(digit(random));
          const QList<quint32> glyphs = ShapedGlyphs(face, "code " + text);
          ASSERT_EQ(glyphs.size(), 9) << text.toStdString();
          EXPECT_EQ(glyphs.at(6), alone.at(0))
              << family << (is_bold ? " bold" : "") << ": " << text.toStdString();
        }
      }
    }
  }
}

// Every character the program's own texts use that Inter has, the copies
// have: the language files, the main layout, and the model choice's titles
// in several languages.
TEST(SkinFonts, TheProgramsCopiesHaveEveryCharacterItsTextsUse) {
  kit::qt::testing::EnsureBackend();
  ASSERT_TRUE(RegisterSkinFonts(/*with_cjk=*/false).empty());
  EnsureWholeInter();
  std::set<char32_t> used;
  for (const char* file : {"skin/lan/lan_en.xml", "skin/lan/lan_cn.xml", "skin/xml/main.xml",
                           "dialogs/model_select_wnd.cpp"}) {
    QFile in(QString(VELMOX_SOURCE_DIR "/") + file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file;
    for (const char32_t c : QString::fromUtf8(in.readAll()).toUcs4()) used.insert(c);
  }
  ASSERT_TRUE(used.count(U'\u2026') && used.count(U'\u0412')) << "ellipsis and Cyrillic in use";
  const QRawFont whole = QRawFont::fromFont(QFont("Inter"));
  for (const std::string_view family : {kInterfaceFace, kTabularFace}) {
    const QRawFont copy = QRawFont::fromFont(QFont(Q(family)));
    ASSERT_EQ(copy.familyName(), Q(family));
    for (const char32_t c : used) {
      if (whole.supportsCharacter(c)) {
        EXPECT_TRUE(copy.supportsCharacter(c)) << family << " lacks U+" << std::hex << int(c);
      }
    }
  }
}

}  // namespace
}  // namespace velmox::ui
