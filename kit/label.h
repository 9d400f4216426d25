// Text controls: the label (one line, vertically centred by default) and
// the text (word-wrapped).
#pragma once

#include "kit/control.h"

namespace velmox::kit {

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

  unsigned text_style_;
  ARGB text_color_ = 0;
  ARGB disabled_text_color_ = 0;
  int font_ = -1;
  Rect text_padding_;
  bool show_html_ = false;
  bool auto_calc_width_ = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  std::string_view GetClass() const override { return "Text"; }
};

}  // namespace velmox::kit
