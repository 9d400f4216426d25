// Band numbers placed clear of the curve, the points and each other.
#include "ui/controls/band_number_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velmox::ui {

namespace {

bool Overlaps(const kit::Rect& a, const kit::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether `box` comes within `margin` of the curve. A cubic Bézier segment
// lies inside the box of its four points, so a box clear of every segment's
// points (widened by the stroke) is clear of the curve as drawn.
bool NearCurve(const kit::Rect& box, std::span<const kit::Point> curve, int margin) {
  for (std::size_t k = 0; k + 1 < curve.size(); k += 3) {
    const std::size_t last = std::min(k + 3, curve.size() - 1);
    kit::Rect segment{curve[k].x, curve[k].y, curve[k].x, curve[k].y};
    for (std::size_t j = k + 1; j <= last; ++j) {
      segment.left = std::min(segment.left, curve[j].x);
      segment.right = std::max(segment.right, curve[j].x);
      segment.top = std::min(segment.top, curve[j].y);
      segment.bottom = std::max(segment.bottom, curve[j].y);
    }
    const kit::Rect stroke{segment.left - margin, segment.top - margin, segment.right + margin + 1,
                           segment.bottom + margin + 1};
    if (Overlaps(box, stroke)) return true;
  }
  return false;
}

// `box` moved inside `chart` (a box larger than the chart keeps its left
// and top edges on the chart's).
kit::Rect MovedInside(kit::Rect box, const kit::Rect& chart) {
  const int dx = std::max(chart.left - box.left, std::min(0, chart.right - box.right));
  const int dy = std::max(chart.top - box.top, std::min(0, chart.bottom - box.bottom));
  return box.Offset(dx, dy);
}

// A place beside a point: -1, 0 or 1 on each axis (left, centred, right;
// above, centred, below).
struct Side {
  int x;
  int y;
};

// The box of `size` `gap` away from `p` on `side`.
kit::Rect BoxBeside(kit::Point p, kit::Size size, Side side, int gap) {
  const int left = side.x == 0 ? p.x - size.cx / 2 : (side.x > 0 ? p.x + gap : p.x - gap - size.cx);
  const int top = side.y == 0 ? p.y - size.cy / 2 : (side.y > 0 ? p.y + gap : p.y - gap - size.cy);
  return {left, top, left + size.cx, top + size.cy};
}

}  // namespace

void PlaceBandNumbers(const BandNumberScene& scene, std::span<kit::Rect> out) {
  const auto scaled = [&](int n) { return n * scene.scale / 100; };
  const std::size_t count =
      std::min({out.size(), scene.bands.size(), scene.points.size(), scene.sizes.size()});
  const int curve_margin = scaled(2);
  const int point_margin = std::max(1, scaled(1));
  // Nearest first: the side away from the curve at the point (above a boost,
  // where a peak's curve falls away on both sides; below a cut), the other
  // side, the corners, then level with the point; each ring a step further
  // out.
  constexpr int kGaps[] = {4, 10, 16, 22};
  for (std::size_t i = 0; i < count; ++i) {
    const kit::Point p = scene.points[i];
    const kit::Size size{scene.sizes[i].cx + scaled(2), scene.sizes[i].cy};
    const int v = scene.bands[i].gain >= 0.0f ? -1 : 1;
    const std::array<Side, 8> sides{
        {{0, v}, {0, -v}, {1, v}, {-1, v}, {1, -v}, {-1, -v}, {1, 0}, {-1, 0}}};
    const auto covers_mark = [&](const kit::Rect& box) {
      for (std::size_t j = 0; j < scene.points.size(); ++j) {
        const kit::Point q = scene.points[j];
        const int half = scene.point_half + point_margin;
        if (Overlaps(box, {q.x - half, q.y - half, q.x + half, q.y + half})) return true;
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (Overlaps(box, out[j])) return true;
      }
      return false;
    };
    // A number on the curve can still be read; one on another number or on
    // a point hides it.
    int best_cost = 4;
    for (int gap : kGaps) {
      for (Side side : sides) {
        const kit::Rect box = MovedInside(BoxBeside(p, size, side, scaled(gap)), scene.chart);
        const int cost =
            (NearCurve(box, scene.curve, curve_margin) ? 1 : 0) + (covers_mark(box) ? 2 : 0);
        if (cost < best_cost) {
          best_cost = cost;
          out[i] = box;
        }
        if (cost == 0) break;
      }
      if (best_cost == 0) break;
    }
  }
}

void ShowApartNumbers(std::span<const kit::Rect> boxes, int first, int gap, std::span<bool> shown) {
  const std::size_t count = std::min(boxes.size(), shown.size());
  std::fill(shown.begin(), shown.end(), false);
  const auto clear_of_shown = [&](std::size_t i) {
    const kit::Rect& b = boxes[i];
    const kit::Rect near{b.left - gap, b.top - gap, b.right + gap, b.bottom + gap};
    for (std::size_t j = 0; j < count; ++j) {
      if (shown[j] && Overlaps(near, boxes[j])) return false;
    }
    return true;
  };
  if (first >= 0 && static_cast<std::size_t>(first) < count) {
    shown[static_cast<std::size_t>(first)] = true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!shown[i]) shown[i] = clear_of_shown(i);
  }
}

}  // namespace velmox::ui
