// Text controls: the label (one line, vertically centred by default) and
// the text (word-wrapped).
#pragma once

#include "kit/control.h"

namespace velmox::kit {

// `text` shortened in its middle to "head…tail" so that it measures at most
// `max_width` in `font` (a third of the kept code points before the "…", the
// rest after it, so a path keeps its file name); `text` itself when it fits.
std::string ElideMiddle(std::string_view text, int max_width, TextMeasurer& measurer,
                        const FontSpec& font);

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  std::string_view GetClass() const override { return "Label"; }

  unsigned GetTextStyle() const { return text_style_; }
  void SetTextStyle(unsigned style) {
    text_style_ = style;
    Invalidate();
  }
  ARGB GetTextColor() const { return text_color_; }
  void SetTextColor(ARGB color) {
    text_color_ = color;
    Invalidate();
  }
  ARGB GetDisabledTextColor() const { return disabled_text_color_; }
  void SetDisabledTextColor(ARGB color) {
    disabled_text_color_ = color;
    Invalidate();
  }
  int GetFont() const { return font_; }
  void SetFont(int index) {
    font_ = index;
    Invalidate();
  }
  Rect GetTextPadding() const;  // scaled
  void SetTextPadding(const Rect& padding) {
    text_padding_ = padding;
    NeedParentUpdate();
  }
  bool IsShowHtml() const { return show_html_; }
  // "middleellipsis": a text wider than the control gives way in its middle.
  bool GetMiddleEllipsis() const { return middle_ellipsis_; }
  bool GetAutoCalcWidth() const { return auto_calc_width_; }
  void SetAutoCalcWidth(bool on) {
    auto_calc_width_ = on;
    NeedParentUpdate();
  }

  void SetText(std::string_view text) override;
  Size EstimateSize(Size available) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintText(Canvas& canvas) override;

 protected:
  // The colour text is drawn in for the current state.
  virtual ARGB CurrentTextColor() const;
  void DrawTextIn(Canvas& canvas, const Rect& rc, ARGB color);
  // `text` as it fits `rc` (shortened in its middle with "middleellipsis").
  std::string FitText(const std::string& text, const Rect& rc);

  unsigned text_style_;
  ARGB text_color_ = 0;
  ARGB disabled_text_color_ = 0;
  int font_ = -1;
  Rect text_padding_;
  bool show_html_ = false;
  bool auto_calc_width_ = false;
  bool middle_ellipsis_ = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  std::string_view GetClass() const override { return "Text"; }
};

}  // namespace velmox::kit
