// The drawing operations windows and controls use: the kit's flat drawing
// (rectangles, lines, text, images) and the smooth drawing of the custom
// controls (curves, polygons, pies). The Qt backend implements it on a
// painter; RecordingCanvas stores the calls for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kit/geometry.h"
#include "kit/image.h"

namespace velmox::kit {

// DrawText layout flags (the Win32 DT_* values).
namespace TextFlags {
inline constexpr unsigned kTop = 0x0000;
inline constexpr unsigned kLeft = 0x0000;
inline constexpr unsigned kCenter = 0x0001;
inline constexpr unsigned kRight = 0x0002;
inline constexpr unsigned kVCenter = 0x0004;
inline constexpr unsigned kBottom = 0x0008;
inline constexpr unsigned kWordBreak = 0x0010;
inline constexpr unsigned kSingleLine = 0x0020;
inline constexpr unsigned kNoClip = 0x0100;
inline constexpr unsigned kCalcRect = 0x0400;
inline constexpr unsigned kNoPrefix = 0x0800;
inline constexpr unsigned kEditControl = 0x2000;
inline constexpr unsigned kEndEllipsis = 0x8000;
}  // namespace TextFlags

// A font as the skin's font table describes it; `size` is in pixels after
// DPI scaling.
struct FontSpec {
  std::string face;
  int size = 12;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Straight lines of the flat drawing: solid, or dotted (a dotted line wider
// than one pixel is drawn solid, as GDI does).
enum class LineStyle { kSolid, kDot };

// Pens of the smooth drawing: any alpha, fractional width, solid or dashed
// (dash length grows with the width).
enum class DashStyle { kSolid, kDash };

struct Pen {
  ARGB color = 0xFF000000;
  float width = 1.0f;
  DashStyle dash = DashStyle::kSolid;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// How an image is stretched into its destination.
struct ImageDraw {
  Rect dest;                // in client coordinates
  Rect source;              // in image pixels; empty = the whole image
  Rect corner;              // margins kept unscaled (nine-grid); all 0 = plain stretch
  std::uint8_t fade = 255;  // overall opacity
  bool hole = false;        // nine-grid without its centre
  bool xtiled = false;
  bool ytiled = false;
};

// Lines of text a control draws again and again unchanged (a chart's axis
// labels): a canvas that shapes text keeps the lines it shaped here, across
// paints, and draws later paints from them. The control owns it and clears
// it when its texts, their font or the scale change.
class KeptTextLayouts {
 public:
  // What one kind of canvas keeps.
  struct Store {
    virtual ~Store() = default;
  };
  void Clear() { store_.reset(); }
  bool empty() const { return !store_; }
  // For canvases: the store, made as T when there is none or another kind.
  template <class T>
  T& StoreAs() {
    auto* store = dynamic_cast<T*>(store_.get());
    if (!store) {
      auto made = std::make_unique<T>();
      store = made.get();
      store_ = std::move(made);
    }
    return *store;
  }

 private:
  std::unique_ptr<Store> store_;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // One-line texts drawn from now on are shaped once into `kept` and drawn
  // from it in later paints; null (the default) shapes them for this paint
  // only. A canvas that does not shape text ignores it.
  virtual void KeepTextLayouts(KeptTextLayouts* kept) { (void)kept; }

  // --- Flat drawing (integer geometry; the text, rectangle-outline and line
  // colours use only their RGB part, fills honour alpha). ---

  virtual void FillRect(const Rect& rect, ARGB color) = 0;
  // Outline of `rect` drawn inside it with an integer pen width.
  virtual void DrawRect(const Rect& rect, int width, ARGB color) = 0;
  virtual void DrawRoundRect(const Rect& rect, int width, int radius_x, int radius_y,
                             ARGB color) = 0;
  virtual void DrawLine(Point from, Point to, int width, ARGB color, LineStyle style) = 0;
  // `text` is UTF-8, already free of language keys. `flags` are TextFlags.
  virtual void DrawText(const Rect& rect, std::string_view text, const FontSpec& font, ARGB color,
                        unsigned flags) = 0;
  virtual void DrawImage(const Image& image, const ImageDraw& how) = 0;

  // --- Smooth drawing. ---

  virtual void SetAntiAlias(bool on) = 0;
  // Connected cubic Béziers: start point, then three points per segment.
  // Draws nothing unless the count is 3k+1 with k >= 1.
  virtual void DrawBeziers(std::span<const Point> points, const Pen& pen) = 0;
  // A cardinal spline through the points (tension 0.5 is the usual curve);
  // fewer than two points draw nothing.
  virtual void DrawCurve(std::span<const Point> points, const Pen& pen, float tension) = 0;
  virtual void DrawPolyline(std::span<const Point> points, const Pen& pen) = 0;
  // Fills with the even-odd rule.
  virtual void FillPolygon(std::span<const Point> points, ARGB color) = 0;
  // Angles in degrees, clockwise on screen from the positive x axis (90 is
  // straight down); the pie lies in the ellipse bounded by `bounds`.
  virtual void FillPie(const Rect& bounds, float start_degrees, float sweep_degrees,
                       ARGB color) = 0;
  virtual void FillEllipse(const Rect& bounds, ARGB color) = 0;

  // --- Clip: drawing is limited to the intersection of the pushed
  // rectangles until they are popped. ---
  virtual void PushClip(const Rect& rect) = 0;
  virtual void PopClip() = 0;
};

// Measures text as the canvas would lay it out (used for "autocalcwidth" and
// layout before anything is painted).
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The size of `text` drawn with `flags`; with kWordBreak, lines break at
  // `max_width`.
  virtual Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                           int max_width) = 0;
};

// A deterministic measurer for headless use: every character is half the
// font size wide, a line is the font size high.
class FixedPitchMeasurer : public TextMeasurer {
 public:
  Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                   int max_width) override;
};

}  // namespace velmox::kit
