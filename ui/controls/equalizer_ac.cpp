// The response chart: curve sets, vertical range, painting and labels.
#include "ui/controls/equalizer_ac.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/paint_manager.h"
#include "kit/text_util.h"
#include "model/channel_records.h"
#include "model/model_config.h"
#include "ui/controls/chart_text.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/curve_path.h"

namespace velmox::ui {

namespace {

// Keeps copies of three sets of curves and paints them over a logarithmic frequency axis and a
// vertical axis split at a centre level. The setters pass through Fill, which replaces a whole set
// and asks for a repaint; DoPaint later reads the sets. Painting takes one plot rectangle from
// PlotRect and maps all points through XOf and YOf, so grid, curves and labels line up. Curve
// values are offsets from the centre, scaled by upper_ and lower_, while min_, max_ and the
// printed levels are absolute. Any change to the range must keep upper_ above zero and lower_
// below it, because the mapping divides by them.
constexpr int kFreqMax = model::kEqFreqMax;
constexpr int kLevelLines[] = {-15, -10, -5, 5, 10, 15};
// Entry 39 holds the same colour as entry 23, the palette's default for set B's curve 7.
constexpr int kSetCColor = 39;
constexpr float kCurveWidth = 2.0f;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int Round(double v) {
  return static_cast<int>(std::lround(v));
}

}  // namespace

const std::array<kit::ARGB, 48> UIEqualizerAc::kPalette = {
    // 0-15
    0xFFFF0000, 0xFFFF8040, 0xFFFFFF37, 0xFFB7FF4A, 0xFF00AEAE, 0xFF0000E3, 0xFF8600FF, 0xFFF00078,
    0xFFFF6600, 0xFFFFFF00, 0xFFAAFF00, 0xFF00FF22, 0xFF00FFFF, 0xFF0088FF, 0xFF0000FF, 0xFF8F00FF,
    // 16-23
    0xFFEF0000, 0xFFEF7030, 0xFFEFEF27, 0xFFA7EF3A, 0xFF009E9E, 0xFF0000D3, 0xFF7600EF, 0xFFE00068,
    // 24-31: entries 8-15 again
    0xFFFF6600, 0xFFFFFF00, 0xFFAAFF00, 0xFF00FF22, 0xFF00FFFF, 0xFF0088FF, 0xFF0000FF, 0xFF8F00FF,
    // 32-47: entries 16-31 again
    0xFFEF0000, 0xFFEF7030, 0xFFEFEF27, 0xFFA7EF3A, 0xFF009E9E, 0xFF0000D3, 0xFF7600EF, 0xFFE00068,
    0xFFFF6600, 0xFFFFFF00, 0xFFAAFF00, 0xFF00FF22, 0xFF00FFFF, 0xFF0088FF, 0xFF0000FF, 0xFF8F00FF};

UIEqualizerAc::UIEqualizerAc()
    : ChartControl({.style = kit::TextFlags::kVCenter | kit::TextFlags::kSingleLine,
                    .color = colors::kCaption}),
      second_color_(kPalette[kSetCColor]),
      grid_color_(colors::kGrid),
      centre_color_(colors::kZeroLine) {
  const int fmin = model::CurrentModel().mEQ_FREQ_MIN;
  // XOf takes the logarithm of fmin_, so a model minimum of zero or less is replaced by 20.
  fmin_ = fmin > 0 ? fmin : 20;
  grid_ = ChartGridFrequencies();
  bk_color_ = colors::kChartBackground;
  // clear() and a shrinking resize() keep the capacity, so repaints can reuse these buffers.
  points_.reserve(kLongPoints + 8);
  unused_points_.reserve(kLongPoints + 8);
}

// A count of zero or less returns before anything is touched, so it leaves the old curves in place
// rather than clearing them. A null array leaves its half of the set at zero; a non-null one must
// hold count blocks of N values, of which at most 16 are read.
template <int N>
void UIEqualizerAc::Fill(CurveSet<N>& set, const double* frequencies, const double* values,
                         int count, const std::uint8_t* visible) {
  if (count <= 0) return;
  count = std::min(count, kMaxCurves);
  set.count = count;
  set.visible.fill(0);
  for (int c = 0; c < count; ++c) set.visible[c] = visible ? visible[c] : 1;
  // Zeroing first means that a shorter set leaves no points of the previous one behind.
  std::memset(static_cast<void*>(set.freq.data()), 0, sizeof set.freq);
  std::memset(static_cast<void*>(set.value.data()), 0, sizeof set.value);
  for (int c = 0; c < count; ++c) {
    // Blocks lie back to back: with N = 121, curve 2 starts at element 242.
    const std::size_t at = static_cast<std::size_t>(c) * N;
    if (frequencies) std::copy_n(frequencies + at, N, set.freq[c].begin());
    if (values) std::copy_n(values + at, N, set.value[c].begin());
  }
  Invalidate();
}

// The unnamed int is ignored here and in the two setters below.
void UIEqualizerAc::SetCurves(const double* frequencies, const double* values, int count, int,
                              const std::uint8_t* visible) {
  Fill(a_, frequencies, values, count, visible);
}

void UIEqualizerAc::SetCurves121(const double* frequencies, const double* values, int count, int,
                                 const std::uint8_t* visible) {
  Fill(b_, frequencies, values, count, visible);
}

void UIEqualizerAc::SetSecondCurves(const double* frequencies, const double* values, int count, int,
                                    const std::uint8_t* visible) {
  Fill(c_, frequencies, values, count, visible);
}

int UIEqualizerAc::GetCurveCount(char set) const {
  switch (set) {
    case 'A':
      return a_.count;
    case 'B':
      return b_.count;
    case 'C':
      return c_.count;
    default:
      return 0;
  }
}

// A skin colour wins if the list reaches c. Otherwise the index is clamped into entries 0-15, so
// -1 gives entry 0 and 20 gives entry 15.
kit::ARGB UIEqualizerAc::LongCurveColor(int c) const {
  if (c >= 0 && static_cast<std::size_t>(c) < long_colors_.size()) return long_colors_[c];
  return kPalette[std::clamp(c, 0, kMaxCurves - 1)];
}

kit::ARGB UIEqualizerAc::ShortCurveColor(int c) const {
  if (c >= 0 && static_cast<std::size_t>(c) < short_colors_.size()) return short_colors_[c];
  // The clamp comes before the offset, which keeps the result within entries 16-31; curve 3 gets
  // entry 19.
  return kPalette[16 + std::clamp(c, 0, kMaxCurves - 1)];
}

bool UIEqualizerAc::SetGainRange(double minimum, double maximum, double centre) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(centre)) return false;
  // The strict comparisons keep both spans non-zero and of opposite sign, as ZeroY and YOf need
  // for their divisions. A range of 40 to 100 around 70 gives spans of 30 and -30.
  if (!(minimum < maximum) || !(maximum - centre > 0) || !(minimum - centre < 0)) return false;
  min_ = minimum;
  max_ = maximum;
  centre_ = centre;
  upper_ = maximum - centre;
  lower_ = minimum - centre;
  Invalidate();
  return true;
}

// Labels take room only at the left and the bottom, so the plot's top and right edges stay those
// of the control.
kit::Rect UIEqualizerAc::PlotRect() const {
  kit::Rect plot = pos_;
  if (axis_labels_ && manager_) {
    plot.left += Scale(label_width_);
    plot.bottom -= Scale(label_height_);
  }
  return plot;
}

float UIEqualizerAc::ZeroY(const kit::Rect& plot) const {
  return static_cast<float>(plot.top + plot.Height() * upper_ / (upper_ - lower_));
}

// fmin_ falls on the left edge and kFreqMax on the right, with equal frequency ratios equally far
// apart. Zero, negative and NaN inputs have no usable logarithm and go to the left edge. Nothing
// else is clamped, so a frequency outside the axis lands outside the plot.
float UIEqualizerAc::XOf(double frequency, const kit::Rect& plot) const {
  if (!(frequency > 0)) return static_cast<float>(plot.left);
  const double lmin = std::log10(static_cast<double>(fmin_));
  const double lmax = std::log10(static_cast<double>(kFreqMax));
  return static_cast<float>(plot.left +
                            plot.Width() * (std::log10(frequency) - lmin) / (lmax - lmin));
}

// Each side of the centre uses its own span. With spans 20 and -20 and a plot from 0 to 200, y0 is
// 100, 10 maps to 50 and -10 to 150; the negative quotient is positive because lower_ is negative
// too. Values beyond a span are not clamped, and NaN falls through to the centre line.
float UIEqualizerAc::YOf(double value, const kit::Rect& plot) const {
  const double y0 = ZeroY(plot);
  if (value > 0) return static_cast<float>(y0 - (y0 - plot.top) * value / upper_);
  if (value < 0) return static_cast<float>(y0 + (plot.bottom - y0) * value / lower_);
  return static_cast<float>(y0);
}

bool UIEqualizerAc::DoPaint(kit::Canvas& canvas, const kit::Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  const kit::Rect plot = PlotRect();
  // The clip covers the whole control, not just the plot, because the axis labels lie outside the
  // plot. It must be popped before returning.
  canvas.PushClip(pos_);
  canvas.FillRect(pos_, bk_color_);
  canvas.DrawRect(pos_, 1, grid_color_);

  auto level_line = [&](double value) {
    const int y = Round(YOf(value, plot));
    canvas.DrawLine({plot.left, y}, {plot.right, y}, 1, grid_color_, kit::LineStyle::kDot);
  };
  if (axis_labels_) {
    // These levels are absolute and YOf expects offsets: with a centre of 70, 40 becomes -30 and
    // 100 becomes 30.
    for (int v = 40; v <= 100; v += 10) level_line(v - centre_);
  } else {
    for (int v : kLevelLines) level_line(v);
  }
  const int y0 = Round(ZeroY(plot));
  canvas.DrawLine({plot.left, y0}, {plot.right, y0}, 2, centre_color_, kit::LineStyle::kSolid);
  for (int f : grid_) {
    // This line would fall on the plot's right edge, where the frame is already drawn.
    if (f == kFreqMax) continue;
    const int x = Round(XOf(f, plot));
    canvas.DrawLine({x, plot.top}, {x, plot.bottom}, 1, grid_color_, kit::LineStyle::kSolid);
  }

  canvas.SetAntiAlias(true);
  // Set B: every point within the axis, through a cardinal spline.
  for (int c = 0; c < b_.count; ++c) {
    if (!b_.visible[c]) continue;
    points_.clear();
    for (int i = kShortPoints - 1; i >= 0; --i) {
      const double f = b_.freq[c][i];
      // Written as a negated test so that NaN frequencies are dropped too, along with the zeros of
      // a set filled without frequencies.
      if (!(f >= fmin_ && f <= kFreqMax)) continue;
      const float x = XOf(f, plot);
      const float y = YOf(b_.value[c][i], plot);
      // An infinite value gives an infinite y, which must not reach Round.
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      points_.push_back({Round(x), Round(y)});
    }
    canvas.DrawCurve(points_, {ShortCurveColor(c), kCurveWidth, kit::DashStyle::kSolid}, 0.5f);
  }

  // Shared by sets A and C. Its upper limit is set before each loop, since set A's may reach 100
  // Hz past the axis. The lambdas refer to the local plot, so the mapping must not outlive this
  // call.
  CurveMapping map;
  map.x_of = [&](double f) { return XOf(f, plot); };
  map.y_of = [&](double v) { return YOf(v, plot); };
  map.lo = fmin_;
  map.left = static_cast<float>(plot.left);
  // Set A: smoothed, dashed Bézier chains.
  map.hi = IsFifteenHertzModel() ? kFreqMax + 100 : kFreqMax;
  for (int c = 0; c < a_.count; ++c) {
    if (!a_.visible[c]) continue;
    const int n = BuildRunningMeanCurve(a_.freq[c], a_.value[c], {}, map, points_, unused_points_);
    // Below 2 the resize to n - 1 would leave no points, or wrap to a huge size for n = 0.
    if (n < 2) continue;
    points_.resize(static_cast<std::size_t>(n - 1));
    // A chain of cubic segments needs 3k + 1 points (4, 7, 10 and so on), so the padding has to
    // follow the resize.
    PadToBezierCount(points_);
    canvas.DrawBeziers(points_, {LongCurveColor(c), kCurveWidth, kit::DashStyle::kDash});
  }
  // Set C: smoothed, one colour, cardinal splines.
  map.hi = kFreqMax;
  for (int c = 0; c < c_.count; ++c) {
    if (!c_.visible[c]) continue;
    const int n = BuildRunningMeanCurve(c_.freq[c], c_.value[c], {}, map, points_, unused_points_);
    if (n < 2) continue;
    points_.resize(static_cast<std::size_t>(n - 1));
    canvas.DrawCurve(points_, {second_color_, kCurveWidth, kit::DashStyle::kSolid}, 0.5f);
  }
  canvas.SetAntiAlias(false);

  if (axis_labels_) PaintAxisLabels(canvas, plot);
  canvas.PopClip();
  return true;
}

void UIEqualizerAc::PaintAxisLabels(kit::Canvas& canvas, const kit::Rect& plot) {
  using namespace kit::TextFlags;
  // The height of the strip under the plot also serves as the height of each level label's box.
  const int m = pos_.bottom - plot.bottom;
  if (!manager_ || plot.top >= plot.bottom || plot.left >= plot.right || m <= 0 || !(max_ > min_)) {
    return;
  }
  const kit::FontSpec font = Font(text_.font);
  char text[16];
  // Level labels, right-aligned left of the plot; the top and bottom ones
  // stay inside it.
  for (int v = 100; v >= 40; v -= 10) {
    if (v < min_ || v > max_) continue;
    // Linear between the absolute limits: for 40 to 100 over 300 pixels, level 70 lies 150 below
    // the top. This matches the level lines as long as the spans equal max_ - centre_ and min_ -
    // centre_.
    const int yc = Round(plot.top + (plot.bottom - plot.top) * (max_ - v) / (max_ - min_));
    kit::Rect r{pos_.left, yc - m / 2, plot.left - 2, yc + m / 2};
    if (v == Round(max_)) {
      r.top = plot.top;
      r.bottom = plot.top + m;
    } else if (v == Round(min_)) {
      r.top = plot.bottom - m;
      r.bottom = plot.bottom;
    }
    std::snprintf(text, sizeof text, "%d", v);
    canvas.DrawText(r, text, font, text_.color, kRight | kVCenter | kSingleLine | kNoPrefix);
  }
  // Frequency labels under the plot; the first and last stay inside it.
  static constexpr int kLabels[] = {20,   30,   40,   50,   60,   70,   80,    90,   100,  200,
                                    300,  400,  500,  600,  700,  800,  900,   1000, 2000, 3000,
                                    4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
  constexpr int kCount = static_cast<int>(std::size(kLabels));
  struct Label {
    kit::Rect rect;
    unsigned align;
    int left;  // extent of the text itself
    int right;
    char text[16];
  };
  Label labels[kCount];
  kit::TextMeasurer& measurer = manager_->GetTextMeasurer();
  for (int i = 0; i < kCount; ++i) {
    const int f = kLabels[i];
    Label& l = labels[i];
    int x = Round(XOf(f, plot));
    // Moving 900 by 4 and 1000 by 8 widens the gaps from 800 to 900 and from 900 to 1000 by 4
    // scaled units each.
    if (f == 900) x += Scale(4);
    if (f == 1000) x += Scale(8);
    const int width = f < 100 ? 14 : (f < 1000 ? 18 : 26);
    l.rect = {x - width / 2, plot.bottom, x + width / 2, pos_.bottom};
    l.align = kCenter;
    if (i == 0) {
      l.rect.left = plot.left;
      l.rect.right = plot.left + width;
      l.align = kLeft;
    } else if (i == kCount - 1) {
      l.rect.right = plot.right;
      l.rect.left = plot.right - width;
      l.align = kRight;
    }
    if (f < 1000) {
      std::snprintf(l.text, sizeof l.text, "%d", f);
    } else {
      std::snprintf(l.text, sizeof l.text, "%dK", f / 1000);
    }
    // The box width is fixed, so the text may overhang it; the collision test uses the measured
    // extent instead.
    const int tw = measurer.MeasureText(l.text, font, kSingleLine, 0).cx;
    if (l.align == kLeft) {
      l.left = l.rect.left;
    } else if (l.align == kRight) {
      l.left = l.rect.right - tw;
    } else {
      l.left = (l.rect.left + l.rect.right - tw) / 2;
    }
    l.right = l.left + tw;
  }
  // On a narrow chart the labels would run into each other: the ends and the
  // 1-2-5 steps go first, any other label only where it has room.
  auto rank = [&](int i) {
    if (i == 0 || i == kCount - 1) return 0;
    // Reduces the frequency to its leading digit: 5000 gives 5 and rank 1, 700 gives 7 and rank 2.
    int mantissa = kLabels[i];
    while (mantissa >= 10) mantissa /= 10;
    return (mantissa == 1 || mantissa == 2 || mantissa == 5) ? 1 : 2;
  };
  bool shown[kCount] = {};
  const int gap = Scale(4);
  // A label once shown is never withdrawn, so lower ranks claim their room first and later passes
  // fill what is left.
  for (int pass = 0; pass <= 2; ++pass) {
    for (int i = 0; i < kCount; ++i) {
      if (rank(i) != pass) continue;
      bool room = true;
      for (int j = 0; j < kCount && room; ++j) {
        if (!shown[j]) continue;
        // Two labels fit if one ends at least gap before the other starts: with a gap of 4, text
        // ending at 114 allows a neighbour from 118 on, not from 117.
        room = labels[i].right + gap <= labels[j].left || labels[j].right + gap <= labels[i].left;
      }
      shown[i] = room;
    }
  }
  for (int i = 0; i < kCount; ++i) {
    if (!shown[i]) continue;
    canvas.DrawText(labels[i].rect, labels[i].text, font, text_.color,
                    labels[i].align | kVCenter | kSingleLine | kNoPrefix | kNoClip);
  }
}

void UIEqualizerAc::DoEvent(kit::TEventUI& event) {
  if (TakeFocusEvent(event)) return;
  CControlUI::DoEvent(event);
}

// Names are offered to the shared chart attributes first, then matched here, and the rest go to
// the base class. Only those matched here reach the Invalidate at the end.
void UIEqualizerAc::SetAttribute(std::string_view name, std::string_view value) {
  if (SetChartAttribute(name, value)) return;
  if (name == "centerlinecolor") {
    centre_color_ = kit::ParseColor(value);
  } else if (name == "gridcolor") {
    grid_color_ = kit::ParseColor(value);
  } else if (name == "longcurvecolor") {
    long_colors_ = ParseColorList(value, kMaxCurves);
  } else if (name == "shortcurvecolor") {
    short_colors_ = ParseColorList(value, kMaxCurves);
  } else if (name == "secondcurvecolor") {
    second_color_ = kit::ParseColor(value);
  } else if (name == "axislabels") {
    axis_labels_ = value == "true";
    // Printed levels are absolute, so the spans must follow the range for lines and labels to
    // agree; the defaults go from 20 and -20 to 30 and -30. Switching labels off leaves the spans
    // as they are.
    if (axis_labels_) {
      upper_ = max_ - centre_;
      lower_ = min_ - centre_;
    }
  } else if (name == "axislabelwidth") {
    label_width_ = kit::ParseSkinInt(value);
  } else if (name == "axislabelheight") {
    label_height_ = kit::ParseSkinInt(value);
  } else {
    CControlUI::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

}  // namespace velmox::ui
