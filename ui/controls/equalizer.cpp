// The EQ chart: storage, geometry, painting and the drag state machine.
#include "ui/controls/equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "model/model_config.h"
#include "model/unit_text.h"
#include "ui/controls/band_number_layout.h"
#include "ui/controls/chart_text.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/curve_path.h"
#include "ui/controls/eq_chart_scale.h"

namespace velmox::ui {

namespace {

// Draws the EQ chart and turns mouse drags into band, Q and pass-filter changes. The owner's data
// is copied in; a full layout computes the band points, then places numbers, the selected band's
// label and handles, and the filter markers. Later paints repeat only the placing, so a dragged
// point stays where the mouse put it. A press chooses the drag state, moves edit the stored values
// and notify by name, and the release sends the matching "_release" notice. Curve traces share one
// pair of point buffers, so a trace is valid only until the next.
constexpr int kFreqMax = model::kEqFreqMax;
constexpr int kDbLines[] = {-15, -10, -5, 5, 10};
// Text beyond 95 characters is cut. The arguments reach snprintf unchecked, so their types must
// match the format and strings must be passed as C strings.
std::string Format(const char* format, auto... args) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// `color` at `weight` (0..255) over `background`: an opaque colour when both
// are opaque, so a dimmed curve is drawn as cheaply as a bright one.
kit::ARGB Dim(kit::ARGB color, kit::ARGB background, unsigned weight) {
  // Over a background that is not opaque there is no fixed colour to mix with, so only the alpha
  // is scaled: an opaque colour at weight 180 gets alpha 180.
  if (kit::AlphaOf(background) != 0xFF) {
    return (color & 0x00FFFFFFu) |
           (static_cast<kit::ARGB>(kit::AlphaOf(color) * weight / 255u) << 24);
  }
  auto mix = [&](int shift) {
    const unsigned c = (color >> shift) & 0xFFu;
    const unsigned b = (background >> shift) & 0xFFu;
    // Adding 127 rounds to nearest in integer arithmetic: 200 over 20 at weight 180 gives 37627 /
    // 255 = 147.
    return ((c * weight + b * (255u - weight) + 127u) / 255u) << shift;
  };
  return (color & 0xFF000000u) | mix(16) | mix(8) | mix(0);
}

// A span `full` wide centred on `at` (`half` each side), moved inside
// lo..hi with its width kept when it would reach over either edge.
std::pair<int, int> SpanInside(int at, int lo, int hi, int half, int full) {
  // With lo 0, half 8 and full 16, a centre at 3 gives 0..16 and one at 50 gives 42..58. The low
  // edge is tested first.
  if (at < lo + half) return {lo, lo + full};
  if (at > hi - half) return {hi - full, hi};
  return {at - half, at + half};
}

kit::ARGB WithAlpha(kit::ARGB color, unsigned alpha) {
  return (color & 0x00FFFFFFu) | (static_cast<kit::ARGB>(alpha & 0xFFu) << 24);
}

}  // namespace

UIEqualizer::UIEqualizer()
    : ChartControl({.style = kit::TextFlags::kCenter | kit::TextFlags::kVCenter |
                             kit::TextFlags::kSingleLine,
                    .color = colors::kCaption}),
      selected_color_(colors::kAccent),
      grid_color_(colors::kGrid),
      zero_line_color_(colors::kZeroLine),
      bypass_color_(colors::kBypassText),
      other_alpha_(colors::kOtherCurveAlpha),
      faint_alpha_(colors::kFaintCurveAlpha) {
  const model::ModelConfig& m = model::CurrentModel();
  // The lowest frequency goes into a logarithm, so a model value of zero or less is replaced by 20
  // Hz.
  fmin_ = m.mEQ_FREQ_MIN > 0 ? m.mEQ_FREQ_MIN : 20;
  grid_ = ChartGridFrequencies();
  // These models replace the defaults here, in the constructor; skin attributes applied afterwards
  // can still override them.
  if (m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE) {
    text_.color = colors::kGrayBlueText;
    grid_color_ = colors::kGrayBlueText;
    zero_line_color_ = colors::kGrayBlueText;
  }
  bk_color_ = colors::kChartBackground;
  // The spare room covers the two fill corners and the Bézier padding, so drawing a full curve
  // does not reallocate.
  mag_points_.reserve(kCurvePoints + 8);
  phase_points_.reserve(kCurvePoints + 8);
}

int UIEqualizer::ScalePercent() const {
  return manager_ ? manager_->GetScale() : 100;
}

int UIEqualizer::S(int n) const {
  // Integer division cuts the fraction: S(3) is 3 at 125 percent and 4 at 150.
  return n * ScalePercent() / 100;
}

// ------------------------------------------------------------ owner calls

void UIEqualizer::SetBands(const model::EqBand* bands, int count, int selected) {
  chart_ = pos_;
  // A null array counts as no bands, and more bands than the storage holds are dropped.
  count = std::clamp(count, 0, bands ? kMaxBands : 0);
  all_gains_zero_ = true;
  for (int i = 0; i < count; ++i) {
    bands_[i] = bands[i];
    // One gain other than exactly zero is enough to keep the all-bypass text off the chart.
    if (bands[i].gain != 0.0f) all_gains_zero_ = false;
  }
  band_count_ = count;
  selected_ = selected;
  // The user data carries the selected band's index as text, counted from 0 while the drawn
  // numbers count from 1. A selection outside the bands leaves the previous text in place.
  if (selected >= 0 && selected < count) SetUserData(Format("%d", selected));
  FullLayout();
}

void UIEqualizer::SetPassFilters(int high_pass, int low_pass) {
  // A frequency off the axis is stored as -1, which means "no marker" to the layout, the painting
  // and the drag limits alike.
  auto in_range = [&](int f) { return f >= fmin_ && f <= kFreqMax; };
  high_pass_ = in_range(high_pass) ? high_pass : -1;
  low_pass_ = in_range(low_pass) ? low_pass : -1;
  LayoutMarkers();
}

void UIEqualizer::SetCurves(const double* frequencies, const double* magnitudes,
                            const double* phases, int count, int current,
                            const std::uint8_t* visible, float value) {
  // A call without curves keeps the ones already shown.
  if (count <= 0) return;
  count = std::min(count, kCurveSlots);
  curve_count_ = count;
  visible_.fill(0);
  // Without a visibility list every given curve is shown; slots past the count stay hidden.
  for (int c = 0; c < count; ++c) visible_[c] = visible ? visible[c] : 1;
  // Slots are zeroed before copying, so an array that was not given reads as zeros rather than as
  // the previous curve's data.
  curves_.assign(static_cast<std::size_t>(count), Slot3{});
  for (int c = 0; c < count; ++c) {
    // The arrays are flat, one curve after another: curve 2 starts at element 2 * kCurvePoints.
    // Each array given must therefore hold count * kCurvePoints values.
    const std::size_t at = static_cast<std::size_t>(c) * kCurvePoints;
    if (frequencies) std::copy_n(frequencies + at, kCurvePoints, curves_[c].freq.begin());
    if (magnitudes) std::copy_n(magnitudes + at, kCurvePoints, curves_[c].mag.begin());
    if (phases) std::copy_n(phases + at, kCurvePoints, curves_[c].phase.begin());
  }
  current_ = current;
  value_ = value;
  // The numbers keep clear of the curve just given (a press finds them
  // where the next paint draws them).
  if (layout_valid_) LayoutNumbers();
  Invalidate();
}

void UIEqualizer::SetFaintChannels(std::span<const std::uint8_t> faint) {
  // A list shorter than the slots leaves the remaining channels not faint, and extra entries are
  // ignored.
  std::array<std::uint8_t, kCurveSlots> next{};
  std::copy_n(faint.begin(), std::min(faint.size(), next.size()), next.begin());
  // An unchanged list costs no repaint.
  if (next == faint_) return;
  faint_ = next;
  Invalidate();
}

// ------------------------------------------------------------ geometry

float UIEqualizer::FrequencyToX(float frequency) const {
  return ChartScale().FrequencyToX(frequency);
}

int UIEqualizer::XToFrequency(int x) const {
  return ChartScale().XToFrequency(x);
}

float UIEqualizer::GainToY(float gain) const {
  return ChartScale().GainToY(gain);
}

float UIEqualizer::YToGain(int y) const {
  return ChartScale().YToGain(y);
}

kit::Point UIEqualizer::ClampToChart(kit::Point p) const {
  // std::clamp needs its low bound no greater than its high one, so the upper bound is raised to
  // the lower for an inverted rectangle.
  return {std::clamp(p.x, chart_.left, std::max(chart_.left, chart_.right)),
          std::clamp(p.y, chart_.top, std::max(chart_.top, chart_.bottom))};
}

float UIEqualizer::QFromX(int x) const {
  const model::ModelConfig& m = model::CurrentModel();
  // Q follows the horizontal distance from the selected point. Without a selection the distance is
  // 0 and becomes the nearest one below.
  const int px = HasSelection() ? points_[selected_].x : x;
  int d = std::abs(x - px);
  const int nearest = S(3);
  const int farthest = S(162);
  if (d < nearest) d = nearest;
  if (d >= farthest) d = farthest;
  // At a very small scale S(3) can be 0; this keeps the division below defined.
  if (d <= 0) d = 1;
  // At 100 percent, 81 pixels give Q 1, 162 give 0.5 and 3 give 27, before the model's limits
  // apply. LayoutSelected places the handles by the inverse of this formula, so change both
  // together.
  const float q = (ScalePercent() * 81 / 100.0f) / static_cast<float>(d);
  return std::clamp(q, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
}

kit::Rect UIEqualizer::PointRect(kit::Point p) const {
  const int half = S(8);
  const int full = S(16);
  kit::Rect r;
  // Near an edge the square shifts instead of shrinking, so a band at the chart's border keeps its
  // full target for the mouse.
  std::tie(r.left, r.right) = SpanInside(p.x, chart_.left, chart_.right, half, full);
  std::tie(r.top, r.bottom) = SpanInside(p.y, chart_.top, chart_.bottom, half, full);
  return r;
}

kit::Rect UIEqualizer::NumberRect(std::size_t band) const {
  // Off the curve a number has a rectangle of its own; otherwise it is drawn in the point's hit
  // square.
  return numbers_off_curve_ ? number_rects_[band] : hit_[band];
}

kit::Rect UIEqualizer::NumberTextBox(std::size_t band) const {
  const kit::Rect r = NumberRect(band);
  const kit::Size text = number_sizes_[band];
  // The digits are centred in their rectangle, so spacing is judged by the text itself and not by
  // the larger hit square.
  const int left = r.left + (r.Width() - text.cx) / 2;
  const int top = r.top + (r.Height() - text.cy) / 2;
  return {left, top, left + text.cx, top + text.cy};
}

void UIEqualizer::LayoutNumbers() {
  // The off-curve places must be renewed first, because the text boxes below are taken from them.
  PlaceNumbersOffCurve();
  // Digits that touch read as one number ("3031"): such a number is left
  // out, at least a space's width from the next one shown.
  std::array<kit::Rect, kMaxBands> boxes{};
  const auto count = static_cast<std::size_t>(band_count_);
  for (std::size_t i = 0; i < count; ++i) boxes[i] = NumberTextBox(i);
  // The selected band goes first, so its number stays shown even where neighbours crowd it. The
  // gap is at least 2 pixels at small scales.
  ShowApartNumbers(std::span(boxes).first(count), HasSelection() ? selected_ : -1,
                   std::max(2, S(3)), std::span(number_shown_).first(count));
}

void UIEqualizer::PlaceNumbersOffCurve() {
  if (!numbers_off_curve_) return;
  // The current curve's chain as DrawChannel draws it: all but its lowest
  // point (a slot without a curve draws none).
  int n = 0;
  if (current_ >= 0 && static_cast<std::size_t>(current_) < curves_.size()) {
    // Only the magnitude matters here, so the phase is left out. The trace overwrites the shared
    // point buffer, and the span below must be used before another trace runs.
    n = TraceChannel(current_, false);
  }
  const auto chain =
      std::span<const kit::Point>(mag_points_).first(n > 1 ? static_cast<std::size_t>(n - 1) : 0);
  const auto count = static_cast<std::size_t>(band_count_);
  // Each number stands beside its point's mark as drawn.
  std::array<kit::Point, kMaxBands> marks{};
  // Marks are moved inside the chart, so they can differ from the raw points at the edges; placing
  // by the raw points could put a number on a mark.
  for (std::size_t i = 0; i < count; ++i) marks[i] = MarkCentre(static_cast<int>(i));
  PlaceBandNumbers({.chart = chart_,
                    .bands = std::span(bands_).first(count),
                    .points = std::span(marks).first(count),
                    .sizes = std::span(number_sizes_).first(count),
                    .curve = chain,
                    .point_half = PointMarkHalf(),
                    .scale = ScalePercent()},
                   std::span(number_rects_).first(count));
}

bool UIEqualizer::HitsBand(int band, kit::Point p) const {
  const auto i = static_cast<std::size_t>(band);
  // The point's square answers even when its number is left out; a hidden number's rectangle does
  // not, so an unseen number cannot catch the mouse.
  return hit_[i].Contains(p) ||
         (numbers_off_curve_ && number_shown_[i] && NumberRect(i).Contains(p));
}

kit::Rect UIEqualizer::MarkerRect(int frequency, bool low_pass) const {
  const model::ModelConfig& m = model::CurrentModel();
  const bool full_names = m.mUSE_FULL_PASS_FILTER_NAME;
  // Half the marker's width before scaling: 42 pixels for the three-letter names, 14 for one
  // letter.
  const int w = full_names ? 21 : 7;
  const float x = FrequencyToX(static_cast<float>(frequency));
  kit::Rect r;
  r.left = static_cast<int>(std::lround(x - S(w)));
  r.right = static_cast<int>(std::lround(x + S(w)));
  // A marker reaching over an edge is shifted inside at its full width, so its text still fits.
  // The right edge is handled last and wins on a chart too narrow for both.
  if (r.left < chart_.left) {
    r.left = chart_.left;
    r.right = chart_.left + S(2 * w);
  }
  if (r.right > chart_.right) {
    r.right = chart_.right;
    r.left = chart_.right - S(2 * w);
  }
  if (!low_pass) {
    r.top = static_cast<int>(GainToY(-8.0f));
    r.bottom = r.top + S(10);
  } else {
    // With one-letter names the low-pass marker stands 3 dB lower than the high-pass one; full
    // names share the -8 dB row.
    r.top = static_cast<int>(std::lround(GainToY(full_names ? -8.0f : -11.0f)));
    r.bottom = r.top + S(10) + 2;
  }
  return r;
}

void UIEqualizer::LayoutMarkers() {
  // A marker switched off gets an empty rectangle, which replaces the place it had before.
  hp_rect_ = high_pass_ != -1 ? MarkerRect(high_pass_, false) : kit::Rect{};
  lp_rect_ = low_pass_ != -1 ? MarkerRect(low_pass_, true) : kit::Rect{};
}

void UIEqualizer::LayoutSelected() {
  // Cleared before the early return, so losing the selection also removes the old label and Q
  // handles.
  value_label_.clear();
  value_rect_ = {};
  q_rect_ = {};
  if (!HasSelection() || selected_ >= band_count_) return;
  const model::ModelConfig& m = model::CurrentModel();
  const model::EqBand& band = bands_[selected_];
  const kit::Point p = points_[selected_];
  // A drag moves the point without its hit square; this brings the square back under the point.
  hit_[selected_] = PointRect(p);

  int half = 0;
  int full = 0;
  if (show_q_) {
    // The longer text with frequency and Q takes a box three times as wide as the gain alone.
    value_label_ = Format("%d Hz %s Q %s dB", band.freq, model::FixedText(band.q, 2).c_str(),
                          model::FixedText(band.gain, 1).c_str());
    half = S(75);
    full = S(150);
  } else {
    value_label_ = model::FixedText(band.gain, 1) + " dB";
    half = S(25);
    full = S(50);
  }
  kit::Rect& r = value_rect_;
  std::tie(r.left, r.right) = SpanInside(p.x, chart_.left, chart_.right, half, full);
  // Above the point near the bottom, below it elsewhere, pinned near the edges.
  const int top = chart_.top;
  const int bottom = chart_.bottom;
  int q_top = 0;
  int q_bottom = 0;
  // Too near the top, label and handles are pinned to the edge, no longer following the point.
  if (p.y < top + S(14)) {
    r.top = top + S(22);
    r.bottom = top + S(37);
    q_top = top + S(12);
    q_bottom = top + S(20);
  } else if (bottom - S(29) < p.y && p.y < bottom - S(10)) {
    // Here a label below would cross the bottom edge, so it goes above, with the handles between
    // it and the point.
    r.top = p.y - S(29);
    r.bottom = p.y - S(14);
    q_top = p.y - S(12);
    q_bottom = p.y - S(4);
  } else if (p.y < bottom - S(10)) {
    // At 100 percent the lowest point that comes here is at bottom - 29, and its label then ends
    // exactly on the bottom edge.
    r.top = p.y + S(14);
    r.bottom = p.y + S(29);
    q_top = p.y + S(4);
    q_bottom = p.y + S(12);
  } else {
    r.top = bottom - S(37);
    r.bottom = bottom - S(22);
    q_top = bottom - S(20);
    q_bottom = bottom - S(12);
  }

  // The value label takes the side of the point its number leaves free.
  if (numbers_off_curve_) {
    const kit::Rect number = NumberRect(static_cast<std::size_t>(selected_));
    // Only the vertical extents are compared; when they overlap, the label changes sides if the 29
    // scaled pixels it needs are free there, and otherwise stays where it was.
    const bool overlaps = r.top < number.bottom && number.top < r.bottom;
    if (overlaps && number.top >= p.y && p.y - S(29) >= top) {
      r.top = p.y - S(29);
      r.bottom = p.y - S(14);
      q_top = p.y - S(12);
      q_bottom = p.y - S(4);
    } else if (overlaps && number.top < p.y && p.y + S(29) <= bottom) {
      r.top = p.y + S(14);
      r.bottom = p.y + S(29);
      q_top = p.y + S(4);
      q_bottom = p.y + S(12);
    }
  }

  if (show_q_) {
    const float q = std::clamp(band.q, m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX);
    // Q 1 puts the handles 81 pixels either side of the point, and Q 2 puts them 41 (40.5
    // rounded). The clamp above keeps a band value outside the model's limits from placing them by
    // an unlimited distance.
    const int d = static_cast<int>(std::lround(81.0f / q)) * ScalePercent() / 100;
    q_rect_[0] = {p.x - S(4) - d, q_top, p.x + S(4) - d, q_bottom};
    q_rect_[1] = {p.x - S(4) + d, q_top, p.x + S(4) + d, q_bottom};
  }
}

void UIEqualizer::FullLayout() {
  chart_ = pos_;
  const EqChartScale scale = EqChartScale::For(chart_, fmin_);
  y0_ = scale.y0;
  // Becomes true once the chart has a size. Until then mouse input is ignored and every paint does
  // the full layout.
  if (chart_.Width() != 0 && chart_.Height() != 0 && y0_ != 0) layout_valid_ = true;
  for (int i = 0; i < band_count_; ++i) {
    // Points come from the stored frequency and gain, so a resized chart moves every band to its
    // new place.
    points_[i] = {static_cast<int>(FrequencyToX(static_cast<float>(bands_[i].freq))),
                  static_cast<int>(GainToY(bands_[i].gain))};
    hit_[i] = PointRect(points_[i]);
    numbers_[i] = Format("%d", i + 1);
    // An estimate of 7 by 11 scaled pixels a digit, used until a manager is there to measure the
    // text.
    number_sizes_[i] = {S(7) * static_cast<int>(numbers_[i].size()), S(11)};
    if (manager_) {
      number_sizes_[i] = manager_->GetTextMeasurer().MeasureText(numbers_[i], Font(text_.font),
                                                                 kit::TextFlags::kSingleLine, 0);
    }
  }
  // Numbers come before the selected label, which reads its number's rectangle to choose a side.
  LayoutNumbers();
  LayoutSelected();
  LayoutMarkers();
}

void UIEqualizer::SetPos(const kit::Rect& rc, bool needInvalidate) {
  const kit::Rect before = pos_;
  ChartControl::SetPos(rc, needInvalidate);
  // Only a changed rectangle needs new points. Before the first valid layout this is left to the
  // paint.
  if (layout_valid_ && !(pos_ == before)) FullLayout();
}

// Leaves points_ alone: they may hold a drag position that recomputing from the rounded frequency
// would shift.
void UIEqualizer::LightLayout() {
  LayoutNumbers();
  LayoutSelected();
  LayoutMarkers();
}

kit::Point UIEqualizer::MarkCentre(int band) const {
  // Whole inside the chart, so the marks of the first and last bands, whose
  // points lie on its edges, are not cut in half.
  const int half = PointMarkHalf();
  const kit::Point p = points_[static_cast<std::size_t>(band)];
  // The inner max keeps the clamp bounds in order when the chart is smaller than a mark.
  return {std::clamp(p.x, chart_.left + half, std::max(chart_.left + half, chart_.right - half)),
          std::clamp(p.y, chart_.top + half, std::max(chart_.top + half, chart_.bottom - half))};
}

kit::Rect UIEqualizer::PointMark(int band) const {
  // The point itself, small, so the curve still shows where the band is.
  const int half = PointMarkHalf();
  const kit::Point c = MarkCentre(band);
  return {c.x - half, c.y - half, c.x + half, c.y + half};
}

kit::Rect UIEqualizer::NumberBacking(int band) const {
  // A band's number stands on its point, and the curve runs through every
  // point: through a flat band's number run the 0 dB line and the flat curve
  // as well, striking the digits out. A backing of the chart's background,
  // the digits' size with a little room, lets the lines pass behind them.
  const kit::Rect& hit = hit_[band];
  const kit::Size text = number_sizes_[band];
  // Capped at the hit square, so the backing of a wide number does not spread past it: at 100
  // percent, 14 pixels of text plus 4 becomes 16, not 18.
  const int width = std::min(hit.Width(), text.cx + S(4));
  const int height = std::min(hit.Height(), text.cy);
  const int left = hit.left + (hit.Width() - width) / 2;
  const int top = hit.top + (hit.Height() - height) / 2;
  return {left, top, left + width, top + height};
}

bool UIEqualizer::HitsQHandle(kit::Point p) const {
  // Without Q editing or a selection there are no handles, so no position counts as one.
  return show_q_ && HasSelection() && (q_rect_[0].Contains(p) || q_rect_[1].Contains(p));
}

// ------------------------------------------------------------ painting

kit::ARGB UIEqualizer::CurrentCurveColor() const {
  const model::ModelConfig& m = model::CurrentModel();
  // The model's forced colour comes first, then the grey/blue scheme, then the skin's list; the
  // fixed default serves a slot the list does not reach.
  if (m.mCRUVE_FORCE_COLOR != 0) return m.mCRUVE_FORCE_COLOR;
  if (m.mEQ_TEXT_LINE_GRAY_CURVE_BLUE) return colors::kGrayBlueCurve;
  if (current_ >= 0 && static_cast<std::size_t>(current_) < color_count_) {
    return curve_colors_[current_];
  }
  return colors::kCurrentCurve;
}

int UIEqualizer::TraceChannel(int slot, bool phase) {
  // A slot beyond the last SetCurves holds no curve: it reads as zeros.
  static const Slot3 kEmptySlot{};
  const Slot3& curve = static_cast<std::size_t>(slot) < curves_.size()
                           ? curves_[static_cast<std::size_t>(slot)]
                           : kEmptySlot;
  const bool fifteen = IsFifteenHertzModel();
  CurveMapping map;
  map.x_of = [this](double f) { return FrequencyToX(static_cast<float>(f)); };
  map.y_of = [this](double v) { return GainToY(static_cast<float>(v)); };
  // The lower limit lies 10 Hz under the axis, so a point just left of the chart still counts and
  // repeats the running value. With a lowest frequency of 20, 10 to 20100 Hz is used.
  map.lo = fifteen ? fmin_ : fmin_ - 10;
  map.hi = kFreqMax + 100;
  map.left = static_cast<float>(chart_.left);
  // The phase is drawn against its own degree scale: each value is carried
  // to the gain that shares its height (EqChartScale::PhaseToY).
  std::span<const double> second;
  if (phase) {
    // Field values become gains first: 12 (180 degrees) turns into 10, so one y mapping serves
    // both curves. The converted values live in a member because the span still refers to them
    // during the trace.
    std::transform(curve.phase.begin(), curve.phase.end(), phase_on_gain_.begin(),
                   [](double p) { return p * EqChartScale::kGainPerPhase; });
    second = phase_on_gain_;
  }
  // Fills mag_points_ and phase_points_, replacing what an earlier trace left. Without phase the
  // second list ends empty.
  return BuildRunningMeanCurve(curve.freq, curve.mag, second, map, mag_points_, phase_points_);
}

void UIEqualizer::DrawChannel(kit::Canvas& canvas, int slot, kit::ARGB color, float width,
                              bool fill) {
  const int n = TraceChannel(slot, show_phase_curve);
  if (n == 0) return;
  if (fill && n > 1) {
    const kit::Point first = mag_points_.front();
    const kit::Point last = mag_points_.back();
    // Points run from high frequency to low, right to left, so the outline continues down at the
    // left end and back along the bottom to the right.
    mag_points_.push_back({last.x, chart_.bottom});
    mag_points_.push_back({first.x, chart_.bottom});
    // A fill colour of 0 means the skin set none; the curve's own colour is then used at low
    // opacity.
    const kit::ARGB fill_color =
        fill_color_ != 0 ? fill_color_ : WithAlpha(color, colors::kFillAlpha);
    // The faint fill is drawn without anti-aliasing: its only slanted edge
    // lies under the curve's own stroke, and a smoothed fill of the whole
    // area below the curve cost about as much as the rest of the chart.
    canvas.SetAntiAlias(false);
    canvas.FillPolygon(mag_points_, fill_color);
    canvas.SetAntiAlias(true);
    // The two bottom corners must go before the stroke, or the curve would run down to the chart's
    // bottom edge.
    mag_points_.resize(static_cast<std::size_t>(n));
  }
  // The chain runs through all but the lowest point; whatever the grid, it
  // is padded to a whole number of Bézier segments so the curve is drawn.
  if (n < 2) return;
  mag_points_.resize(static_cast<std::size_t>(n - 1));
  // With n = 100 the chain has 99 points and gets one copy to reach 100, which is 3 * 33 + 1.
  PadToBezierCount(mag_points_);
  canvas.DrawBeziers(mag_points_, {color, width, kit::DashStyle::kSolid});
  if (show_phase_curve) {
    // Both lists got a point in the same steps of the trace, so the same cut fits the phase curve.
    phase_points_.resize(static_cast<std::size_t>(n - 1));
    PadToBezierCount(phase_points_);
    canvas.DrawBeziers(phase_points_, {color, width, kit::DashStyle::kDash});
  }
}

bool UIEqualizer::DoPaint(kit::Canvas& canvas, const kit::Rect& paint) {
  // Placement runs before the dirty-area test, so the hit rectangles are brought up to date even
  // when nothing is drawn.
  if (layout_valid_) {
    LightLayout();
  } else {
    FullLayout();
  }
  if (paint.Intersect(pos_).IsEmpty() && paint.Intersect(chart_).IsEmpty()) return true;
  const int s = ScalePercent();
  // At least one pixel, since scales under 100 percent would divide to zero.
  const int line = std::max(1, s / 100);
  const kit::Rect& c = chart_;
  canvas.PushClip(c);

  canvas.FillRect(c, bk_color_);
  canvas.DrawRect(c, line, grid_color_);
  const int y0 = static_cast<int>(y0_);
  canvas.DrawLine({c.left, y0}, {c.left + c.Width(), y0}, line, zero_line_color_,
                  kit::LineStyle::kSolid);
  for (int v : kDbLines) {
    const int y = static_cast<int>(GainToY(static_cast<float>(v)));
    canvas.DrawLine({c.left, y}, {c.right, y}, line, grid_color_, kit::LineStyle::kDot);
  }
  for (int f : grid_) {
    // The highest frequency falls on the right edge, where the border is already drawn.
    if (f == kFreqMax) continue;
    const int x = static_cast<int>(FrequencyToX(static_cast<float>(f)));
    canvas.DrawLine({x, c.top}, {x, c.bottom}, line, grid_color_, kit::LineStyle::kSolid);
  }

  // A logo takes the place of the all-bypass text; the two are not shown together.
  if (!curve_logo_.empty()) {
    DrawImage(canvas, curve_logo_);
  } else if (all_gains_zero_) {
    const std::string text =
        kit::CResourceManager::GetInstance().ResolveText("${all_bypass}", GetClass());
    canvas.DrawText({c.left, c.top + 40, c.right, c.bottom}, text, Font(bypass_font_),
                    bypass_color_, text_.style);
  }

  canvas.SetAntiAlias(true);
  const bool current_in_store = current_ >= 0 && current_ < kCurveSlots;
  const float other_width =
      (current_ < static_cast<int>(color_count_) ? 2.0f : 3.0f) * static_cast<float>(s) / 100.0f;
  for (int slot = 0; slot < curve_count_; ++slot) {
    // The current curve is left for last so it lies over the others. It is drawn even if its
    // visible flag is 0.
    if (slot == current_ || !visible_[slot]) continue;
    const kit::ARGB color =
        static_cast<std::size_t>(slot) < color_count_ ? curve_colors_[slot] : colors::kOtherCurve;
    // Muted channels use the faint weight in place of the usual one, not on top of it.
    DrawChannel(canvas, slot, Dim(color, bk_color_, faint_[slot] ? faint_alpha_ : other_alpha_),
                other_width, false);
  }
  if (current_in_store) {
    DrawChannel(canvas, current_, CurrentCurveColor(), 2.0f * static_cast<float>(s) / 100.0f, true);
  }

  const kit::FontSpec label_font = Font(text_.font);
  // Under the numbers, all before any number: the points' marks, or the
  // numbers' backings. A backing laid after a neighbour's number would hide
  // its digits where bands crowd (the "31" over the "0" of "30").
  for (int i = 0; i < band_count_; ++i) {
    const kit::ARGB color = i == selected_ ? selected_color_ : colors::kBandNumber;
    if (numbers_off_curve_) {
      canvas.FillRect(PointMark(i), color);
    } else if (number_shown_[static_cast<std::size_t>(i)]) {
      canvas.FillRect(NumberBacking(i), bk_color_);
    }
  }
  for (int i = 0; i < band_count_; ++i) {
    const kit::ARGB color = i == selected_ ? selected_color_ : colors::kBandNumber;
    const auto band = static_cast<std::size_t>(i);
    // Skips numbers LayoutNumbers left out to keep digits apart; off the curve, their point marks
    // are still drawn.
    if (!number_shown_[band]) continue;
    canvas.DrawText(NumberRect(band), numbers_[band], label_font, color, text_.style);
  }
  const bool selection = HasSelection() && selected_ < band_count_;
  if (selection)
    canvas.DrawText(value_rect_, value_label_, label_font, selected_color_, text_.style);
  if (selection && show_q_) {
    canvas.DrawRect(q_rect_[0], line, selected_color_);
    canvas.DrawRect(q_rect_[1], line, selected_color_);
  }
  const bool full_names = model::CurrentModel().mUSE_FULL_PASS_FILTER_NAME;
  if (high_pass_ != -1) {
    canvas.DrawText(hp_rect_, full_names ? "HPF" : "H", label_font,
                    drag_ == kDragHighPass ? selected_color_ : colors::kBandNumber, text_.style);
  }
  if (low_pass_ != -1) {
    canvas.DrawText(lp_rect_, full_names ? "LPF" : "L", label_font,
                    drag_ == kDragLowPass ? selected_color_ : colors::kBandNumber, text_.style);
  }
  // Closes the clip pushed above; an early return added between the two must pop it as well.
  canvas.PopClip();
  return true;
}

// ------------------------------------------------------------ events

void UIEqualizer::DoEvent(kit::TEventUI& event) {
  using kit::CursorShape;
  using kit::UIEvent;
  auto cursor = [this](CursorShape shape) {
    if (manager_) manager_->SetCursor(shape);
  };
  auto select = [this](int band) {
    selected_ = band;
    SetUserData(Format("%d", band));
  };
  const kit::Point p = event.ptMouse;

  // Focus events end here and do not reach the base control.
  if (TakeFocusEvent(event)) return;
  switch (event.Type) {
    case UIEvent::kMouseMove: {
      // A chart that was never laid out has no scale to map the mouse with.
      if (!layout_valid_) return;
      // Hovering already selects: the first band under the mouse becomes the selected one without
      // a button press and without a notice to the owner.
      if (drag_ == kDragIdle) {
        for (int i = 0; i < band_count_; ++i) {
          if (!HitsBand(i, p)) continue;
          cursor(CursorShape::kHand);
          if (i != selected_) {
            select(i);
            Invalidate();
          }
          break;
        }
        if (HitsQHandle(p) || hp_rect_.Contains(p) || lp_rect_.Contains(p)) {
          cursor(CursorShape::kSizeWE);
        }
      }
      if (HitsQHandle(p)) cursor(CursorShape::kSizeWE);
      // Clamped, so a drag outside the chart holds at the edge value instead of leaving the axis.
      const kit::Point at = ClampToChart(p);
      if (drag_ == kDragBand && HasSelection()) {
        model::EqBand& band = bands_[selected_];
        kit::Point& point = points_[selected_];
        // Only with Q editing on does a drag change the frequency; otherwise the point moves
        // straight up and down.
        if (show_q_) point.x = at.x;
        int y = at.y;
        // An all-pass band takes its height from the stored point, so the mouse cannot change its
        // gain.
        if (band.type == model::kEqAllPass) {
          y = point.y;
        } else {
          point.y = at.y;
        }
        const int f = XToFrequency(at.x);
        const float g = YToGain(y);
        bool changed = false;
        // Small float differences do not count as a change, so a move that alters nothing sends no
        // notice.
        if (std::fabs(band.gain - g) > 0.001f) {
          band.gain = g;
          changed = true;
        }
        if (show_q_ && band.freq != f) {
          band.freq = f;
          changed = true;
        }
        if (changed) SendNotify("equalizer_eq");
      } else if (drag_ == kDragQ && HasSelection()) {
        model::EqBand& band = bands_[selected_];
        const float q = QFromX(at.x);
        if (std::fabs(band.q - q) >= 0.01f) {
          band.q = q;
          SendNotify("equalizer_eq");
        }
      } else if (drag_ == kDragHighPass) {
        // A hidden low-pass marker sets no upper limit.
        const int f = XToFrequency(at.x);
        // The high-pass frequency must stay below the low-pass one; a move past it is ignored and
        // the last accepted value stays.
        if ((low_pass_ == -1 || f < low_pass_) && f != high_pass_) {
          high_pass_ = f;
          SendNotify("equalizer_hp");
        }
      } else if (drag_ == kDragLowPass) {
        const int f = XToFrequency(at.x);
        // A hidden high-pass marker is -1, which every frequency exceeds, so it sets no lower
        // limit.
        if (f > high_pass_ && f != low_pass_) {
          low_pass_ = f;
          SendNotify("equalizer_lp");
        }
      }
      // Mouse moves do not go on to the base control.
      return;
    }
    case UIEvent::kButtonDown: {
      if (!layout_valid_) break;
      const model::ModelConfig& m = model::CurrentModel();
      // With the model flag set, channel slot 0 starts a band or Q drag only while the selection
      // is band index 4 or higher. The selection tested is the one from before this press, usually
      // left by hovering.
      const bool adjustable = !m.mEQ_4BANDS_NOT_AJUST || selected_ >= 4 || current_ != 0;
      if (adjustable) {
        // Handles are tested before bands, so a handle lying over another band's point can still
        // be grabbed.
        if (HitsQHandle(p)) {
          cursor(CursorShape::kSizeWE);
          drag_ = kDragQ;
        }
        if (drag_ != kDragQ) {
          // Where hit areas overlap, the lowest band index wins, as it does when hovering.
          for (int i = 0; i < band_count_; ++i) {
            if (!HitsBand(i, p)) continue;
            cursor(show_q_ ? CursorShape::kSizeAll : CursorShape::kSizeNS);
            drag_ = kDragBand;
            select(i);
            break;
          }
        }
      }
      // Markers come last and stay movable even when the bands are locked.
      if (drag_ != kDragBand && drag_ != kDragQ && hp_rect_.Contains(p)) {
        cursor(CursorShape::kSizeWE);
        // Dragging a filter drops the band selection, which also takes its label and Q handles off
        // the chart.
        selected_ = -1;
        drag_ = kDragHighPass;
      } else if (drag_ != kDragBand && drag_ != kDragQ && drag_ != kDragHighPass &&
                 lp_rect_.Contains(p)) {
        cursor(CursorShape::kSizeWE);
        selected_ = -1;
        drag_ = kDragLowPass;
      }
      break;
    }
    case UIEvent::kButtonUp: {
      if (!layout_valid_) {
        drag_ = kDragIdle;
        break;
      }
      const kit::Point at = ClampToChart(p);
      // The state is copied and reset first, so code called through the release notice already
      // finds the chart idle.
      const int state = drag_;
      drag_ = kDragIdle;
      if (state == kDragBand && HasSelection()) {
        model::EqBand& band = bands_[selected_];
        kit::Point& point = points_[selected_];
        if (show_q_) {
          point.x = at.x;
          // The release stores the final position without the change thresholds used while moving,
          // so the last small step is not lost.
          band.freq = XToFrequency(at.x);
        }
        int y = at.y;
        if (band.type == model::kEqAllPass) {
          y = point.y;
        } else {
          point.y = at.y;
        }
        band.gain = YToGain(y);
        // Moves only followed the point; the hit square is renewed here so the next press finds
        // the band without waiting for a paint.
        hit_[selected_] = PointRect(point);
        SendNotify("equalizer_eq_release");
        cursor(CursorShape::kHand);
      } else if (state == kDragQ && HasSelection()) {
        bands_[selected_].q = QFromX(at.x);
        SendNotify("equalizer_eq_release");
        cursor(CursorShape::kArrow);
      } else if (state == kDragHighPass) {
        const int f = XToFrequency(at.x);
        // A release past the other filter keeps the last accepted frequency, but the release
        // notice is still sent.
        if (low_pass_ == -1 || f < low_pass_) high_pass_ = f;
        SendNotify("equalizer_hp_release");
        cursor(CursorShape::kArrow);
      } else if (state == kDragLowPass) {
        const int f = XToFrequency(at.x);
        if (f > high_pass_) low_pass_ = f;
        SendNotify("equalizer_lp_release");
        cursor(CursorShape::kArrow);
      }
      break;
    }
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

// ------------------------------------------------------------ attributes

void UIEqualizer::SetAttribute(std::string_view name, std::string_view value) {
  // Text attributes are taken first and return here, having asked for their own repaint where the
  // look changed.
  if (SetChartAttribute(name, value)) return;
  if (name == "selecttextcolor") {
    selected_color_ = kit::ParseColor(value);
  } else if (name == "bypassfont") {
    bypass_font_ = kit::ParseSkinInt(value);
    return;
  } else if (name == "numbersoffcurve") {
    numbers_off_curve_ = kit::ParseBool(value);
  } else if (name == "curvecolor") {
    // The list is limited to the number of slots, so the copy below stays inside the array. The
    // array is zeroed first, and color_count_ tells which entries are real.
    const auto list = ParseColorList(value, kCurveSlots);
    curve_colors_.fill(0);
    std::copy(list.begin(), list.end(), curve_colors_.begin());
    color_count_ = list.size();
    return;
  } else if (name == "curvelogo") {
    curve_logo_ = std::string(value);
    return;
  } else if (name == "gridcolor") {
    grid_color_ = kit::ParseColor(value);
  } else if (name == "zerolinecolor") {
    zero_line_color_ = kit::ParseColor(value);
  } else if (name == "curvefillcolor") {
    fill_color_ = kit::ParseColor(value);
  } else if (name == "bypasstextcolor") {
    bypass_color_ = kit::ParseColor(value);
  } else if (name == "othercurvealpha") {
    // Clamped before narrowing to a byte: 300 becomes 255 instead of wrapping to 44.
    other_alpha_ = static_cast<std::uint8_t>(std::clamp(kit::ParseSkinInt(value), 0, 255));
  } else if (name == "faintcurvealpha") {
    faint_alpha_ = static_cast<std::uint8_t>(std::clamp(kit::ParseSkinInt(value), 0, 255));
  } else {
    CControlUI::SetAttribute(name, value);
    return;
  }
  // Reached by the attributes that did not return above; the bypass font, the curve colours and
  // the logo ask for no repaint of their own.
  Invalidate();
}

}  // namespace velmox::ui
