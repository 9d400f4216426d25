// Labels and texts.
#include "kit/label.h"

#include <cstdlib>

#include "kit/html_text.h"
#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

CLabelUI::CLabelUI() : text_style_(TextFlags::kVCenter | TextFlags::kSingleLine) {}

Rect CLabelUI::GetTextPadding() const {
  return ScaleRect(text_padding_);
}

void CLabelUI::SetText(std::string_view text) {
  CControlUI::SetText(text);
  if (auto_calc_width_) NeedParentUpdate();
}

Size CLabelUI::EstimateSize(Size available) {
  Size size = CControlUI::EstimateSize(available);
  if (auto_calc_width_ && manager_) {
    const Rect pad = GetTextPadding();
    const Size text = manager_->GetTextMeasurer().MeasureText(
        GetDisplayText(), manager_->GetFont(font_), text_style_ | TextFlags::kCalcRect, 0);
    size.cx = text.cx + pad.left + pad.right;
  }
  return size;
}

void CLabelUI::SetAttribute(std::string_view name, std::string_view value) {
  using namespace TextFlags;
  if (name == "align") {
    text_style_ &= ~(kLeft | kCenter | kRight);
    if (value.find("center") != std::string_view::npos) text_style_ |= kCenter;
    if (value.find("right") != std::string_view::npos) text_style_ |= kRight;
  } else if (name == "valign") {
    text_style_ &= ~(kTop | kVCenter | kBottom);
    if (value.find("vcenter") != std::string_view::npos) {
      text_style_ |= kVCenter;
    } else if (value.find("bottom") != std::string_view::npos) {
      text_style_ |= kBottom;
    }
  } else if (name == "endellipsis") {
    text_style_ = ParseBool(value) ? text_style_ | kEndEllipsis : text_style_ & ~kEndEllipsis;
  } else if (name == "wordbreak") {
    text_style_ = ParseBool(value) ? (text_style_ | kWordBreak | kEditControl) & ~kSingleLine
                                   : (text_style_ & ~(kWordBreak | kEditControl)) | kSingleLine;
  } else if (name == "noprefix") {
    text_style_ = ParseBool(value) ? text_style_ | kNoPrefix : text_style_ & ~kNoPrefix;
  } else if (name == "singleline") {
    text_style_ = ParseBool(value) ? text_style_ | kSingleLine : text_style_ & ~kSingleLine;
  } else if (name == "font") {
    SetFont(ParseSkinInt(value));
  } else if (name == "textcolor") {
    SetTextColor(ParseColor(value));
  } else if (name == "disabledtextcolor") {
    SetDisabledTextColor(ParseColor(value));
  } else if (name == "textpadding") {
    SetTextPadding(ParseRect(value));
  } else if (name == "showhtml") {
    show_html_ = ParseBool(value);
  } else if (name == "autocalcwidth") {
    SetAutoCalcWidth(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

ARGB CLabelUI::CurrentTextColor() const {
  if (!IsEnabled() && disabled_text_color_ != 0) return disabled_text_color_;
  return text_color_ != 0 ? text_color_ : 0xFF000000;
}

void CLabelUI::DrawTextIn(Canvas& canvas, const Rect& rc, ARGB color) {
  const std::string text = GetDisplayText();
  if (text.empty()) return;
  const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
  if (show_html_ && manager_) {
    DrawHtmlText(canvas, manager_->GetTextMeasurer(), rc, text, font, color, text_style_);
    return;
  }
  canvas.DrawText(rc, text, font, color, text_style_);
}

void CLabelUI::PaintText(Canvas& canvas) {
  DrawTextIn(canvas, pos_.Deflate(GetTextPadding()), CurrentTextColor());
}

CTextUI::CTextUI() {
  text_style_ = TextFlags::kWordBreak | TextFlags::kEditControl;
}

}  // namespace velmox::kit
