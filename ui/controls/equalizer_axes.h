// UIEqualizerAxes: the labelled axes around an EQ chart. A display-only
// container (skin tag "CurveAxes") that holds the chart as its child, inside
// its inset, and writes the frequency labels (20, 50, 100 ... 10k, 20k)
// below the plot and the dB scale (+10 ... -15) to its left, each centred on
// the grid line the chart draws for it. The positions come from the chart's
// own mapping (EqChartScale), so they follow the chart wherever it is laid
// out. Labels use the skin's "font" in "textcolor"; the 0 dB label uses
// "zerotextcolor". No mouse handling of its own.
#pragma once

#include <string>
#include <vector>

#include "kit/container.h"

namespace velmox::ui {

class UIEqualizer;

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
  // high), then gains (top to bottom). Empty while the chart has never been
  // laid out, or when there is no chart child.
  std::vector<Label> Labels() const;
  // The chart this control labels: its first child that is an EQ chart.
  UIEqualizer* Chart() const;

  void SetAttribute(std::string_view name, std::string_view value) override;
  bool DoPaint(kit::Canvas& canvas, const kit::Rect& paint) override;

 private:
  kit::FontSpec LabelFont() const;
  int TextWidth(std::string_view text, const kit::FontSpec& font) const;

  int font_ = -1;
  kit::ARGB text_color_;
  kit::ARGB zero_color_;
};

}  // namespace velmox::ui
