// The QPainter canvas and Qt text measurement.
#include "kit/qt/qt_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "kit/qt/line_breaks.h"

namespace velmox::kit::qt {

namespace {

QColor Argb(ARGB c) {
  return QColor::fromRgba(c);
}
// GDI outlines, lines and text ignore the alpha byte.
QColor Opaque(ARGB c) {
  return QColor::fromRgb(c | 0xFF000000u);
}
QRect ToQRect(const Rect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}
QRectF ToQRectF(const Rect& r) {
  return QRectF(r.left, r.top, r.Width(), r.Height());
}

QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Without kNoPrefix, "&x" marks a mnemonic (drawn without the '&') and
// "&&" is a literal '&'.
QString PrepareText(std::string_view text, unsigned flags) {
  QString s = ToQString(text);
  if (!(flags & TextFlags::kNoPrefix)) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
      if (s[i] == u'&') {
        if (i + 1 < s.size() && s[i + 1] == u'&') {
          out += u'&';
          ++i;
        }
        continue;
      }
      out += s[i];
    }
    s = out;
  }
  if (flags & TextFlags::kSingleLine) {
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
  }
  return s;
}

// No line breaks or tabs: what one QTextLine lays out as QPainter would.
bool IsOneLine(const QString& s) {
  for (const QChar c : s) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      return false;
    }
  }
  return true;
}

// Where `used` starts within `room`: at its far end, centred, or at its start.
qreal AlignedOffset(qreal room, qreal used, bool far_end, bool centred) {
  if (far_end) return room - used;
  if (centred) return (room - used) / 2;
  return 0;
}

// A line width no text reaches, so one line never wraps.
constexpr qreal kUnboundedLineWidth = 0x01000000;

bool WordWraps(unsigned flags) {
  return (flags & TextFlags::kWordBreak) && !(flags & TextFlags::kSingleLine);
}

int AlignmentOf(unsigned flags) {
  int align = Qt::AlignLeft;
  if (flags & TextFlags::kCenter)
    align = Qt::AlignHCenter;
  else if (flags & TextFlags::kRight)
    align = Qt::AlignRight;
  if (flags & TextFlags::kVCenter)
    align |= Qt::AlignVCenter;
  else if (flags & TextFlags::kBottom)
    align |= Qt::AlignBottom;
  else
    align |= Qt::AlignTop;
  if (WordWraps(flags)) align |= Qt::TextWordWrap;
  return align;
}

// GDI+ dash: three widths on, one off.
void ApplyDash(QPen& pen, DashStyle dash) {
  if (dash == DashStyle::kDash) pen.setDashPattern({3.0, 1.0});
}

QPen SmoothPen(const Pen& pen) {
  QPen p(Argb(pen.color));
  p.setWidthF(pen.width);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  ApplyDash(p, pen.dash);
  return p;
}

std::shared_ptr<QImage> QImageOf(const Image& image) {
  if (auto cached = std::static_pointer_cast<QImage>(image.backend_cache)) return cached;
  auto converted = std::make_shared<QImage>(
      QImage(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888)
          .convertToFormat(QImage::Format_ARGB32_Premultiplied));
  image.backend_cache = converted;
  return converted;
}

}  // namespace

QFont ToQFont(const FontSpec& font) {
  QFont f(QString::fromStdString(font.face));
  f.setPixelSize(std::max(1, font.size));
  f.setBold(font.bold);
  f.setUnderline(font.underline);
  f.setItalic(font.italic);
  return f;
}

Size QtTextMeasurer::MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                                 int max_width) {
  const QFontMetrics metrics(ToQFont(font));
  QString s = PrepareText(text, flags);
  if (WordWraps(flags) && max_width > 0) {
    s = WithLineBreakRules(s, ToQFont(font), max_width);
    const QRect r = metrics.boundingRect(QRect(0, 0, max_width, 1 << 20),
                                         AlignmentOf(flags) & ~Qt::AlignVertical_Mask, s);
    return {r.width(), r.height()};
  }
  if (flags & TextFlags::kSingleLine) return {metrics.horizontalAdvance(s), metrics.height()};
  const QRect r =
      metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, s);
  return {r.width(), r.height()};
}

// Also what kept text layouts hold for a QtCanvas.
struct QtCanvas::LaidOutLines : KeptTextLayouts::Store {
  // Font key, the device's resolution, a separator no key holds, then the
  // text.
  std::unordered_map<QString, std::unique_ptr<QTextLayout>> by_font_and_text;
};

namespace {
std::atomic<long long> g_lines_shaped{0};
}  // namespace

long long QtCanvas::LinesShaped() {
  return g_lines_shaped.load();
}

QtCanvas::QtCanvas(QPainter& painter)
    : painter_(painter), lines_(std::make_unique<LaidOutLines>()) {
  painter_.save();
}

QtCanvas::~QtCanvas() {
  painter_.restore();
}

void QtCanvas::Flat() {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void QtCanvas::Smooth() {
  painter_.setRenderHint(QPainter::Antialiasing, anti_alias_);
}

void QtCanvas::FillRect(const Rect& rect, ARGB color) {
  if (rect.IsEmpty()) return;
  Flat();
  painter_.fillRect(ToQRect(rect), Argb(color));
}

void QtCanvas::DrawRect(const Rect& rect, int width, ARGB color) {
  if (rect.IsEmpty() || width <= 0) return;
  Flat();
  const QColor c = Opaque(color);
  const int w = std::min({width, (rect.Width() + 1) / 2, (rect.Height() + 1) / 2});
  painter_.fillRect(QRect(rect.left, rect.top, rect.Width(), w), c);
  painter_.fillRect(QRect(rect.left, rect.bottom - w, rect.Width(), w), c);
  painter_.fillRect(QRect(rect.left, rect.top + w, w, rect.Height() - 2 * w), c);
  painter_.fillRect(QRect(rect.right - w, rect.top + w, w, rect.Height() - 2 * w), c);
}

void QtCanvas::DrawRoundRect(const Rect& rect, int width, int radius_x, int radius_y, ARGB color) {
  if (rect.IsEmpty() || width <= 0) return;
  painter_.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(Opaque(color));
  pen.setWidth(width);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  const double half = width / 2.0;
  // The radii are those of the corner ellipse's width and height, as RoundRect takes them.
  painter_.drawRoundedRect(ToQRectF(rect).adjusted(half, half, -half, -half), radius_x / 2.0,
                           radius_y / 2.0);
}

void QtCanvas::DrawLine(Point from, Point to, int width, ARGB color, LineStyle style) {
  Flat();
  QPen pen(Opaque(color));
  pen.setWidth(std::max(1, width));
  pen.setCapStyle(Qt::FlatCap);
  // A dotted pen wider than one pixel draws solid, as GDI does; GDI's dot is
  // three pixels on, three off.
  if (style == LineStyle::kDot && width <= 1) pen.setDashPattern({3.0, 3.0});
  painter_.setPen(pen);
  // An odd-width line is centred on the pixel centres of its end points.
  const double shift = (pen.width() % 2) ? 0.5 : 0.0;
  painter_.drawLine(QPointF(from.x + shift, from.y + shift), QPointF(to.x + shift, to.y + shift));
}

void QtCanvas::DrawText(const Rect& rect, std::string_view text, const FontSpec& font, ARGB color,
                        unsigned flags) {
  if (text.empty() || (flags & TextFlags::kCalcRect)) return;
  Flat();
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  const QFont qfont = ToQFont(font);
  painter_.setFont(qfont);
  painter_.setPen(Opaque(color));
  QString s = PrepareText(text, flags);
  // Qt clips to the rectangle unless told not to, as DrawText does.
  int align = AlignmentOf(flags);
  if (flags & TextFlags::kNoClip) align |= Qt::TextDontClip;
  if (!WordWraps(flags) && IsOneLine(s) && DrawOneLine(rect, s, flags, align)) return;
  if ((flags & TextFlags::kEndEllipsis) && !WordWraps(flags)) {
    s = QFontMetrics(qfont).elidedText(s, Qt::ElideRight, std::max(0, rect.Width()));
  }
  if (WordWraps(flags)) s = WithLineBreakRules(s, qfont, rect.Width(), painter_.device());
  painter_.drawText(ToQRect(rect), align, s);
}

// Most texts are one line: shaped once, that layout both tells whether the
// text needs an ellipsis and is drawn, where QPainter::drawText(rect, align)
// would draw it. (Asking QFontMetrics::elidedText and then drawing shaped
// every text twice: a third of the first paint.) False, drawing nothing,
// when the text must be shortened.
bool QtCanvas::DrawOneLine(const Rect& rect, const QString& s, unsigned flags, int align) {
  const int dpi = painter_.device() ? painter_.device()->logicalDpiY() : 0;
  const QString key = painter_.font().key() + QChar(0x1F) + QString::number(dpi) + QChar(0x1F) + s;
  LaidOutLines& lines = kept_ ? kept_->StoreAs<LaidOutLines>() : *lines_;
  auto& laid_out = lines.by_font_and_text[key];
  if (!laid_out) {
    g_lines_shaped.fetch_add(1, std::memory_order_relaxed);
    laid_out = std::make_unique<QTextLayout>(s, painter_.font(), painter_.device());
    laid_out->setCacheEnabled(true);  // keeps the shaped glyphs for the next draw
    laid_out->beginLayout();
    QTextLine created = laid_out->createLine();
    if (created.isValid()) {
      created.setLineWidth(kUnboundedLineWidth);
      created.setPosition(QPointF(0, 0));
    }
    laid_out->endLayout();
  }
  if (laid_out->lineCount() == 0) return true;  // nothing to draw
  QTextLine line = laid_out->lineAt(0);
  const QRectF box = ToQRectF(rect);
  if ((flags & TextFlags::kEndEllipsis) && line.naturalTextWidth() > box.width()) return false;
  const QPointF at(box.x() + AlignedOffset(box.width(), line.horizontalAdvance(),
                                           align & Qt::AlignRight, align & Qt::AlignHCenter),
                   box.y() + AlignedOffset(box.height(), line.height(), align & Qt::AlignBottom,
                                           align & Qt::AlignVCenter));
  // Clipped to the rectangle unless told not to, as GDI's DrawText does.
  const bool clip = !(align & Qt::TextDontClip);
  if (clip) {
    painter_.save();
    painter_.setClipRect(box, Qt::IntersectClip);
  }
  line.draw(&painter_, at);
  if (clip) painter_.restore();
  return true;
}

void QtCanvas::DrawImage(const Image& image, const ImageDraw& how) {
  if (image.width <= 0 || image.height <= 0 || how.dest.IsEmpty()) return;
  const auto qimage = QImageOf(image);
  Rect src = how.source.IsEmpty() ? Rect{0, 0, image.width, image.height} : how.source;
  src = src.Intersect({0, 0, image.width, image.height});
  if (src.IsEmpty()) return;
  Flat();
  painter_.save();
  painter_.setOpacity(how.fade / 255.0);
  const Rect& dst = how.dest;
  const Rect& c = how.corner;
  auto part = [&](const Rect& d, const Rect& s) {
    if (d.IsEmpty() || s.IsEmpty()) return;
    if (how.xtiled || how.ytiled) {
      const QImage piece =
          qimage->copy(ToQRect(s))
              .scaled(how.xtiled ? s.Width() : d.Width(), how.ytiled ? s.Height() : d.Height(),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      painter_.drawTiledPixmap(ToQRect(d), QPixmap::fromImage(piece));
    } else {
      painter_.drawImage(ToQRect(d), *qimage, ToQRect(s));
    }
  };
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    part(dst, src);
  } else {
    // Nine-grid: corners unscaled, edges stretched one way, centre both.
    const int xs[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
    const int ys[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
    const int xd[4] = {dst.left, dst.left + c.left, dst.right - c.right, dst.right};
    const int yd[4] = {dst.top, dst.top + c.top, dst.bottom - c.bottom, dst.bottom};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (how.hole && row == 1 && col == 1) continue;
        part({xd[col], yd[row], xd[col + 1], yd[row + 1]},
             {xs[col], ys[row], xs[col + 1], ys[row + 1]});
      }
    }
  }
  painter_.restore();
}

void QtCanvas::SetAntiAlias(bool on) {
  anti_alias_ = on;
}

void QtCanvas::DrawBeziers(std::span<const Point> points, const Pen& pen) {
  // Only a start point plus whole segments of three make a curve.
  if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
  std::vector<std::pair<double, double>> chain;
  chain.reserve(points.size());
  for (const Point& p : points) chain.emplace_back(p.x, p.y);
  StrokeChain(chain, pen);
}

std::vector<std::pair<double, double>> CardinalSplineToBeziers(std::span<const Point> points,
                                                               float tension) {
  std::vector<std::pair<double, double>> out;
  const std::size_t n = points.size();
  if (n < 2) return out;
  // A cardinal spline's tangent at P[i] is tension * (P[i+1] - P[i-1]); the
  // Bézier control points lie a third of it away.
  const double k = tension / 3.0;
  auto at = [&](std::ptrdiff_t i) {
    const std::size_t j = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
    return std::pair<double, double>(points[j].x, points[j].y);
  };
  out.push_back(at(0));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto p0 = at(static_cast<std::ptrdiff_t>(i) - 1);
    const auto p1 = at(static_cast<std::ptrdiff_t>(i));
    const auto p2 = at(static_cast<std::ptrdiff_t>(i) + 1);
    const auto p3 = at(static_cast<std::ptrdiff_t>(i) + 2);
    out.emplace_back(p1.first + k * (p2.first - p0.first), p1.second + k * (p2.second - p0.second));
    out.emplace_back(p2.first - k * (p3.first - p1.first), p2.second - k * (p3.second - p1.second));
    out.push_back(p2);
  }
  return out;
}

void QtCanvas::DrawCurve(std::span<const Point> points, const Pen& pen, float tension) {
  const auto bez = CardinalSplineToBeziers(points, tension);
  if (bez.empty()) return;
  StrokeChain(bez, pen);
}

void QtCanvas::StrokeChain(const std::vector<std::pair<double, double>>& chain, const Pen& pen) {
  Smooth();
  if (ThinSolid(pen)) {
    // Each segment spans a few pixels on the charts: eight steps follow it
    // closely.
    constexpr int kSteps = 8;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>((chain.size() - 1) / 3 * kSteps + 1));
    line << QPointF(chain[0].first, chain[0].second);
    for (std::size_t i = 1; i + 2 < chain.size(); i += 3) {
      const QPointF p0 = line.back();
      const QPointF p1(chain[i].first, chain[i].second);
      const QPointF p2(chain[i + 1].first, chain[i + 1].second);
      const QPointF p3(chain[i + 2].first, chain[i + 2].second);
      for (int k = 1; k <= kSteps; ++k) {
        const double t = static_cast<double>(k) / kSteps;
        const double u = 1.0 - t;
        line << u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
      }
    }
    StrokeThin(line, pen);
    return;
  }
  QPainterPath path(QPointF(chain[0].first, chain[0].second));
  for (std::size_t i = 1; i + 2 < chain.size(); i += 3) {
    path.cubicTo(QPointF(chain[i].first, chain[i].second),
                 QPointF(chain[i + 1].first, chain[i + 1].second),
                 QPointF(chain[i + 2].first, chain[i + 2].second));
  }
  painter_.setPen(SmoothPen(pen));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPath(path);
}

bool QtCanvas::ThinSolid(const Pen& pen) const {
  return anti_alias_ && pen.dash == DashStyle::kSolid && pen.width > 1.0f &&
         pen.width <= kMaxThinWidth && AlphaOf(pen.color) == 0xFF;
}

// Qt strokes a wide anti-aliased line through its general stroker and blends
// the outline in bands spread over a thread pool: about a millisecond for one
// chart curve. Hairlines take Qt's direct anti-aliased path, so a thin opaque
// pen is drawn as hairlines side by side, offset along the line's normals so
// that together they cover the pen's width. An anti-aliased hairline covers
// one pixel across its major axis, that is cos(a) of a pixel across itself at
// an angle a (down to 0.71 at 45 degrees): the hairlines are spread over the
// pen's width less that thickness, close enough to leave no gap.
void QtCanvas::StrokeThin(const QPolygonF& line, const Pen& pen) {
  const qsizetype n = line.size();
  if (n < 2) return;
  constexpr double kThinnest = 0.70710678;
  const double width = pen.width;
  struct Across {
    QPointF normal;
    double span;  // distance between the outermost hairlines
  };
  std::vector<Across> across(static_cast<std::size_t>(n));
  Across last{QPointF(0, 1), width - 1.0};
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF d = line[std::min(i + 1, n - 1)] - line[std::max<qsizetype>(i - 1, 0)];
    const double len = std::hypot(d.x(), d.y());
    if (len > 1e-9) {
      const double thickness = std::max(std::abs(d.x()), std::abs(d.y())) / len;
      last = {QPointF(-d.y() / len, d.x() / len), std::max(0.0, width - thickness)};
    }
    across[static_cast<std::size_t>(i)] = last;
  }
  QPen hair(Argb(pen.color));
  hair.setWidthF(1.0);
  hair.setCapStyle(Qt::FlatCap);
  hair.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(hair);
  painter_.setBrush(Qt::NoBrush);
  const int count = static_cast<int>(std::ceil((width - kThinnest) / kThinnest)) + 1;
  QPolygonF offset(n);
  for (int k = 0; k < count; ++k) {
    const double share = static_cast<double>(k) / (count - 1) - 0.5;
    for (qsizetype i = 0; i < n; ++i) {
      const Across& a = across[static_cast<std::size_t>(i)];
      offset[i] = line[i] + share * a.span * a.normal;
    }
    painter_.drawPolyline(offset);
  }
}

void QtCanvas::DrawPolyline(std::span<const Point> points, const Pen& pen) {
  if (points.size() < 2) return;
  Smooth();
  QPolygonF poly;
  for (const Point& p : points) poly << QPointF(p.x, p.y);
  if (ThinSolid(pen)) {
    StrokeThin(poly, pen);
    return;
  }
  painter_.setPen(SmoothPen(pen));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPolyline(poly);
}

void QtCanvas::FillPolygon(std::span<const Point> points, ARGB color) {
  if (points.size() < 3) return;
  Smooth();
  QPolygonF poly;
  for (const Point& p : points) poly << QPointF(p.x, p.y);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(Argb(color));
  painter_.drawPolygon(poly, Qt::OddEvenFill);
}

void QtCanvas::FillPie(const Rect& bounds, float start_degrees, float sweep_degrees, ARGB color) {
  if (bounds.IsEmpty() || sweep_degrees == 0) return;
  Smooth();
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(Argb(color));
  // Qt counts sixteenths of a degree counter-clockwise; ours run clockwise.
  painter_.drawPie(ToQRectF(bounds), static_cast<int>(std::lround(-start_degrees * 16.0)),
                   static_cast<int>(std::lround(-sweep_degrees * 16.0)));
}

void QtCanvas::FillEllipse(const Rect& bounds, ARGB color) {
  if (bounds.IsEmpty()) return;
  Smooth();
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(Argb(color));
  painter_.drawEllipse(ToQRectF(bounds));
}

void QtCanvas::ApplyClip() {
  if (clips_.empty()) {
    painter_.setClipping(false);
    return;
  }
  Rect r = clips_.front();
  for (const Rect& c : clips_) r = r.Intersect(c);
  painter_.setClipRect(ToQRect(r));
}

void QtCanvas::PushClip(const Rect& rect) {
  clips_.push_back(rect);
  ApplyClip();
}

void QtCanvas::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
  ApplyClip();
}

}  // namespace velmox::kit::qt
