// UIEqualizerAxes: the labelled axes around a chart. A display-only
// container (skin tag "CurveAxes") that holds the chart as its child, inside
// its inset, and writes the frequency labels (20, 50, 100 ... 10k, 20k)
// below the plot and the level scale to its left, each centred on the grid
// line the chart draws for it. The positions come from the chart's own
// mapping, so they follow the chart wherever it is laid out.
//
// Two charts are labelled:
// - the EQ chart (UIEqualizer): the dB scale +10 ... -15 (EqChartScale);
//   while it shows its phase curve, the phase's degree scale (+180° ...
//   -180°) right of the plot, for which the right inset becomes
//   "phaseinset";
// - the response chart (UIEqualizerAc): its level lines, every 10 dB of its
//   range.
// Labels use the skin's "font" in "textcolor"; the 0 dB label uses
// "zerotextcolor". No mouse handling of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/container.h"

namespace velmox::ui {

class UIEqualizer;
class UIEqualizerAc;

class UIEqualizerAxes : public kit::CContainerUI {
 public:
  UIEqualizerAxes();

  std::string_view GetClass() const override { return "UIEqualizerAxes"; }

  // One label as it is painted.
  struct Label {
    std::string text;
    kit::Rect rect;
    unsigned align = 0;  // kit::TextFlags
    bool zero = false;   // the 0 dB label (text colour)
  };
  // The labels for the chart's current layout: frequencies first (low to
  // high), then levels (top to bottom), then phases (top to bottom). Empty
  // while the chart has never been laid out, or when there is no chart child.
  std::vector<Label> Labels() const;
  // The chart this control labels: its first child that is an EQ chart or
  // a response chart (null when it holds neither kind).
  UIEqualizer* Chart() const;
  UIEqualizerAc* ResponseChart() const;

  void SetAttribute(std::string_view name, std::string_view value) override;
  void SetPos(const kit::Rect& rc, bool needInvalidate = true) override;
  bool DoPaint(kit::Canvas& canvas, const kit::Rect& paint) override;

 private:
  kit::FontSpec LabelFont() const;
  int TextWidth(std::string_view text, const kit::FontSpec& font) const;
  bool ShowsPhase() const;
  // The frequency labels under `plot`, placed by `x_of`.
  void AddFrequencyLabels(std::vector<Label>& out, const kit::Rect& plot, int fmin,
                          const std::function<float(float)>& x_of) const;
  // A level label right-aligned left of `plot`, centred on `y` but kept
  // beside the plot.
  Label LevelLabel(std::string text, int y, const kit::Rect& plot, bool zero) const;

  // What the labels' places and texts depend on: they are laid out again,
  // and shaped again, only when it changes (not while a drag repaints the
  // chart).
  struct LabelBasis {
    kit::Rect pos;
    kit::FontSpec font;
    int scale = 0;       // Scale(100): the DPI
    int chart_kind = 0;  // 0 none or not laid out, 1 EQ chart, 2 response chart
    kit::Rect plot;
    int fmin = 0;
    float mapping[4] = {0, 0, 0, 0};  // where the chart puts two frequencies and two levels
    bool phase = false;
    double range[3] = {0, 0, 0};  // the response chart's minimum, maximum, centre
    friend bool operator==(const LabelBasis&, const LabelBasis&) = default;
  };
  LabelBasis CurrentLabelBasis() const;

  int font_ = -1;
  kit::ARGB text_color_;
  kit::ARGB zero_color_;
  kit::Rect base_inset_;
  int phase_inset_ = -1;         // the right inset while the phase shows (-1: as base)
  bool laid_out_phase_ = false;  // whether the last layout made room for the phase
  // The labels as last laid out, for `label_basis_`, and their shaped lines.
  std::optional<LabelBasis> label_basis_;
  std::vector<Label> labels_;
  kit::KeptTextLayouts shaped_labels_;
};

}  // namespace velmox::ui
