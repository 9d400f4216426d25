// Buttons: the push button ("click"), the option (selectable; options of one
// group exclude each other; "selectchanged") and the check box.
#pragma once

#include <optional>
#include <string>

#include "kit/label.h"

namespace velmox::kit {

// What a key does with the control that has the keyboard (`focus`, null
// when none has it), the same in every window: Space presses a focused
// button and toggles a focused option; Return presses a focused push button,
// an edit takes it as its own, and anywhere else Return is the window's
// default act (WindowImplBase::DefaultButton). An option never reads Return
// as a toggle.
enum class KeyPress {
  kNothing,  // the key presses nothing here
  kFocused,  // the focused button is pressed
  kDefault,  // the window's default button is pressed
};
KeyPress KeyPressOf(CControlUI* focus, WPARAM key);

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  std::string_view GetClass() const override { return "Button"; }
  unsigned GetControlFlags() const override {
    return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
  }

  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }

  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintBkColor(Canvas& canvas) override;
  void PaintStatusImage(Canvas& canvas) override;

  void SetNormalImage(std::string_view image) {
    normal_image_ = std::string(image);
    Invalidate();
  }
  void SetHotImage(std::string_view image) {
    hot_image_ = std::string(image);
    Invalidate();
  }
  void SetPushedImage(std::string_view image) {
    pushed_image_ = std::string(image);
    Invalidate();
  }
  void SetDisabledImage(std::string_view image) {
    disabled_image_ = std::string(image);
    Invalidate();
  }
  void SetHotBkColor(ARGB color) {
    hot_bk_color_ = color;
    Invalidate();
  }
  void SetHotTextColor(ARGB color) {
    hot_text_color_ = color;
    Invalidate();
  }

 protected:
  ARGB CurrentTextColor() const override;

  bool hot_ = false;
  bool pushed_ = false;  // pressed and captured
  std::string normal_image_;
  std::string hot_image_;
  std::string pushed_image_;
  std::string focused_image_;
  std::string disabled_image_;
  std::string fore_image_;
  std::string hot_fore_image_;
  ARGB hot_bk_color_ = 0;
  ARGB pushed_bk_color_ = 0;
  ARGB disabled_bk_color_ = 0;
  ARGB hot_text_color_ = 0;
  ARGB pushed_text_color_ = 0;
  ARGB focused_text_color_ = 0;
};

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  std::string_view GetClass() const override { return "Option"; }

  bool IsSelected() const { return selected_; }
  // Selects or clears the option. Selecting clears the other options of its
  // group. With `notify`, every option whose state changed raises
  // "selectchanged" (the cleared ones first); code that passes false raises
  // nothing.
  virtual void Selected(bool selected, bool notify = true);
  // For a "click" handler that decides the option's state itself: the kit
  // toggles an option without a group once the click handlers returned, so
  // the option is left opposite `selected` and shows `selected` after the
  // toggle (an option of a group is always selected by its click). Raises
  // nothing.
  void SelectAfterClick(bool selected) { Selected(group_.empty() ? !selected : selected, false); }
  ARGB GetSelectedBkColor() const { return selected_bk_color_; }
  const std::string& GetGroup() const { return group_; }
  void SetGroup(std::string_view group);

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  bool Activate() override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintBkColor(Canvas& canvas) override;
  void PaintStatusImage(Canvas& canvas) override;
  // An option that has the keyboard always shows it, in its focus colour
  // (where the skin gives none, its text colour): an option drawn as a box
  // (or round mark) and its label by a thin ring around both, kFocusRingGap
  // clear of them, so the mark is no larger than what it marks and never
  // touches the box; an option without a box, drawn as a button, by its
  // border.
  void PaintBorder(Canvas& canvas) override;
  // The focus ring of an option drawn as a box and its label, inside the
  // control; nullopt for an option without a box.
  std::optional<Rect> FocusRingRect() const;
  // Room between the focus ring and the box or label, and the ring's line,
  // at 100 %: a layout places a box kFocusRingGap + kFocusRingLine in from
  // its control's edges so the whole ring shows.
  static constexpr int kFocusRingGap = 3;
  static constexpr int kFocusRingLine = 1;

  void SetSelectedImage(std::string_view image) {
    selected_image_ = std::string(image);
    Invalidate();
  }
  void SetSelectedHotImage(std::string_view image) {
    selected_hot_image_ = std::string(image);
    Invalidate();
  }

 protected:
  ARGB CurrentTextColor() const override;

  bool selected_ = false;
  std::string group_;
  std::string selected_image_;
  std::string selected_hot_image_;
  std::string selected_fore_image_;
  ARGB selected_bk_color_ = 0;
  ARGB selected_text_color_ = 0;

 private:
  // Where the label is drawn: its text's extent within the text padding.
  Rect LabelRect() const;
};

class CCheckBoxUI : public COptionUI {
 public:
  std::string_view GetClass() const override { return "CheckBox"; }
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
};

}  // namespace velmox::kit
