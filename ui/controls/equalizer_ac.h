// UIEqualizerAc: the display-only response chart of the calibration and
// automatic EQ windows. Up to 16 curves in each of three sets (A: 512-point
// curves, dashed; B: 121-point curves, drawn through every point; C:
// 512-point curves in one colour) over the EQ chart's logarithmic frequency
// axis and a vertical axis centred on a reference level, with optional level
// and frequency labels. No mouse handling and no notifications. About 290 KB
// by value: create it on the heap.
//
// The skin may give sets A and B their own colours ("longcurvecolor",
// "shortcurvecolor": lists, one per curve from the first; curves a list does
// not name keep the palette's) and set C its one colour ("secondcurvecolor").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/chart_control.h"

namespace velmox::ui {

class UIEqualizerAc : public ChartControl {
 public:
  static constexpr int kMaxCurves = 16;
  static constexpr int kLongPoints = 512;
  static constexpr int kShortPoints = 121;
  // The fixed curve palette: set A uses entry c, set B entry 16 + c (unless
  // the skin names its colour), set C entry 39 for every curve.
  static const std::array<kit::ARGB, 48> kPalette;

  UIEqualizerAc();

  std::string_view GetClass() const override { return "UIEqualizerAc"; }

  // Set A: `count` blocks of 512 frequencies (Hz) and values (dB relative to
  // the centre). Nothing for count <= 0; more than 16 keep the first 16.
  // Clears the whole set, copies, requests a repaint. `visible` null: all.
  void SetCurves(const double* frequencies, const double* values, int count, int unused,
                 const std::uint8_t* visible);
  // Set B, the same with blocks of 121 points.
  void SetCurves121(const double* frequencies, const double* values, int count, int unused,
                    const std::uint8_t* visible);
  // Set C, the same with blocks of 512 points.
  void SetSecondCurves(const double* frequencies, const double* values, int count, int unused,
                       const std::uint8_t* visible);
  // Accepted only when all three are finite, minimum < maximum, maximum is
  // above the centre and minimum below it: then the spans become maximum -
  // centre and minimum - centre and a repaint is requested. Returns whether
  // it was accepted (a refused range changes nothing).
  bool SetGainRange(double minimum, double maximum, double centre);

  double GetUpperSpan() const { return upper_; }
  double GetLowerSpan() const { return lower_; }
  double GetMinimum() const { return min_; }
  double GetMaximum() const { return max_; }
  double GetCentre() const { return centre_; }
  bool GetAxisLabels() const { return axis_labels_; }
  int GetCurveCount(char set) const;
  // The colour set A's curve `c` is drawn in.
  kit::ARGB LongCurveColor(int c) const;
  // The colour set B's curve `c` is drawn in.
  kit::ARGB ShortCurveColor(int c) const;
  // The colour every curve of set C is drawn in.
  kit::ARGB SecondCurveColor() const { return second_color_; }

  // Plot geometry of the last paint (or of the current position before one).
  kit::Rect PlotRect() const;
  float XOf(double frequency, const kit::Rect& plot) const;
  float YOf(double value, const kit::Rect& plot) const;

  void SetAttribute(std::string_view name, std::string_view value) override;
  bool DoPaint(kit::Canvas& canvas, const kit::Rect& paint) override;
  void DoEvent(kit::TEventUI& event) override;

 private:
  template <int N>
  struct CurveSet {
    std::array<std::array<double, N>, kMaxCurves> freq;
    std::array<std::array<double, N>, kMaxCurves> value;
    std::array<std::uint8_t, kMaxCurves> visible;
    int count = 0;
  };
  template <int N>
  void Fill(CurveSet<N>& set, const double* frequencies, const double* values, int count,
            const std::uint8_t* visible);
  void PaintAxisLabels(kit::Canvas& canvas, const kit::Rect& plot);
  float ZeroY(const kit::Rect& plot) const;

  CurveSet<kLongPoints> a_{};
  CurveSet<kShortPoints> b_{};
  CurveSet<kLongPoints> c_{};

  double upper_ = 20;
  double lower_ = -20;
  double min_ = 40;
  double max_ = 100;
  double centre_ = 70;
  bool axis_labels_ = false;
  int label_width_ = 32;
  int label_height_ = 16;

  int fmin_ = 20;
  std::vector<int> grid_;

  std::vector<kit::ARGB> long_colors_;   // set A's colours from the skin
  std::vector<kit::ARGB> short_colors_;  // set B's colours from the skin
  kit::ARGB second_color_;
  kit::ARGB grid_color_;
  kit::ARGB centre_color_;

  std::vector<kit::Point> points_;
  std::vector<kit::Point> unused_points_;
};

}  // namespace velmox::ui
