// Progress bars and sliders.
#include "kit/slider.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

// Names the sliders that report the end of a drag even when the release changes nothing (see
// CSliderUI::DoEvent). Full names match in any letter case, while prefixes must match exactly.
bool IsAlwaysNotifySlider(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kExact[] = {
      "slider_main_volume", "slider_ch_volume", "slider_noise_threshold",
      "slider_drc_gain",    "slider_acc",       "slider_remout_delay"};
  for (auto exact : kExact) {
    if (EqualsIgnoreCase(name, exact)) return true;
  }
  static constexpr std::string_view kPrefixes[] = {"slider_ch_volume_", "box_volume_",
                                                   "eq_slider_"};
  for (auto prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- progress

CProgressUI::CProgressUI() {
  text_style_ = TextFlags::kSingleLine | TextFlags::kVCenter | TextFlags::kCenter;
}

void CProgressUI::SetValue(int value) {
  // A value outside the range is ignored, not clamped, and an unchanged one causes no repaint.
  if (value == value_ || value < min_ || value > max_) return;
  // Must be taken before value_ changes, since ForeRect computes from the current value.
  const Rect before = ForeRect();
  value_ = value;
  UpdateText();
  const Rect changed = ValueChangeArea(before);
  if (manager_ && IsVisible() && !changed.IsEmpty()) manager_->Invalidate(changed);
}

// Returns the area to repaint after a value change, given the fill as it was before. If a
// horizontal fill's right edge falls from 60 to 50, only the strip from 50 to 60 is returned. A
// vertical fill grows upward, so there its top edges bound the strip.
Rect CProgressUI::ValueChangeArea(const Rect& before) const {
  // A fill from an origin may change at both of its ends.
  if (show_text_ || fill_origin_) return pos_;
  // A meter falling a few pixels redraws those pixels, not its whole bar.
  const Rect after = ForeRect();
  Rect strip = pos_;
  if (horizontal_) {
    strip.left = std::min(before.right, after.right);
    strip.right = std::max(before.right, after.right);
  } else {
    strip.top = std::min(before.top, after.top);
    strip.bottom = std::max(before.top, after.top);
  }
  return strip;
}

void CProgressUI::UpdateText() {
  if (!show_text_) return;
  const int range = max_ - min_;
  // Integer division drops the fraction: in a range of -10 to 10, value 5 gives 15 * 100 / 20 =
  // 75, and 1 out of 3 shows 33%. An empty range shows 0%.
  const int percent = range > 0 ? (value_ - min_) * 100 / range : 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  SetText(text);
}

Rect CProgressUI::ForeRect() const {
  const long long range = static_cast<long long>(max_) - min_;
  // Besides preventing a division by zero, this keeps the clamp below valid, as std::clamp needs
  // its lower bound not to exceed its upper one.
  if (range <= 0) return {};
  // The fill spans from the origin (the minimum unless set) to the value,
  // whichever side of the origin the value lies.
  const long long origin = std::clamp<long long>(fill_origin_.value_or(min_), min_, max_);
  // Both ends are measured from the minimum. With a range of -10 to 10, origin 0, value -5 and a
  // width of 200, from is 5 and to is 10, so the fill covers pixels 50 to 100. The 64-bit type
  // keeps the products from overflowing.
  const long long from = std::min<long long>(origin, value_) - min_;
  const long long to = std::max<long long>(origin, value_) - min_;
  if (horizontal_) {
    return {pos_.left + static_cast<int>(pos_.Width() * from / range), pos_.top,
            pos_.left + static_cast<int>(pos_.Width() * to / range), pos_.bottom};
  }
  // Vertical bars have their minimum at the bottom, so the larger distance gives the top edge.
  return {pos_.left, pos_.bottom - static_cast<int>(pos_.Height() * to / range), pos_.right,
          pos_.bottom - static_cast<int>(pos_.Height() * from / range)};
}

void CProgressUI::SetAttribute(std::string_view name, std::string_view value) {
  const auto number = [&] { return ParseSkinInt(value); };
  if (name == "hor") {
    SetHorizontal(ParseBool(value));
  } else if (name == "min") {
    SetMinValue(number());
  } else if (name == "max") {
    SetMaxValue(number());
  } else if (name == "value") {
    // Stored without SetValue's range check, so a value listed before its "min" and "max" is not
    // refused.
    value_ = number();
    Invalidate();
  } else if (name == "foreimage") {
    fore_image_ = std::string(value);
  } else if (name == "forecolor") {
    fore_color_ = ParseColor(value);
  } else if (name == "fillorigin") {
    SetFillOrigin(ParseSkinInt(value));
  } else if (name == "showtext") {
    show_text_ = ParseBool(value);
    UpdateText();
  } else {
    // Names not handled here go on to the label.
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::PaintStatusImage(Canvas& canvas) {
  const Rect fore = ForeRect();
  if (fore.IsEmpty()) return;
  if (fore_color_ != 0) canvas.FillRect(fore, fore_color_);
  if (!fore_image_.empty()) {
    // The clip confines the image to the filled part, so a changing value uncovers more or less of
    // it. Each push needs its pop, or later painting would stay clipped.
    canvas.PushClip(fore);
    DrawImage(canvas, fore_image_);
    canvas.PopClip();
  }
}

// ------------------------------------------------------------------ slider

Size CSliderUI::GetThumbSize() const {
  // The size is kept unscaled and scaled on every call, so callers must not scale it again.
  return {Scale(thumb_size_.cx), Scale(thumb_size_.cy)};
}

Rect CSliderUI::GetThumbRect() const {
  const Size t = GetThumbSize();
  const int range = max_ - min_;
  // The thumb travels the control's length less its own, so it stays inside at both ends. With a
  // width of 110, a thumb of 10 and a range of 0 to 100, value 50 puts its left edge at 100 * 50 /
  // 100 = 50. An empty range leaves it at the minimum end.
  const long long done = range > 0 ? static_cast<long long>(value_ - min_) : 0;
  if (horizontal_) {
    const int left =
        pos_.left + static_cast<int>(range > 0 ? (pos_.Width() - t.cx) * done / range : 0);
    const int top = (pos_.top + pos_.bottom - t.cy) / 2;
    return {left, top, left + t.cx, top + t.cy};
  }
  const int top =
      pos_.bottom - t.cy - static_cast<int>(range > 0 ? (pos_.Height() - t.cy) * done / range : 0);
  const int left = (pos_.left + pos_.right - t.cx) / 2;
  return {left, top, left + t.cx, top + t.cy};
}

// The inverse of GetThumbRect, taking the pointer as the thumb's centre. In a control 110 wide
// starting at 0, with a thumb of 10 and a range of 0 to 100, x = 55 gives 100 * (55 - 5) / 100 =
// 50. Within half a thumb of either end the result is exactly the minimum or maximum.
int CSliderUI::ValueFromPoint(Point pt) const {
  const Size t = GetThumbSize();
  const long long range = static_cast<long long>(max_) - min_;
  if (horizontal_) {
    if (pt.x >= pos_.right - t.cx / 2) return max_;
    if (pt.x <= pos_.left + t.cx / 2) return min_;
    const int span = pos_.Width() - t.cx;
    // A thumb as long as the control has no room to travel; keeping the value also avoids dividing
    // by zero.
    if (span <= 0) return value_;
    return static_cast<int>(min_ + range * (pt.x - pos_.left - t.cx / 2) / span);
  }
  if (pt.y >= pos_.bottom - t.cy / 2) return min_;
  if (pt.y <= pos_.top + t.cy / 2) return max_;
  const int span = pos_.Height() - t.cy;
  if (span <= 0) return value_;
  return static_cast<int>(min_ + range * (pos_.bottom - t.cy / 2 - pt.y) / span);
}

void CSliderUI::SetValue(int value) {
  // While the user drags the thumb, values set from elsewhere are dropped so that they cannot pull
  // it away. The event code below therefore writes value_ directly during a drag.
  if (captured_) return;
  CProgressUI::SetValue(value);
}

void CSliderUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kButtonDown:
    case UIEvent::kDblClick:
      // Only a press on the thumb starts a drag. A press on the track does nothing until the
      // button is released.
      if (IsEnabled() && GetThumbRect().Contains(event.ptMouse)) {
        captured_ = true;
        const int v = ValueFromPoint(event.ptMouse);
        if (v != value_ && v >= min_ && v <= max_) {
          value_ = v;
          SendNotify("valuechanged");
          Invalidate();
        }
      }
      return;
    case UIEvent::kMouseMove:
      if (captured_) {
        const int v = ValueFromPoint(event.ptMouse);
        // The value follows the pointer on every move, but listeners hear of it, and the text is
        // updated, only when send_move_ is set.
        if (v != value_) {
          value_ = v;
          if (send_move_) {
            UpdateText();
            SendNotify("movevaluechanged");
          }
          Invalidate();
        }
      } else {
        const bool hot = GetThumbRect().Contains(event.ptMouse);
        // Repaints only when the pointer enters or leaves the thumb, not on each move.
        if (hot != thumb_hot_) {
          thumb_hot_ = hot;
          Invalidate();
        }
      }
      return;
    case UIEvent::kButtonUp:
    case UIEvent::kRButtonUp: {
      if (!IsEnabled()) return;
      const bool was_captured = captured_;
      // Cleared before any notification goes out, so a SetValue made in response is no longer
      // dropped.
      captured_ = false;
      const Rect thumb = GetThumbRect();
      int v = value_;
      // A thumb the press took ends where the pointer is, as each move left
      // it: a step is wider than half the thumb on a coarse slider, so the
      // thumb may lie beside the pointer then, and the release must not step
      // it as a press on the track does (the unit would hear a value the
      // user never chose and then the one before).
      if (was_captured || thumb.Contains(event.ptMouse)) {
        v = ValueFromPoint(event.ptMouse);
      } else if (horizontal_) {
        if (event.ptMouse.x < thumb.left) v = value_ - step_;
        if (event.ptMouse.x >= thumb.right) v = value_ + step_;
      } else {
        if (event.ptMouse.y < thumb.top) v = value_ + step_;
        if (event.ptMouse.y >= thumb.bottom) v = value_ - step_;
      }
      bool sent = false;
      // A step past either end is dropped, not shortened: with maximum 100, value 98 and step 5
      // give 103, and the value stays 98.
      if (v >= min_ && v <= max_ && v != value_) {
        value_ = v;
        SendNotify("valuechanged");
        Invalidate();
        sent = true;
      }
      // The moves have already stored the dragged value, so a release often finds nothing changed.
      // The sliders named by IsAlwaysNotifySlider still get their "valuechanged" then, but not a
      // second one when it was just sent.
      if (!sent && was_captured && IsAlwaysNotifySlider(GetName())) SendNotify("valuechanged");
      return;
    }
    case UIEvent::kScrollWheel: {
      if (!IsEnabled()) return;
      // SetValue may refuse the step, at an end of the range or during a drag, so comparing values
      // decides whether to notify.
      const int before = value_;
      SetValue(event.wParam == kWheelLineUp ? value_ + step_ : value_ - step_);
      if (value_ != before) SendNotify("valuechanged");
      return;
    }
    case UIEvent::kSetCursor:
      if (manager_) manager_->SetCursor(IsEnabled() ? CursorShape::kHand : CursorShape::kArrow);
      return;
    case UIEvent::kMouseLeave:
      thumb_hot_ = false;
      Invalidate();
      return;
    default:
      CProgressUI::DoEvent(event);
  }
}

void CSliderUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "step") {
    SetChangeStep(ParseSkinInt(value));
  } else if (name == "thumbsize") {
    // Gives 10 x 10 for whatever ParseIntList leaves unset.
    int v[2] = {10, 10};
    ParseIntList(value, v, 2);
    SetThumbSize({v[0], v[1]});
  } else if (name == "sendmove") {
    SetSendMove(ParseBool(value));
  } else if (name == "thumbimage") {
    thumb_image_ = std::string(value);
  } else if (name == "thumbhotimage") {
    thumb_hot_image_ = std::string(value);
  } else if (name == "thumbpushedimage") {
    thumb_pushed_image_ = std::string(value);
  } else if (name == "thumbcolor") {
    thumb_color_ = ParseColor(value);
  } else {
    CProgressUI::SetAttribute(name, value);
  }
}

void CSliderUI::PaintStatusImage(Canvas& canvas) {
  // The bar is painted first so that the thumb lies on top of it.
  CProgressUI::PaintStatusImage(canvas);
  const Rect thumb = GetThumbRect();
  if (thumb_color_ != 0) canvas.FillRect(thumb, thumb_color_);
  // A drag takes precedence over hovering, and a state without its own image falls back: a dragged
  // thumb to the hot image if hovered, otherwise to the normal one.
  const std::string* image = &thumb_image_;
  if (captured_ && !thumb_pushed_image_.empty()) {
    image = &thumb_pushed_image_;
  } else if (thumb_hot_ && !thumb_hot_image_.empty()) {
    image = &thumb_hot_image_;
  }
  if (image->empty()) return;
  if (auto img = CPaintManagerUI::GetImage(*image)) {
    ImageDraw how;
    how.dest = thumb;
    // The whole image is mapped onto the thumb's rectangle, whatever its own size.
    how.source = {0, 0, img->width, img->height};
    canvas.DrawImage(*img, how);
  }
}

}  // namespace velmox::kit
