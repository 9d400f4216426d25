// Points, sizes, rectangles and colours of the kit, shaped like the Win32
// records the windows are written against (RECT: right and bottom exclusive).
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmox::kit {

// 32-bit colour 0xAARRGGBB, as skins write it ("#FF2B2B2B").
using ARGB = std::uint32_t;

constexpr std::uint8_t AlphaOf(ARGB c) {
  return static_cast<std::uint8_t>(c >> 24);
}
constexpr std::uint8_t RedOf(ARGB c) {
  return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t GreenOf(ARGB c) {
  return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t BlueOf(ARGB c) {
  return static_cast<std::uint8_t>(c);
}

struct Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  // Win32 PtInRect: the right and bottom edges lie outside.
  constexpr bool Contains(Point p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr Rect Offset(int dx, int dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  // Shrinks by the four margins of `inset` (each a distance, not a position).
  constexpr Rect Deflate(const Rect& inset) const {
    return {left + inset.left, top + inset.top, right - inset.right, bottom - inset.bottom};
  }
  // The common part; an empty rectangle at 0 when there is none.
  constexpr Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.IsEmpty() ? Rect{} : r;
  }
  constexpr Rect Union(const Rect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velmox::kit
