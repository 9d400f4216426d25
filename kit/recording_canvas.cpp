// Records canvas calls for tests.
#include "kit/recording_canvas.h"

#include <cstddef>
#include <set>

#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// The texts (with their fonts) kept layouts of a recording hold.
struct RecordedLines : KeptTextLayouts::Store {
  // Built in DrawText from font and text; being a set, it tells a text seen for the first time
  // from a repeated one.
  std::set<std::string> keys;
};

}  // namespace

// Treats every character as half the font size wide and every line as tall as the font size, so
// results don't depend on installed fonts. With size 12, ten characters and a max_width of 24,
// wrapping puts 4 characters on a line and gives 3 lines: {24, 36}. Without wrapping the same text
// is {60, 12}.
Size FixedPitchMeasurer::MeasureText(std::string_view text, const FontSpec& font, unsigned flags,
                                     int max_width) {
  const int char_width = std::max(1, font.size / 2);
  const int line_height = std::max(1, font.size);
  const int chars = static_cast<int>(Utf8Length(text));
  if ((flags & TextFlags::kWordBreak) && !(flags & TextFlags::kSingleLine) && max_width > 0) {
    // At least one character a line, even when max_width is narrower than a character; this also
    // keeps the division below from dividing by zero.
    const int per_line = std::max(1, max_width / char_width);
    // Rounds up, so a partly filled last line counts; empty text still takes one line.
    const int lines = std::max(1, (chars + per_line - 1) / per_line);
    return {std::min(chars, per_line) * char_width, lines * line_height};
  }
  return {chars * char_width, line_height};
}

// The reference points into calls_, whose storage may move when it grows: fill the call in before
// the next Add.
DrawCall& RecordingCanvas::Add(DrawOp op) {
  calls_.push_back(DrawCall{});
  calls_.back().op = op;
  return calls_.back();
}

void RecordingCanvas::FillRect(const Rect& rect, ARGB color) {
  auto& c = Add(DrawOp::kFillRect);
  c.rect = rect;
  c.color = color;
}

void RecordingCanvas::DrawRect(const Rect& rect, int width, ARGB color) {
  auto& c = Add(DrawOp::kDrawRect);
  c.rect = rect;
  c.width = width;
  c.color = color;
}

void RecordingCanvas::DrawRoundRect(const Rect& rect, int width, int radius_x, int radius_y,
                                    ARGB color) {
  auto& c = Add(DrawOp::kDrawRoundRect);
  c.rect = rect;
  c.width = width;
  c.radius = {radius_x, radius_y};
  c.color = color;
}

void RecordingCanvas::DrawLine(Point from, Point to, int width, ARGB color, LineStyle style) {
  auto& c = Add(DrawOp::kDrawLine);
  c.points = {from, to};
  c.width = width;
  c.color = color;
  c.line = style;
}

// Every call is recorded, but shaped_ gets only the texts that would need a new layout: with kept
// layouts a repeated text in the same font is left out, without them each non-empty draw counts.
void RecordingCanvas::DrawText(const Rect& rect, std::string_view text, const FontSpec& font,
                               ARGB color, unsigned flags) {
  auto& c = Add(DrawOp::kDrawText);
  c.rect = rect;
  c.text = std::string(text);
  c.font = font;
  c.color = color;
  c.flags = flags;
  if (text.empty()) return;
  if (kept_) {
    // The separators keep the parts from running together: face "A1" at size 2 and face "A" at
    // size 12 get different keys. Colour and flags are not part of the key, so changing them alone
    // does not count as a new layout.
    const std::string key = font.face + '\x1f' + std::to_string(font.size) +
                            (font.bold ? "b" : "") + (font.italic ? "i" : "") + '\x1f' + c.text;
    if (!kept_->StoreAs<RecordedLines>().keys.insert(key).second) return;
  }
  shaped_.push_back(c.text);
}

void RecordingCanvas::DrawImage(const Image& image, const ImageDraw& how) {
  auto& c = Add(DrawOp::kDrawImage);
  // Only the address is kept, so the image must outlive any use of it through the recorded call.
  c.image = &image;
  c.image_draw = how;
  c.rect = how.dest;
}

void RecordingCanvas::SetAntiAlias(bool on) {
  Add(DrawOp::kSetAntiAlias).on = on;
}

void RecordingCanvas::DrawBeziers(std::span<const Point> points, const Pen& pen) {
  auto& c = Add(DrawOp::kDrawBeziers);
  // Copied, because the span only views the caller's points, which may be gone when the recording
  // is read.
  c.points.assign(points.begin(), points.end());
  c.pen = pen;
}

void RecordingCanvas::DrawCurve(std::span<const Point> points, const Pen& pen, float tension) {
  auto& c = Add(DrawOp::kDrawCurve);
  c.points.assign(points.begin(), points.end());
  c.pen = pen;
  c.tension = tension;
}

void RecordingCanvas::DrawPolyline(std::span<const Point> points, const Pen& pen) {
  auto& c = Add(DrawOp::kDrawPolyline);
  c.points.assign(points.begin(), points.end());
  c.pen = pen;
}

void RecordingCanvas::FillPolygon(std::span<const Point> points, ARGB color) {
  auto& c = Add(DrawOp::kFillPolygon);
  c.points.assign(points.begin(), points.end());
  c.color = color;
}

void RecordingCanvas::FillPie(const Rect& bounds, float start_degrees, float sweep_degrees,
                              ARGB color) {
  auto& c = Add(DrawOp::kFillPie);
  c.rect = bounds;
  c.start_degrees = start_degrees;
  c.sweep_degrees = sweep_degrees;
  c.color = color;
}

void RecordingCanvas::FillEllipse(const Rect& bounds, ARGB color) {
  auto& c = Add(DrawOp::kFillEllipse);
  c.rect = bounds;
  c.color = color;
}

void RecordingCanvas::PushClip(const Rect& rect) {
  Add(DrawOp::kPushClip).rect = rect;
}

void RecordingCanvas::PopClip() {
  Add(DrawOp::kPopClip);
}

std::vector<DrawCall> RecordingCanvas::Calls(DrawOp op) const {
  std::vector<DrawCall> out;
  for (const auto& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::vector<std::string> RecordingCanvas::Texts() const {
  std::vector<std::string> out;
  for (const auto& c : calls_) {
    if (c.op == DrawOp::kDrawText) out.push_back(c.text);
  }
  return out;
}

bool BeziersCross(const DrawCall& beziers, const Rect& box) {
  // Each segment traced in small steps; a step's point within half the pen
  // of the box is a stroke over it.
  constexpr int kSteps = 32;
  const float reach = beziers.pen.width / 2;
  const std::vector<Point>& p = beziers.points;
  // Neighbouring segments share an end point, so k moves by 3: seven points give segments at 0 and
  // 3. Fewer than four points give none, and adding to k instead of subtracting from size() avoids
  // unsigned wrap-around on an empty list.
  for (std::size_t k = 0; k + 3 < p.size(); k += 3) {
    for (int step = 0; step <= kSteps; ++step) {
      const float t = static_cast<float>(step) / kSteps;
      const float u = 1 - t;
      // The cubic Bézier weights of the four points, which add up to 1; at t = 0.5 they are 0.125,
      // 0.375, 0.375 and 0.125.
      const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      const auto at = [&](int Point::*axis) {
        return w0 * static_cast<float>(p[k].*axis) + w1 * static_cast<float>(p[k + 1].*axis) +
               w2 * static_cast<float>(p[k + 2].*axis) + w3 * static_cast<float>(p[k + 3].*axis);
      };
      const float x = at(&Point::x);
      const float y = at(&Point::y);
      // Tests a square of `reach` around the point. The comparisons are strict, so merely touching
      // an edge is no crossing: with reach 1 and box.left 10, x = 9 does not count.
      if (x + reach > static_cast<float>(box.left) && x - reach < static_cast<float>(box.right) &&
          y + reach > static_cast<float>(box.top) && y - reach < static_cast<float>(box.bottom)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace velmox::kit
