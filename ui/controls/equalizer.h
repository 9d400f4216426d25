// UIEqualizer: the interactive EQ chart. It draws the response curves of the
// output channels over a logarithmic frequency axis (mEQ_FREQ_MIN..20000 Hz)
// and a dB axis (+12 dB at the top, -18 dB at the bottom), shows the current
// channel's EQ bands as numbered points to drag, the selected band's Q as two
// handles, and the high-pass and low-pass corners as two markers. It never
// talks to the unit: the owner gives it bands, pass-filter frequencies and
// precomputed curves, and reads back what changed when it notifies
// "equalizer_eq", "equalizer_hp", "equalizer_lp" (while dragging) and their
// "_release" forms (the band index travels as the user data text).
// All data is held by value (about 400 KB): create it on the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/channel_records.h"
#include "ui/controls/chart_control.h"
#include "ui/controls/eq_chart_scale.h"

namespace velmox::ui {

class UIEqualizer : public ChartControl {
 public:
  static constexpr int kMaxBands = 31;
  static constexpr int kCurveSlots = 32;
  static constexpr int kCurvePoints = 512;
  static constexpr int kGridLines = 28;

  enum DragState { kDragIdle = 0, kDragBand = 1, kDragQ = 2, kDragHighPass = 3, kDragLowPass = 4 };

  UIEqualizer();

  std::string_view GetClass() const override { return "UIEqualizer"; }

  // --- Owner operations ---
  // Takes the control's position as the chart, copies `count` bands (at most
  // 31), sets the all-gains-zero flag, stores `selected` (and, when it names
  // one of the bands, writes it as the user data text) and lays out.
  void SetBands(const model::EqBand* bands, int count, int selected);
  // A frequency outside mEQ_FREQ_MIN..20000 hides its marker (stored as -1).
  // Requests no repaint.
  void SetPassFilters(int high_pass, int low_pass);
  // `count` blocks of kCurvePoints doubles each of frequencies (Hz),
  // magnitudes (dB) and phase curves (+-12 for +-180 degrees, drawn against
  // the phase's own degree scale, EqChartScale::PhaseToY); `visible` has
  // `count` flags (null: all visible). Nothing for count <= 0; a count above
  // 32 keeps the first 32. Clears every slot, copies, stores `current` (the
  // slot drawn highlighted; a value outside the slots highlights none) and
  // requests a repaint.
  void SetCurves(const double* frequencies, const double* magnitudes, const double* phases,
                 int count, int current, const std::uint8_t* visible, float value);
  // Channels drawn faint (a muted channel, say): one flag per slot, the
  // rest cleared. The current channel is never drawn faint. Repaints.
  void SetFaintChannels(std::span<const std::uint8_t> faint);
  bool IsFaint(int slot) const { return faint_[Slot(slot, kCurveSlots)] != 0; }
  // Parametric mode: drags move frequency as well as gain and the selected
  // band shows Q handles. No repaint.
  void SetShowQ(bool show) { show_q_ = show; }
  bool GetShowQ() const { return show_q_; }
  // The dashed phase curves (the owner's phase-curve option).
  bool show_phase_curve = false;

  // --- State the owner reads ---
  const model::EqBand& GetBand(int index) const { return bands_[Slot(index, kMaxBands)]; }
  int GetBandCount() const { return band_count_; }
  int GetSelectedBand() const { return selected_; }
  bool AllGainsZero() const { return all_gains_zero_; }
  int GetHighPass() const { return high_pass_; }
  int GetLowPass() const { return low_pass_; }
  int GetDragState() const { return drag_; }
  int GetCurveCount() const { return curve_count_; }
  int GetCurrentChannel() const { return current_; }

  // --- Geometry (client pixels) ---
  // The mapping the chart was last laid out with (shared with its axis labels).
  EqChartScale ChartScale() const { return {chart_, fmin_, y0_}; }
  float FrequencyToX(float frequency) const;
  int XToFrequency(int x) const;
  float GainToY(float gain) const;
  float YToGain(int y) const;
  kit::Point ClampToChart(kit::Point p) const;
  float QFromX(int x) const;
  const kit::Rect& GetChartRect() const { return chart_; }
  float GetZeroY() const { return y0_; }
  bool IsLayoutValid() const { return layout_valid_; }
  kit::Point GetBandPoint(int index) const { return points_[Slot(index, kMaxBands)]; }
  const kit::Rect& GetBandRect(int index) const { return hit_[Slot(index, kMaxBands)]; }
  // Where band `index`'s number is drawn: on its point, or, with
  // "numbersoffcurve", beside it, clear of the current curve as drawn, of
  // the points and of the other numbers (PlaceBandNumbers). Either takes a
  // press on the band.
  kit::Rect GetBandNumberRect(int index) const { return NumberRect(Slot(index, kMaxBands)); }
  // Whether band `index`'s number is drawn: a number whose digits would
  // touch a neighbour's is left out (ShowApartNumbers), the selected band's
  // never; its point still takes a press. The box its digits fill, centred
  // in its rectangle.
  bool IsBandNumberShown(int index) const { return number_shown_[Slot(index, kMaxBands)]; }
  kit::Rect GetBandNumberTextBox(int index) const {
    return NumberTextBox(Slot(index, kMaxBands));
  }
  const std::string& GetValueLabel() const { return value_label_; }
  const kit::Rect& GetValueLabelRect() const { return value_rect_; }
  const kit::Rect& GetQHandleRect(int which) const { return q_rect_[which == 0 ? 0 : 1]; }
  const kit::Rect& GetHighPassRect() const { return hp_rect_; }
  const kit::Rect& GetLowPassRect() const { return lp_rect_; }
  const std::vector<int>& GetGridFrequencies() const { return grid_; }
  int GetMinFrequency() const { return fmin_; }

  // --- Look ---
  std::span<const kit::ARGB> GetCurveColors() const { return {curve_colors_.data(), color_count_}; }
  kit::ARGB GetSelectedColor() const { return selected_color_; }
  kit::ARGB GetGridColor() const { return grid_color_; }

  // --- Kit overrides ---
  void SetAttribute(std::string_view name, std::string_view value) override;
  // A chart laid out before keeps its plot on its position: moved or
  // resized (its axes making room for the phase scale), it lays out again.
  void SetPos(const kit::Rect& rc, bool needInvalidate = true) override;
  bool DoPaint(kit::Canvas& canvas, const kit::Rect& paint) override;
  void DoEvent(kit::TEventUI& event) override;

 private:
  static std::size_t Slot(int index, int size) {
    return static_cast<std::size_t>(index < 0 ? 0 : (index >= size ? size - 1 : index));
  }
  int S(int n) const;  // n * scale / 100, integer
  int ScalePercent() const;
  bool HasSelection() const { return selected_ >= 0 && selected_ < kMaxBands; }
  void FullLayout();
  void LightLayout();
  void LayoutSelected();
  void LayoutMarkers();
  // Where each band's number stands (with "numbersoffcurve", placed against
  // the points and the current curve as they stand), and which are shown.
  void LayoutNumbers();
  // With "numbersoffcurve": each number placed beside its point (PlaceBandNumbers).
  void PlaceNumbersOffCurve();
  kit::Rect PointRect(kit::Point p) const;
  kit::Rect NumberRect(std::size_t band) const;
  kit::Rect NumberTextBox(std::size_t band) const;
  bool HitsBand(int band, kit::Point p) const;
  kit::Rect MarkerRect(int frequency, bool low_pass) const;
  bool HitsQHandle(kit::Point p) const;
  // The chart's background under band `band`'s number: the digits' size
  // and a little room, centred in its hit rectangle.
  kit::Rect NumberBacking(int band) const;
  // The square that marks a band's point where its number stands off the
  // curve, and its centre: the point, moved inside the chart as far as the
  // square needs to show whole.
  kit::Rect PointMark(int band) const;
  kit::Point MarkCentre(int band) const;
  // Slot `slot`'s curve as drawn, into mag_points_ (and, with `phase`, its
  // phase curve into phase_points_): the point count.
  int TraceChannel(int slot, bool phase);
  void DrawChannel(kit::Canvas& canvas, int slot, kit::ARGB color, float width, bool fill);
  // Half the side of the square that marks a band's point beside its number.
  int PointMarkHalf() const { return std::max(2, S(3)); }
  kit::ARGB CurrentCurveColor() const;

  // Bands and pass filters.
  std::array<model::EqBand, kMaxBands> bands_{};
  int band_count_ = 0;
  int selected_ = -1;
  bool all_gains_zero_ = false;
  int high_pass_ = -1;
  int low_pass_ = -1;

  // Curves.
  struct Slot3 {
    std::array<double, kCurvePoints> freq;
    std::array<double, kCurvePoints> mag;
    std::array<double, kCurvePoints> phase;
  };
  // Only the slots of the last SetCurves: a model draws far fewer than 32
  // channels, and each slot is 12 KB.
  std::vector<Slot3> curves_;
  int curve_count_ = 0;
  std::array<std::uint8_t, kCurveSlots> visible_{};
  std::array<std::uint8_t, kCurveSlots> faint_{};
  int current_ = 0;
  float value_ = 0;

  bool show_q_ = false;
  int drag_ = kDragIdle;

  // Geometry.
  int fmin_ = 20;
  std::vector<int> grid_;
  kit::Rect chart_;
  float y0_ = 0;
  bool layout_valid_ = false;
  std::array<kit::Point, kMaxBands> points_{};
  std::array<kit::Rect, kMaxBands> hit_{};
  std::array<std::string, kMaxBands> numbers_;
  // Each number's size in the label font, measured by the full layout so a
  // repaint while dragging measures nothing.
  std::array<kit::Size, kMaxBands> number_sizes_{};
  // Where each number stands with "numbersoffcurve" (LayoutNumbers).
  std::array<kit::Rect, kMaxBands> number_rects_{};
  // Which numbers are drawn (LayoutNumbers): none touches another.
  std::array<bool, kMaxBands> number_shown_{};
  std::string value_label_;
  kit::Rect value_rect_;
  std::array<kit::Rect, 2> q_rect_{};
  kit::Rect hp_rect_;
  kit::Rect lp_rect_;

  // Look.
  int bypass_font_ = -1;
  // The band numbers stand beside their points instead of on them, so the
  // curve through the points stays visible ("numbersoffcurve").
  bool numbers_off_curve_ = false;
  kit::ARGB selected_color_;
  kit::ARGB grid_color_;
  kit::ARGB zero_line_color_;
  kit::ARGB fill_color_ = 0;
  kit::ARGB bypass_color_;
  std::uint8_t other_alpha_;
  std::uint8_t faint_alpha_;
  std::array<kit::ARGB, kCurveSlots> curve_colors_{};
  std::size_t color_count_ = 0;
  std::string curve_logo_;

  // Paint scratch (kept to avoid allocating on every paint).
  std::vector<kit::Point> mag_points_;
  std::vector<kit::Point> phase_points_;
  std::array<double, kCurvePoints> phase_on_gain_{};
};

}  // namespace velmox::ui
