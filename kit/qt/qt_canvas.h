// The kit's Canvas and TextMeasurer on a QPainter. Flat drawing is aliased
// and opaque where GDI is (outlines, lines, text); smooth drawing follows the
// anti-alias switch and honours alpha, as the GDI+ calls of the controls do.
#pragma once

#include <memory>
#include <vector>

#include "kit/canvas.h"

class QFont;
class QPainter;
class QPolygonF;
class QString;

namespace velmox::kit::qt {

// The Qt font for a kit font: the face as given (Qt's substitution table maps
// Windows faces to installed ones), the size in pixels.
QFont ToQFont(const FontSpec& font);

// Measures text with Qt's font metrics, as QtCanvas lays it out.
class QtTextMeasurer : public TextMeasurer {
 public:
  Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                   int max_width) override;
};

// Draws on a painter that stays owned by the caller and must outlive the
// canvas. The painter's state is restored when the canvas goes.
class QtCanvas : public Canvas {
 public:
  explicit QtCanvas(QPainter& painter);
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  void FillRect(const Rect& rect, ARGB color) override;
  void DrawRect(const Rect& rect, int width, ARGB color) override;
  void DrawRoundRect(const Rect& rect, int width, int radius_x, int radius_y, ARGB color) override;
  void DrawLine(Point from, Point to, int width, ARGB color, LineStyle style) override;
  void DrawText(const Rect& rect, std::string_view text, const FontSpec& font, ARGB color,
                unsigned flags) override;
  void DrawImage(const Image& image, const ImageDraw& how) override;
  void SetAntiAlias(bool on) override;
  void DrawBeziers(std::span<const Point> points, const Pen& pen) override;
  void DrawCurve(std::span<const Point> points, const Pen& pen, float tension) override;
  void DrawPolyline(std::span<const Point> points, const Pen& pen) override;
  void FillPolygon(std::span<const Point> points, ARGB color) override;
  void FillPie(const Rect& bounds, float start_degrees, float sweep_degrees, ARGB color) override;
  void FillEllipse(const Rect& bounds, ARGB color) override;
  void PushClip(const Rect& rect) override;
  void PopClip() override;
  void KeepTextLayouts(KeptTextLayouts* kept) override { kept_ = kept; }

  // Lines of text laid out (shaped) by every QtCanvas so far: a seam for
  // tests that a paint drew from kept layouts.
  static long long LinesShaped();

 private:
  // Solid opaque anti-aliased pens up to this width are drawn as hairlines
  // side by side (StrokeThin).
  static constexpr float kMaxThinWidth = 4.0f;

  void Flat();
  void Smooth();
  void ApplyClip();
  // Draws one line of text (font and pen set) laid out once; false, drawing
  // nothing, when it is too wide and must end in an ellipsis.
  bool DrawOneLine(const Rect& rect, const QString& text, unsigned flags, int align);
  // Strokes a Bézier chain (start point, three points per segment).
  void StrokeChain(const std::vector<std::pair<double, double>>& chain, const Pen& pen);
  bool ThinSolid(const Pen& pen) const;
  void StrokeThin(const QPolygonF& line, const Pen& pen);

  QPainter& painter_;
  bool anti_alias_ = false;
  std::vector<Rect> clips_;
  // The lines of text laid out by this canvas (one paint), by font and text:
  // a paint draws the same label text many times (each channel's "dB", its
  // zero values), and each is shaped once.
  struct LaidOutLines;
  std::unique_ptr<LaidOutLines> lines_;
  KeptTextLayouts* kept_ = nullptr;
};

// The control points of the cubic Béziers that draw a cardinal spline
// through `points` with `tension` (0.5 is the usual curve): start point, then
// three points per segment; the end points count as their own neighbours.
// Empty for fewer than two points.
std::vector<std::pair<double, double>> CardinalSplineToBeziers(std::span<const Point> points,
                                                               float tension);

}  // namespace velmox::kit::qt
