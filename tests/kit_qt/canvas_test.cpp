// The QPainter canvas: each primitive draws where and how the controls
// expect, and a recorded scene replayed on it gives the same picture as
// drawing it directly.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <array>
#include <cmath>
#include <functional>

#include "kit/qt/qt_canvas.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

using testing::WhiteImage;

constexpr ARGB kRed = 0xFFFF0000;
constexpr ARGB kBlue = 0xFF0000FF;

QImage Draw(const std::function<void(Canvas&)>& scene, int w = 100, int h = 100) {
  QImage image = WhiteImage(w, h);
  QPainter painter(&image);
  {
    QtCanvas canvas(painter);
    scene(canvas);
  }
  painter.end();
  return image;
}

bool IsWhite(const QImage& img, int x, int y) {
  return img.pixel(x, y) == qRgb(255, 255, 255);
}
bool IsAllWhite(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!IsWhite(img, x, y)) return false;
  return true;
}
// Inked columns (any non-white pixel) of a row band.
std::pair<int, int> InkedColumns(const QImage& img, int top, int bottom) {
  int lo = img.width(), hi = -1;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!IsWhite(img, x, y)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return {lo, hi};
}

struct Probe {
  int x, y;
  bool inked;
};

struct PrimitiveCase {
  const char* name;
  std::function<void(Canvas&)> scene;
  std::vector<Probe> probes;
};

TEST(QtCanvas, PrimitivesDrawWhereTheControlsExpect) {
  const std::array<Point, 4> bezier{{{10, 80}, {30, 10}, {70, 10}, {90, 80}}};
  // A pentagram: with the even-odd rule its inner pentagon stays empty.
  const std::array<Point, 5> star{{{50, 5}, {79, 95}, {2, 39}, {98, 39}, {21, 95}}};
  const std::vector<PrimitiveCase> cases = {
      {"fill rect",
       [](Canvas& c) {
         c.FillRect({10, 10, 30, 30}, kRed);
       },
       {{10, 10, true}, {29, 29, true}, {30, 30, false}, {9, 20, false}}},
      {"outline drawn inside",
       [](Canvas& c) {
         c.DrawRect({10, 10, 30, 30}, 2, kRed);
       },
       {{10, 10, true},
        {11, 20, true},
        {12, 20, false},
        {29, 20, true},
        {28, 20, true},
        {27, 20, false},
        {30, 20, false},
        {20, 29, true},
        {20, 30, false}}},
      {"pie clockwise from the x axis",
       [](Canvas& c) {
         c.FillPie({0, 0, 100, 100}, 0, 90, kRed);
       },
       {{75, 75, true}, {75, 25, false}, {25, 75, false}, {25, 25, false}}},
      {"pie from straight down",
       [](Canvas& c) {
         c.FillPie({0, 0, 100, 100}, 90, 90, kRed);
       },
       {{25, 75, true}, {75, 75, false}, {25, 25, false}}},
      {"ellipse",
       [](Canvas& c) {
         c.FillEllipse({0, 0, 100, 100}, kRed);
       },
       {{50, 50, true}, {2, 2, false}, {97, 97, false}}},
      {"even-odd polygon",
       [star](Canvas& c) { c.FillPolygon(star, kRed); },
       {{50, 50, false}, {50, 15, true}, {10, 41, true}}},
      {"four-point bezier",
       [bezier](Canvas& c) {
         c.DrawBeziers(bezier, {kRed, 3.0f});
       },
       {{50, 27, true}, {50, 28, true}, {50, 60, false}, {50, 20, false}}},
      {"clip limits drawing",
       [](Canvas& c) {
         c.PushClip({0, 0, 50, 100});
         c.FillRect({0, 0, 100, 100}, kRed);
         c.PopClip();
         c.FillRect({0, 90, 100, 100}, kBlue);
       },
       {{25, 50, true}, {75, 50, false}, {75, 95, true}}},
  };
  for (const auto& test : cases) {
    const QImage img = Draw(test.scene);
    for (const Probe& p : test.probes) {
      EXPECT_EQ(!IsWhite(img, p.x, p.y), p.inked) << test.name << " at " << p.x << "," << p.y;
    }
  }
}

TEST(QtCanvas, PointCountsThatMakeNoCurveDrawNothing) {
  const std::vector<Point> points{{10, 10}, {30, 60}, {50, 10}, {70, 60},
                                  {90, 10}, {95, 50}, {5, 50}};
  for (std::size_t n = 0; n <= points.size(); ++n) {
    const std::span<const Point> some(points.data(), n);
    const QImage beziers = Draw([&](Canvas& c) { c.DrawBeziers(some, {kRed, 2.0f}); });
    EXPECT_EQ(IsAllWhite(beziers), !(n >= 4 && (n - 1) % 3 == 0)) << n << " Bézier points";
    const QImage spline = Draw([&](Canvas& c) { c.DrawCurve(some, {kRed, 2.0f}, 0.5f); });
    EXPECT_EQ(IsAllWhite(spline), n < 2) << n << " spline points";
  }
}

TEST(QtCanvas, CardinalSplinePassesThroughItsPointsWithThirdTangents) {
  const std::array<Point, 3> pts{{{0, 0}, {30, 0}, {60, 30}}};
  const auto b = CardinalSplineToBeziers(pts, 0.5f);
  ASSERT_EQ(b.size(), 7u);
  // Segment ends are the points themselves.
  EXPECT_EQ(b[0], (std::pair<double, double>{0, 0}));
  EXPECT_EQ(b[3], (std::pair<double, double>{30, 0}));
  EXPECT_EQ(b[6], (std::pair<double, double>{60, 30}));
  // Controls: P1 +- (P2 - P0) * tension / 3, the end points their own neighbours.
  EXPECT_DOUBLE_EQ(b[1].first, 5.0);
  EXPECT_DOUBLE_EQ(b[2].first, 20.0);
  EXPECT_DOUBLE_EQ(b[2].second, -5.0);
  EXPECT_DOUBLE_EQ(b[4].first, 40.0);
  EXPECT_DOUBLE_EQ(b[4].second, 5.0);
  EXPECT_DOUBLE_EQ(b[5].first, 55.0);
  EXPECT_DOUBLE_EQ(b[5].second, 25.0);
}

TEST(QtCanvas, LinesDottedOnlyAtOnePixelAndOpaqueLikeGdi) {
  auto gaps = [](const QImage& img, int y) {
    int count = 0;
    for (int x = 2; x < 58; ++x) count += IsWhite(img, x, y) ? 1 : 0;
    return count;
  };
  const QImage dotted = Draw([](Canvas& c) {
    c.DrawLine({0, 50}, {60, 50}, 1, kRed, LineStyle::kDot);
  });
  EXPECT_GT(gaps(dotted, 50), 20) << "a one-pixel dotted line has gaps";
  EXPECT_LT(gaps(dotted, 50), 36) << "and dots";
  const QImage wide = Draw([](Canvas& c) {
    c.DrawLine({0, 50}, {60, 50}, 2, kRed, LineStyle::kDot);
  });
  EXPECT_EQ(gaps(wide, 50), 0) << "a wider dotted line is drawn solid";
  // Outline and line colours ignore alpha; fills blend.
  const QImage clear = Draw([](Canvas& c) {
    c.DrawLine({0, 50}, {60, 50}, 1, 0x00FF0000, LineStyle::kSolid);
  });
  EXPECT_EQ(clear.pixel(30, 50), qRgb(255, 0, 0));
  const QImage blend = Draw([](Canvas& c) { c.FillRect({0, 0, 10, 10}, 0x80FF0000); });
  const QRgb p = blend.pixel(5, 5);
  EXPECT_EQ(qRed(p), 255);
  EXPECT_GT(qGreen(p), 100);
  EXPECT_LT(qGreen(p), 160);
}

TEST(QtCanvas, DashedPenLeavesGapsAlongTheCurve) {
  const std::array<Point, 2> line{{{0, 50}, {99, 50}}};
  const QImage solid = Draw([&](Canvas& c) {
    c.DrawPolyline(line, {kRed, 2.0f, DashStyle::kSolid});
  });
  const QImage dashed = Draw([&](Canvas& c) {
    c.DrawPolyline(line, {kRed, 2.0f, DashStyle::kDash});
  });
  int solid_gaps = 0, dashed_gaps = 0;
  for (int x = 0; x < 99; ++x) {
    solid_gaps += IsWhite(solid, x, 50);
    dashed_gaps += IsWhite(dashed, x, 50);
  }
  EXPECT_EQ(solid_gaps, 0);
  // Three widths on, one off.
  EXPECT_GT(dashed_gaps, 15);
  EXPECT_LT(dashed_gaps, 35);
}

TEST(QtCanvas, TextFollowsAlignmentAndEllipsisFlags) {
  const FontSpec font{"DejaVu Sans", 14};
  const Rect box{0, 0, 200, 30};
  struct Case {
    unsigned flags;
    int min_left, max_right;  // inked columns must lie within
    bool reaches_right_half, reaches_left_half;
  };
  using namespace TextFlags;
  const Case cases[] = {
      {kLeft | kSingleLine | kVCenter, 0, 99, false, true},
      {kRight | kSingleLine | kVCenter, 100, 199, true, false},
      {kCenter | kSingleLine | kVCenter, 40, 160, true, true},
  };
  for (const Case& c : cases) {
    const QImage img =
        Draw([&](Canvas& cv) { cv.DrawText(box, "Value", font, kBlue, c.flags); }, 200, 30);
    const auto [lo, hi] = InkedColumns(img, 0, 30);
    EXPECT_GE(lo, c.min_left) << c.flags;
    EXPECT_LE(hi, c.max_right) << c.flags;
    EXPECT_EQ(hi >= 100, c.reaches_right_half) << c.flags;
    EXPECT_EQ(lo < 100, c.reaches_left_half) << c.flags;
  }
  // A text too long for its box: clipped at the box without the ellipsis
  // flag, shortened to fit with it; kNoClip lets it run past.
  const std::string long_text = "A rather long channel name that does not fit";
  const Rect narrow{0, 0, 80, 30};
  const QImage clipped =
      Draw([&](Canvas& cv) { cv.DrawText(narrow, long_text, font, kBlue, kSingleLine); }, 200, 30);
  const QImage ellipsis = Draw(
      [&](Canvas& cv) { cv.DrawText(narrow, long_text, font, kBlue, kSingleLine | kEndEllipsis); },
      200, 30);
  const QImage unclipped =
      Draw([&](Canvas& cv) { cv.DrawText(narrow, long_text, font, kBlue, kSingleLine | kNoClip); },
           200, 30);
  EXPECT_LE(InkedColumns(clipped, 0, 30).second, 79);
  EXPECT_LE(InkedColumns(ellipsis, 0, 30).second, 79);
  EXPECT_GT(InkedColumns(unclipped, 0, 30).second, 120);
  EXPECT_NE(clipped, ellipsis) << "the ellipsis version ends differently";
  // Measured like it is drawn.
  QtTextMeasurer measurer;
  const Size size = measurer.MeasureText("Value", font, kSingleLine, 0);
  const QImage left = Draw(
      [&](Canvas& cv) { cv.DrawText(box, "Value", font, kBlue, kLeft | kSingleLine); }, 200, 30);
  EXPECT_NEAR(InkedColumns(left, 0, 30).second + 1, size.cx, 3);
}

// A line of text is shaped once and drawn from that layout; the picture
// must be the one QPainter::drawText gives for the same box and alignment.
TEST(QtCanvas, OneLineTextIsDrawnAsQPainterDrawsIt) {
  using namespace TextFlags;
  struct Case {
    const char* text;
    FontSpec font;
    unsigned flags;
    int qt_align;
  };
  const Case cases[] = {
      {"Value",
       {"DejaVu Sans", 14},
       kLeft | kSingleLine | kVCenter,
       Qt::AlignLeft | Qt::AlignVCenter},
      {"-12.5 dB",
       {"Inter", 13},
       kRight | kSingleLine | kVCenter,
       Qt::AlignRight | Qt::AlignVCenter},
      {"CH2 · Front right",
       {"Inter", 12, true},
       kCenter | kSingleLine | kVCenter,
       Qt::AlignHCenter | Qt::AlignVCenter},
      {"Gain  ", {"Inter", 15}, kRight | kSingleLine | kBottom, Qt::AlignRight | Qt::AlignBottom},
      {"直通 Bypass", {"Inter", 14}, kCenter | kSingleLine, Qt::AlignHCenter | Qt::AlignTop},
      {"Fits",
       {"Inter", 12},
       kLeft | kSingleLine | kVCenter | kEndEllipsis,
       Qt::AlignLeft | Qt::AlignVCenter},
      {"Odd box",
       {"DejaVu Sans", 11, false, true},
       kCenter | kVCenter | kNoPrefix,
       Qt::AlignHCenter | Qt::AlignVCenter},
  };
  const Rect box{7, 3, 150, 30};
  for (const Case& c : cases) {
    const QImage ours =
        Draw([&](Canvas& cv) { cv.DrawText(box, c.text, c.font, kBlue, c.flags); }, 170, 40);
    QImage qt = WhiteImage(170, 40);
    {
      QPainter painter(&qt);
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      painter.setFont(ToQFont(c.font));
      painter.setPen(QColor::fromRgb(kBlue));
      painter.drawText(QRect(box.left, box.top, box.Width(), box.Height()), c.qt_align,
                       QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(IsAllWhite(ours)) << c.text;
    EXPECT_EQ(ours, qt) << c.text;
  }
  // The same text again in one paint, elsewhere, in another colour and
  // alignment, and in another size: each as drawText draws it.
  const FontSpec value{"Inter", 12};
  const FontSpec bigger{"Inter", 16};
  const QImage ours = Draw(
      [&](Canvas& cv) {
        cv.DrawText({0, 0, 80, 20}, "0.0 dB", value, kBlue, kLeft | kSingleLine | kVCenter);
        cv.DrawText({0, 20, 80, 40}, "0.0 dB", value, kRed, kRight | kSingleLine | kVCenter);
        cv.DrawText({0, 40, 80, 60}, "0.0 dB", bigger, kBlue, kCenter | kSingleLine | kVCenter);
      },
      80, 60);
  QImage qt = WhiteImage(80, 60);
  {
    QPainter painter(&qt);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(ToQFont(value));
    painter.setPen(QColor::fromRgb(kBlue));
    painter.drawText(QRect(0, 0, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, "0.0 dB");
    painter.setPen(QColor::fromRgb(kRed));
    painter.drawText(QRect(0, 20, 80, 20), Qt::AlignRight | Qt::AlignVCenter, "0.0 dB");
    painter.setFont(ToQFont(bigger));
    painter.setPen(QColor::fromRgb(kBlue));
    painter.drawText(QRect(0, 40, 80, 20), Qt::AlignHCenter | Qt::AlignVCenter, "0.0 dB");
  }
  EXPECT_EQ(ours, qt);
}

// Wrapped Chinese never strands a word or two on its last line ("吗？" or
// "丢失。" under a full line): the line before hands the last line its last
// characters, so it holds at least four (a short line before shares evenly).
// Texts that wrap well are drawn as QPainter wraps them, and the measured
// height is that of the lines drawn.
TEST(QtCanvas, WrappedChineseLeavesNoShortLastLine) {
  using namespace TextFlags;
  const FontSpec font{"WenQuanYi Micro Hei", 20};
  struct Case {
    const char* what;
    const char* text;
    int width;
    const char* drawn_as;  // the same text with the line breaks it is drawn with
  };
  // WenQuanYi's ideographs and full-width marks are 20 px wide at 20 px.
  const Case cases[] = {
      {"one character and its mark left over", "现在升级功放的固件吗？", 205,
       "现在升级功放\n的固件吗？"},
      {"one character left over", "现在升级功放的固件吗", 185, "现在升级功放\n的固件吗"},
      {"each paragraph on its own", "设置已保存。\n现在升级功放的固件吗？", 205,
       "设置已保存。\n现在升级功放\n的固件吗？"},
      {"two characters left over", "现在升级功放的固件吗", 165, "现在升级功放\n的固件吗"},
      {"two characters and a mark left over", "设备上保存的所有场景都将丢失。", 245,
       "设备上保存的所有场景\n都将丢失。"},
      {"a short line before shares evenly", "升级功放固件吗", 105, "升级功放\n固件吗"},
      {"four characters left over", "现在升级功放的固件吗", 125, "现在升级功放的固件吗"},
      {"one line", "升级固件吗？", 205, "升级固件吗？"},
      {"a Latin word left over", "Update the firmware of the unit now a", 200,
       "Update the firmware of the unit now a"},
  };
  const Rect box{0, 0, 0, 120};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect at{box.left, box.top, box.left + c.width, box.bottom};
    const QString text = QString::fromUtf8(c.text);
    const QString drawn_as = QString::fromUtf8(c.drawn_as);
    const QImage ours = Draw(
        [&](Canvas& cv) {
          cv.DrawText(at, text.toStdString(), font, kBlue, kWordBreak | kNoPrefix);
        },
        c.width + 20, 130);
    QImage expected = WhiteImage(c.width + 20, 130);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      painter.setFont(ToQFont(font));
      painter.setPen(QColor::fromRgb(kBlue));
      painter.drawText(QRect(at.left, at.top, at.Width(), at.Height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, drawn_as);
    }
    EXPECT_FALSE(IsAllWhite(ours));
    EXPECT_EQ(ours, expected);
    // Measured as drawn: a line handed down may add a line.
    const QFontMetrics metrics(ToQFont(font));
    QtTextMeasurer measurer;
    const Size size =
        measurer.MeasureText(text.toStdString(), font, kWordBreak | kNoPrefix, c.width);
    EXPECT_EQ(size.cy, metrics
                           .boundingRect(QRect(0, 0, c.width, 1 << 20),
                                         Qt::AlignLeft | Qt::TextWordWrap, drawn_as)
                           .height());
  }
}

// Wrapped English keeps a number with what names it (a label's colon, the
// word before it, its unit) and never ends a paragraph on one word alone
// ("fixed." under a full line): the line before hands down its last word,
// unless it is a single word or the two would not fit one line. Each text
// is laid out where Qt's word wrap alone would strand its end: the width is
// that of `widest` in the font (the line Qt would fill), so the cases hold
// in any metrics. Drawn as QPainter draws `drawn_as`, and measured as tall.
TEST(QtCanvas, WrappedTextKeepsNumbersWithTheirNamesAndEndsOnNoLoneWord) {
  using namespace TextFlags;
  struct Case {
    const char* what;
    const char* font;
    const char* text;
    const char* widest;    // the width: this line's, whole
    const char* drawn_as;  // the text with the breaks and joins it is drawn with
  };
  const Case cases[] = {
      {"a lone last word", "Inter", "Switch to graphic EQ mode? Frequencies and Q are then fixed.",
       "Switch to graphic EQ mode? Frequencies and Q are then",
       "Switch to graphic EQ mode? Frequencies and Q are\nthen fixed."},
      {"a lone word in the second paragraph", "Inter",
       "Nothing was written.\nThe unit did not answer; it is asked twice.",
       "The unit did not answer; it is asked",
       "Nothing was written.\nThe unit did not answer; it is\nasked twice."},
      {"a number after its label", "Inter", "This amplifier is another model: 183",
       "This amplifier is another model:", "This amplifier is another\nmodel:\u00A0183"},
      {"a number between its word and its unit", "Inter", "The download tool needs 12 MiB",
       "The download tool needs 12", "The download tool\nneeds\u00A012\u00A0MiB"},
      {"a number and its unit after a thin space", "Inter", "The unit answered late by 120\u2009ms",
       "The unit answered late by 120", "The unit answered late\nby\u00A0120\u202Fms"},
      {"two words on the last line", "Inter", "Check the USB cable and try again.",
       "Check the USB cable and try", "Check the USB cable and try again."},
      {"a line before of one word keeps it", "Inter", "Reconnect everything.", "Reconnect",
       "Reconnect everything."},
      {"two words too wide for one line", "Inter", "Go Abcdefghijklmnopqrs Tuvwxyzabcdefghijk",
       "Go Abcdefghijklmnopqrs", "Go Abcdefghijklmnopqrs Tuvwxyzabcdefghijk"},
      {"one line", "Inter", "Try again.", "Try again.", "Try again."},
      {"a Chinese label's number", "WenQuanYi Micro Hei", "连接的功放型号不符：183",
       "连接的功放型号不符：", "连接的功放型号不\n符：\u2060183"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FontSpec font{c.font, 15};
    const QFontMetrics metrics(ToQFont(font));
    const int width = metrics.horizontalAdvance(QString::fromUtf8(c.widest)) + 1;
    const Rect at{0, 0, width, 120};
    const QString drawn_as = QString::fromUtf8(c.drawn_as);
    const QImage ours = Draw(
        [&](Canvas& cv) { cv.DrawText(at, c.text, font, kBlue, kWordBreak | kNoPrefix); },
        width + 20, 130);
    QImage expected = WhiteImage(width + 20, 130);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      painter.setFont(ToQFont(font));
      painter.setPen(QColor::fromRgb(kBlue));
      painter.drawText(QRect(0, 0, width, 120), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       drawn_as);
    }
    EXPECT_FALSE(IsAllWhite(ours));
    EXPECT_EQ(ours, expected);
    QtTextMeasurer measurer;
    const Size size = measurer.MeasureText(c.text, font, kWordBreak | kNoPrefix, width);
    EXPECT_EQ(size.cy, metrics
                           .boundingRect(QRect(0, 0, width, 1 << 20),
                                         Qt::AlignLeft | Qt::TextWordWrap, drawn_as)
                           .height());
  }
}

// A chart's axis labels, drawn paint after paint with layouts kept across
// paints: the later paints shape nothing and give the same picture, byte
// for byte, as drawing without kept layouts; cleared, they are shaped again.
TEST(QtCanvas, KeptTextLayoutsDrawLaterPaintsWithoutShapingAndLookTheSame) {
  using namespace TextFlags;
  const FontSpec font{"Inter", 12};
  const auto labels = [&font](Canvas& cv) {
    int y = 0;
    for (const char* text : {"+10", "0 dB", "-15", "1k", "20k", "+180°"}) {
      cv.DrawText({0, y, 60, y + 16}, text, font, kBlue,
                  kRight | kVCenter | kSingleLine | kNoPrefix | kNoClip);
      y += 16;
    }
  };
  const QImage plain = Draw(labels, 60, 96);
  KeptTextLayouts kept;
  const auto kept_paint = [&](Canvas& cv) {
    cv.KeepTextLayouts(&kept);
    labels(cv);
    cv.KeepTextLayouts(nullptr);
  };
  long long shaped = QtCanvas::LinesShaped();
  EXPECT_EQ(Draw(kept_paint, 60, 96), plain);
  EXPECT_EQ(QtCanvas::LinesShaped() - shaped, 6) << "the first paint shapes each label";
  for (int paint = 0; paint < 3; ++paint) {
    shaped = QtCanvas::LinesShaped();
    EXPECT_EQ(Draw(kept_paint, 60, 96), plain) << paint;
    EXPECT_EQ(QtCanvas::LinesShaped(), shaped) << "paint " << paint << " shaped nothing";
  }
  kept.Clear();
  shaped = QtCanvas::LinesShaped();
  EXPECT_EQ(Draw(kept_paint, 60, 96), plain);
  EXPECT_EQ(QtCanvas::LinesShaped() - shaped, 6);
}

TEST(QtCanvas, ReplayedRecordingGivesTheSamePicture) {
  auto image = std::make_shared<Image>();
  image->width = 4;
  image->height = 4;
  image->rgba.assign(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    image->rgba[i] = 0x20;
    image->rgba[i + 1] = 0xC0;
    image->rgba[i + 3] = 0xFF;
  }
  const std::vector<Point> curve{{5, 90}, {20, 40}, {40, 40}, {55, 90}};
  const std::vector<Point> spline{{5, 20}, {30, 5}, {60, 25}, {95, 5}};
  const std::vector<Point> poly{{60, 60}, {95, 60}, {95, 95}};
  auto scene = [&](Canvas& c) {
    c.FillRect({0, 0, 100, 100}, 0xFFEEEEEE);
    c.DrawRect({1, 1, 99, 99}, 1, 0xFF333333);
    c.DrawRoundRect({5, 5, 45, 45}, 1, 8, 8, kBlue);
    c.DrawLine({0, 50}, {100, 50}, 1, 0xFF888888, LineStyle::kDot);
    c.DrawText({10, 10, 90, 30}, "Gain -3.0 dB", {"DejaVu Sans", 11}, 0xFF000000,
               TextFlags::kCenter | TextFlags::kSingleLine | TextFlags::kEndEllipsis);
    c.DrawImage(*image, {.dest = {70, 10, 90, 30}});
    c.SetAntiAlias(true);
    c.DrawBeziers(curve, {0xFF026DF9, 2.0f});
    c.DrawCurve(spline, {0xFF00C000, 1.5f}, 0.5f);
    c.DrawPolyline(curve, {0x80FF0000, 1.0f, DashStyle::kDash});
    c.FillPolygon(poly, 0x60808080);
    c.FillPie({10, 55, 40, 95}, 90, 120, 0xFFFF8800);
    c.FillEllipse({60, 70, 70, 80}, kRed);
    c.PushClip({0, 0, 50, 50});
    c.FillEllipse({40, 40, 60, 60}, kBlue);
    c.PopClip();
  };
  RecordingCanvas recording;
  scene(recording);
  ASSERT_EQ(recording.calls().size(), 16u);
  const QImage direct = Draw(scene);
  const QImage replayed = Draw([&](Canvas& c) { testing::Replay(recording.calls(), c); });
  EXPECT_EQ(direct, replayed);
  EXPECT_EQ(direct.pixel(80, 20), qRgb(0x20, 0xC0, 0x00)) << "the image was drawn";
  EXPECT_EQ(direct.pixel(45, 45), qRgb(0, 0, 255)) << "inside the clip";
  EXPECT_EQ(direct.pixel(55, 55), qRgb(0xEE, 0xEE, 0xEE)) << "outside the clip";
}

}  // namespace
}  // namespace velmox::kit::qt

namespace velmox::kit::qt {
namespace {

// Ink of a pixel: 0 white .. 1 fully blue.
double Ink(const QImage& img, int x, int y) {
  return (255 - qRed(img.pixel(x, y))) / 255.0;
}

TEST(QtCanvas, SmoothPensCoverTheirWidthWhicheverWayTheCurveRuns) {
  // A straight chain across the image: the ink summed over a cross-section
  // is the pen's width (times sqrt 2 for a column through a diagonal), to
  // within an eighth; the chart pens are 2 and 3 pixels wide (6 takes Qt's
  // own stroker).
  struct Case {
    const char* name;
    std::array<Point, 4> chain;
    bool columns;  // sum down a column (else along a row)
    double factor;
  };
  const Case cases[] = {
      {"horizontal", {{{5, 50}, {35, 50}, {65, 50}, {95, 50}}}, true, 1.0},
      {"vertical", {{{50, 5}, {50, 35}, {50, 65}, {50, 95}}}, false, 1.0},
      {"diagonal", {{{5, 5}, {35, 35}, {65, 65}, {95, 95}}}, true, std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    for (float width : {2.0f, 3.0f, 6.0f}) {
      for (ARGB colour : {kBlue, 0xFF0000FEu}) {
        const QImage img = Draw([&](Canvas& canvas) {
          canvas.SetAntiAlias(true);
          if (colour == kBlue) {
            canvas.DrawBeziers(c.chain, {colour, width});
          } else {
            canvas.DrawPolyline(c.chain, {colour, width});
          }
        });
        double ink = 0;
        for (int i = 0; i < 100; ++i) ink += c.columns ? Ink(img, 50, i) : Ink(img, i, 50);
        EXPECT_NEAR(ink, width * c.factor, width * c.factor / 8) << c.name << " width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace velmox::kit::qt
