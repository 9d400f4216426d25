// A canvas that draws nothing and records every call, so tests can assert
// what a control paints (which elements, colours, widths, point counts).
#pragma once

#include <string>
#include <vector>

#include "kit/canvas.h"

namespace velmox::kit {

enum class DrawOp {
  kFillRect,
  kDrawRect,
  kDrawRoundRect,
  kDrawLine,
  kDrawText,
  kDrawImage,
  kSetAntiAlias,
  kDrawBeziers,
  kDrawCurve,
  kDrawPolyline,
  kFillPolygon,
  kFillPie,
  kFillEllipse,
  kPushClip,
  kPopClip,
};

struct DrawCall {
  DrawOp op = DrawOp::kFillRect;
  Rect rect;                  // FillRect, DrawRect, DrawRoundRect, DrawText, pies, clip
  std::vector<Point> points;  // lines (two points), curves, polygons
  ARGB color = 0;
  int width = 0;  // flat pens
  Pen pen;        // smooth pens
  LineStyle line = LineStyle::kSolid;
  std::string text;
  FontSpec font;
  unsigned flags = 0;
  float tension = 0;
  float start_degrees = 0;
  float sweep_degrees = 0;
  bool on = false;  // SetAntiAlias
  const Image* image = nullptr;
  ImageDraw image_draw;
  Size radius;  // DrawRoundRect
};

class RecordingCanvas : public Canvas, public FixedPitchMeasurer {
 public:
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

  // Kept layouts as a shaping canvas keeps them (see shaped_texts).
  void KeepTextLayouts(KeptTextLayouts* kept) override { kept_ = kept; }

  const std::vector<DrawCall>& calls() const { return calls_; }
  // The texts a canvas that shapes text would have shaped for the calls
  // recorded: each one drawn without kept layouts, and each one drawn with
  // kept layouts that did not hold it (same text and font) yet.
  const std::vector<std::string>& shaped_texts() const { return shaped_; }
  void Clear() {
    calls_.clear();
    shaped_.clear();
  }
  // The calls of one kind, in order.
  std::vector<DrawCall> Calls(DrawOp op) const;
  // The texts drawn, in order.
  std::vector<std::string> Texts() const;

 private:
  DrawCall& Add(DrawOp op);
  std::vector<DrawCall> calls_;
  KeptTextLayouts* kept_ = nullptr;
  std::vector<std::string> shaped_;
};

// Whether the chain of cubic Béziers a DrawBeziers call drew, its pen's
// width included, passes through `box`.
bool BeziersCross(const DrawCall& beziers, const Rect& box);

}  // namespace velmox::kit
