// Where the EQ chart's band numbers stand when they stand off the curve: the
// curve drawn is the sum of every band, so it need not pass through a band's
// point, and a number placed by its own band's gain alone can sit on it.
// Each number is placed beside its point, clear of the curve as it is drawn,
// of every band's point and of the numbers placed before it. And, wherever
// the numbers stand, which of them are shown: none touches another.
#pragma once

#include <span>

#include "kit/geometry.h"
#include "model/channel_records.h"

namespace velmox::ui {

struct BandNumberScene {
  kit::Rect chart;                       // the numbers stay inside it
  std::span<const model::EqBand> bands;  // a boost's number prefers above its point, a cut's below
  std::span<const kit::Point> points;    // each band's point
  std::span<const kit::Size> sizes;      // each number's text size
  // The points the curve is drawn through as a chain of cubic Béziers
  // (segments of four points, each sharing its ends with its neighbours).
  std::span<const kit::Point> curve;
  int point_half = 0;  // half the side of the square that marks a point
  int scale = 100;     // percent
};

// One rectangle per band (as many as `out` holds, at most one per point):
// the nearest place to its point that is clear of the curve, the points and
// the numbers before it; where no place is, the nearest that covers no
// number and no point; else the nearest of all.
void PlaceBandNumbers(const BandNumberScene& scene, std::span<kit::Rect> out);

// Which numbers are shown (`shown`, one per box), each number's text filling
// its box in `boxes`: a number that would come closer than `gap` to one
// shown already, or overlap it, is left out, so no two digits run together
// ("3031" where the top bands crowd). The `first` band's number (the
// selected one; -1 none) is shown before any other, then the rest from the
// lowest band up, so crowded bands show every other number.
void ShowApartNumbers(std::span<const kit::Rect> boxes, int first, int gap, std::span<bool> shown);

}  // namespace velmox::ui
