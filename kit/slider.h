// The progress bar and the slider. The slider is dragged only by its thumb;
// a release on the track steps the value; "valuechanged" reports a stored
// change, "movevaluechanged" each move of a drag when "sendmove" is set;
// the sliders IsAlwaysNotifySlider names report "valuechanged" at the end of
// every drag even when the value did not change on release.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/label.h"

namespace velmox::kit {

// The sliders that always report their final value when a drag ends.
bool IsAlwaysNotifySlider(std::string_view name);

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  std::string_view GetClass() const override { return "Progress"; }

  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    Invalidate();
  }
  int GetMinValue() const { return min_; }
  void SetMinValue(int min) {
    min_ = min;
    Invalidate();
  }
  int GetMaxValue() const { return max_; }
  void SetMaxValue(int max) {
    max_ = max;
    Invalidate();
  }
  int GetValue() const { return value_; }
  // Stores `value`; a value outside minimum..maximum is ignored. Sends
  // nothing.
  virtual void SetValue(int value);
  ARGB GetForeColor() const { return fore_color_; }
  void SetForeColor(ARGB color) {
    fore_color_ = color;
    Invalidate();
  }
  // The value the fill starts from ("fillorigin"); by default the minimum,
  // so the bar fills from its start. A signed value (a gain) sets 0 so its
  // bar grows from the zero mark either way, as it reads.
  std::optional<int> GetFillOrigin() const { return fill_origin_; }
  void SetFillOrigin(std::optional<int> origin) {
    fill_origin_ = origin;
    Invalidate();
  }

  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintStatusImage(Canvas& canvas) override;

 protected:
  // The part of the bar the value fills.
  Rect ForeRect() const;
  // With "showtext", the text shows the value as a percentage.
  void UpdateText();
  // What a change of value from the fill `before` redraws: the strip between
  // the fill's old and new end (none while it stays on the same pixel), or
  // the whole bar when its text shows the value. Controls that draw the
  // value otherwise redraw all of themselves.
  virtual Rect ValueChangeArea(const Rect& before) const;

  bool horizontal_ = true;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  bool show_text_ = false;
  std::string fore_image_;
  ARGB fore_color_ = 0;
  std::optional<int> fill_origin_;
};

class CSliderUI : public CProgressUI {
 public:
  std::string_view GetClass() const override { return "Slider"; }
  unsigned GetControlFlags() const override {
    return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
  }

  int GetChangeStep() const { return step_; }
  // The thumb moves with the value: the whole slider redraws.
  Rect ValueChangeArea(const Rect&) const override { return pos_; }
  void SetChangeStep(int step) { step_ = step; }
  Size GetThumbSize() const;  // scaled
  void SetThumbSize(Size size) {
    thumb_size_ = size;
    Invalidate();
  }
  ARGB GetThumbColor() const { return thumb_color_; }
  void SetThumbColor(ARGB color) {
    thumb_color_ = color;
    Invalidate();
  }
  bool IsSendMove() const { return send_move_; }
  void SetSendMove(bool on) { send_move_ = on; }
  bool IsCaptured() const { return captured_; }
  Rect GetThumbRect() const;
  // The value a pointer position stands for.
  int ValueFromPoint(Point pt) const;

  // Ignored while the thumb is dragged, as well as outside the range.
  void SetValue(int value) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintStatusImage(Canvas& canvas) override;

 private:
  int step_ = 1;
  Size thumb_size_{10, 10};
  bool send_move_ = false;
  bool captured_ = false;
  bool thumb_hot_ = false;
  std::string thumb_image_;
  std::string thumb_hot_image_;
  std::string thumb_pushed_image_;
  ARGB thumb_color_ = 0;
};

}  // namespace velmox::kit
