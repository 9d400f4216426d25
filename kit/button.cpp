// Buttons, options and check boxes.
#include "kit/button.h"

#include <algorithm>

#include "kit/paint_manager.h"

namespace velmox::kit {

// Turns key and mouse input on buttons into one act, Activate, and paints each control from its
// state flags. DoEvent keeps hot_ and pushed_ up to date, and a completed press or an accepted key
// ends in Activate, which raises "click"; an option then changes its selection on top of that.
// Grouped options find each other through lists the paint manager holds, so an option must be in
// its manager's list to be cleared by the others. While painting, a colour of 0 or an empty image
// name means "not set" and lets the next state decide.
KeyPress KeyPressOf(CControlUI* focus, WPARAM key) {
  // A null focus makes both casts null, so with no focused control Space does nothing and Return
  // is the default act.
  const bool button = dynamic_cast<CButtonUI*>(focus) != nullptr;
  const bool option = dynamic_cast<COptionUI*>(focus) != nullptr;
  if (key == VK_SPACE) return button ? KeyPress::kFocused : KeyPress::kNothing;
  if (key != VK_RETURN) return KeyPress::kNothing;
  // An option is also a CButtonUI, so it has to be ruled out here; Return on it goes on to
  // kDefault.
  if (button && !option) return KeyPress::kFocused;
  if (focus && focus->GetInterface("Edit")) return KeyPress::kNothing;
  return KeyPress::kDefault;
}

// ------------------------------------------------------------------ button

CButtonUI::CButtonUI() {
  text_style_ = TextFlags::kSingleLine | TextFlags::kVCenter | TextFlags::kCenter;
}

bool CButtonUI::Activate() {
  // A refusal by the base stops everything: no "click" is raised, and an option keeps its
  // selection.
  if (!CControlUI::Activate()) return false;
  SendNotify("click");
  return true;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kKeyDown:
      if (IsKeyboardEnabled() && KeyPressOf(this, event.chKey) == KeyPress::kFocused) {
        // The call is virtual, so Space on an option also changes its selection.
        Activate();
        return;
      }
      break;
    case UIEvent::kButtonDown:
    // The second press of a double click arrives as kDblClick. Treating it as a press lets two
    // quick clicks activate the button twice.
    case UIEvent::kDblClick:
      if (pos_.Contains(event.ptMouse) && IsEnabled()) {
        pushed_ = true;
        Invalidate();
      }
      return;
    case UIEvent::kMouseMove:
      return;
    case UIEvent::kButtonUp:
      if (pushed_) {
        // Cleared before Activate, so a "click" handler already finds the button released. A
        // release outside the button ends the press without a click.
        pushed_ = false;
        Invalidate();
        if (pos_.Contains(event.ptMouse)) Activate();
      }
      return;
    case UIEvent::kMouseEnter:
      if (IsEnabled()) {
        hot_ = true;
        Invalidate();
      }
      return;
    case UIEvent::kMouseLeave:
      // Not tied to IsEnabled, so a button disabled under the pointer still loses its hot look
      // when the pointer leaves.
      hot_ = false;
      Invalidate();
      return;
    case UIEvent::kSetCursor:
      if (manager_) manager_->SetCursor(IsEnabled() ? CursorShape::kHand : CursorShape::kArrow);
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "normalimage") {
    SetNormalImage(value);
  } else if (name == "hotimage") {
    SetHotImage(value);
  } else if (name == "pushedimage") {
    SetPushedImage(value);
  } else if (name == "focusedimage") {
    focused_image_ = std::string(value);
  } else if (name == "disabledimage") {
    SetDisabledImage(value);
  } else if (name == "foreimage") {
    fore_image_ = std::string(value);
  } else if (name == "hotforeimage") {
    hot_fore_image_ = std::string(value);
  } else if (name == "hotbkcolor") {
    SetHotBkColor(ParseColor(value));
  } else if (name == "pushedbkcolor") {
    pushed_bk_color_ = ParseColor(value);
  } else if (name == "disabledbkcolor") {
    disabled_bk_color_ = ParseColor(value);
  } else if (name == "hottextcolor") {
    SetHotTextColor(ParseColor(value));
  } else if (name == "pushedtextcolor") {
    pushed_text_color_ = ParseColor(value);
  } else if (name == "focusedtextcolor") {
    focused_text_color_ = ParseColor(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

ARGB CButtonUI::CurrentTextColor() const {
  if (!IsEnabled()) return CLabelUI::CurrentTextColor();
  // The first state with a colour wins. With both pushed_ and hot_ set, pushed_text_color_ 0 and
  // hot_text_color_ 0xFF0000FF, the text is drawn in the hot colour.
  if (pushed_ && pushed_text_color_ != 0) return pushed_text_color_;
  if (hot_ && hot_text_color_ != 0) return hot_text_color_;
  if (focused_ && focused_text_color_ != 0) return focused_text_color_;
  return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintBkColor(Canvas& canvas) {
  ARGB color = bk_color_;
  if (!IsEnabled() && disabled_bk_color_ != 0) {
    color = disabled_bk_color_;
  } else if (pushed_ && pushed_bk_color_ != 0) {
    color = pushed_bk_color_;
  } else if (hot_ && hot_bk_color_ != 0) {
    color = hot_bk_color_;
  }
  if (color != 0) canvas.FillRect(pos_, color);
}

void CButtonUI::PaintStatusImage(Canvas& canvas) {
  const std::string* image = &normal_image_;
  if (!IsEnabled() && !disabled_image_.empty()) {
    image = &disabled_image_;
  } else if (pushed_ && !pushed_image_.empty()) {
    image = &pushed_image_;
  } else if (hot_ && !hot_image_.empty()) {
    image = &hot_image_;
  } else if (focused_ && !focused_image_.empty()) {
    image = &focused_image_;
  }
  if (!image->empty()) DrawImage(canvas, *image);
  // Chosen apart from the state image and drawn after it, so it lies on top and shows even where
  // no state image is set.
  const std::string& fore = (hot_ && !hot_fore_image_.empty()) ? hot_fore_image_ : fore_image_;
  if (!fore.empty()) DrawImage(canvas, fore);
}

// ------------------------------------------------------------------ option

COptionUI::~COptionUI() {
  // The group list holds plain pointers, so the option has to leave it before it is gone.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

void COptionUI::SetGroup(std::string_view group) {
  if (group_ == group) return;
  // Leaving needs the old name, so this comes before group_ is overwritten. Without a manager just
  // the name is kept, and SetManager registers it later.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = std::string(group);
  if (manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Runs before the base call, while manager_ still names the manager whose list holds this
  // option.
  if (manager_ && manager_ != manager && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  CButtonUI::SetManager(manager, parent, init);
  if (manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

void COptionUI::Selected(bool selected, bool notify) {
  if (selected_ == selected) return;
  // Set before the others are cleared, so their handlers already see the new choice. Clearing
  // passes false, which skips the group loop, so the recursion goes one level deep.
  selected_ = selected;
  if (selected_ && manager_ && !group_.empty()) {
    if (const auto* members = manager_->GetOptionGroup(group_)) {
      const auto others = *members;  // a handler may change the group
      for (CControlUI* other : others) {
        auto* option = dynamic_cast<COptionUI*>(other);
        if (option && option != this) option->Selected(false, notify);
      }
    }
  }
  if (notify) SendNotify("selectchanged");
  Invalidate();
}

bool COptionUI::Activate() {
  // "click" goes out before the selection changes, so its handler still reads the old state.
  if (!CButtonUI::Activate()) return false;
  if (!group_.empty()) {
    // Clicking the selected option of a group changes nothing and raises no "selectchanged".
    Selected(true);
  } else {
    Selected(!selected_);
  }
  return true;
}

void COptionUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "group") {
    SetGroup(value);
  } else if (name == "selected") {
    // Raises nothing. Other options are cleared only if the group and manager are already set when
    // this attribute is read.
    Selected(ParseBool(value), false);
  } else if (name == "selectedimage") {
    SetSelectedImage(value);
  } else if (name == "selectedhotimage") {
    SetSelectedHotImage(value);
  } else if (name == "selectedforeimage") {
    selected_fore_image_ = std::string(value);
  } else if (name == "selectedbkcolor") {
    selected_bk_color_ = ParseColor(value);
  } else if (name == "selectedtextcolor") {
    selected_text_color_ = ParseColor(value);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

ARGB COptionUI::CurrentTextColor() const {
  if (selected_ && IsEnabled() && selected_text_color_ != 0) return selected_text_color_;
  return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(Canvas& canvas) {
  // Tested before any other state, so a selected option keeps this background even when disabled.
  if (selected_ && selected_bk_color_ != 0) {
    canvas.FillRect(pos_, selected_bk_color_);
    return;
  }
  CButtonUI::PaintBkColor(canvas);
}

Rect COptionUI::LabelRect() const {
  const std::string text = GetDisplayText();
  if (text.empty() || !manager_) return {};
  const Rect area = pos_.Deflate(GetTextPadding());
  const Size size = manager_->GetTextMeasurer().MeasureText(text, manager_->GetFont(font_),
                                                            TextFlags::kSingleLine, 0);
  const int width = std::min(size.cx, area.Width());
  const int height = std::min(size.cy, area.Height());
  int left = area.left;
  // An area from 20 to 120 with text 40 wide starts the label at 20 + (100 - 40) / 2 = 50. Right
  // alignment assigns instead of adding, so it wins if both flags are set.
  if (text_style_ & TextFlags::kCenter) left += (area.Width() - width) / 2;
  if (text_style_ & TextFlags::kRight) left = area.right - width;
  int top = area.top;
  if (text_style_ & TextFlags::kVCenter) top += (area.Height() - height) / 2;
  if (text_style_ & TextFlags::kBottom) top = area.bottom - height;
  return {left, top, left + width, top + height};
}

std::optional<Rect> COptionUI::FocusRingRect() const {
  const std::optional<Rect> box = ImageDestRect(normal_image_);
  if (!box) return std::nullopt;
  // Its outer edge lies the gap and the line beyond the box and the label,
  // scaled as one sum so the ring fits the room a layout leaves around a box
  // at every scale.
  const int reach = Scale(kFocusRingGap + kFocusRingLine);
  const Rect around = box->Union(LabelRect());
  // At 100 % the reach is 4: a box and label spanning {4, 4, 80, 20} get the ring {0, 0, 84, 24},
  // cut to the control.
  return Rect{around.left - reach, around.top - reach, around.right + reach, around.bottom + reach}
      .Intersect(pos_);
}

void COptionUI::PaintBorder(Canvas& canvas) {
  if (!IsFocused()) {
    CButtonUI::PaintBorder(canvas);
    return;
  }
  // The qualified call passes over COptionUI's override, so the selected text colour does not
  // colour the focus mark.
  const ARGB color =
      GetFocusBorderColor() != 0 ? GetFocusBorderColor() : CButtonUI::CurrentTextColor();
  if (const std::optional<Rect> ring = FocusRingRect()) {
    canvas.DrawRect(*ring, Scale(kFocusRingLine), color);
  } else {
    // At least one scaled unit wide, so the focus shows on an option whose border size is 0.
    canvas.DrawRect(pos_, std::max(GetBorderSize(), Scale(1)), color);
  }
}

void COptionUI::PaintStatusImage(Canvas& canvas) {
  if (selected_) {
    const std::string& image =
        (hot_ && !selected_hot_image_.empty()) ? selected_hot_image_ : selected_image_;
    // With no image for the selected state, the option is drawn with the plain button images, and
    // its selected fore image is left out.
    if (!image.empty()) {
      DrawImage(canvas, image);
      if (!selected_fore_image_.empty()) DrawImage(canvas, selected_fore_image_);
      return;
    }
  }
  CButtonUI::PaintStatusImage(canvas);
}

}  // namespace velmox::kit
