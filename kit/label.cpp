// Labels and texts.
#include "kit/label.h"

#include <cstdlib>
#include <vector>

#include "kit/html_text.h"
#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

// Measures and draws the text of label controls, and shortens text that is too wide by cutting its
// middle. SetAttribute turns skin attributes into style bits and fields; PaintText then deflates
// the control's rectangle by the scaled padding, picks the colour for the current state and passes
// both to DrawTextIn, which takes the HTML or the plain path. Fonts and the measurer come from the
// paint manager, so a label without one draws in a default FontSpec and is neither shortened nor
// auto-sized.
std::string ElideMiddle(std::string_view text, int max_width, TextMeasurer& measurer,
                        const FontSpec& font) {
  auto width = [&](std::string_view t) {
    return measurer.MeasureText(t, font, TextFlags::kSingleLine, 0).cx;
  };
  if (width(text) <= max_width) return std::string(text);
  // Byte offsets where the code points start, and the end.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx; any other byte starts a code point, so cuts
    // never split one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const std::size_t count = starts.size();
  // The end offset lets a tail of 0 code points index starts[count] and yield an empty string.
  starts.push_back(text.size());
  static constexpr std::string_view kEllipsis = "\u2026";
  auto shortened = [&](std::size_t kept) {
    // Keeping 7 code points gives a head of 2 and a tail of 5.
    const std::size_t head = kept / 3;
    const std::size_t tail = kept - head;
    std::string out(text.substr(0, starts[head]));
    out += kEllipsis;
    out += text.substr(starts[count - tail]);
    return out;
  };
  // The most code points kept that still fit (none: the "…" alone).
  std::size_t low = 0;
  // The whole text is already known not to fit, so at least one code point must go.
  std::size_t high = count == 0 ? 0 : count - 1;
  while (low < high) {
    // Rounding up guarantees progress: with low 0 and high 1, mid is 1, whereas rounding down
    // would set low to 0 again forever.
    const std::size_t mid = (low + high + 1) / 2;
    if (width(shortened(mid)) <= max_width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return shortened(low);
}

CLabelUI::CLabelUI() : text_style_(TextFlags::kVCenter | TextFlags::kSingleLine) {}

Rect CLabelUI::GetTextPadding() const {
  return ScaleRect(text_padding_);
}

void CLabelUI::SetText(std::string_view text) {
  CControlUI::SetText(text);
  // A new text changes the estimated width, so the parent has to lay out again.
  if (auto_calc_width_) NeedParentUpdate();
}

Size CLabelUI::EstimateSize(Size available) {
  Size size = CControlUI::EstimateSize(available);
  // Only the width follows the text; the height stays as the base class estimated it.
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
    // The old alignment bits go first, so a value naming neither "center" nor "right" leaves all
    // three clear.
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
  } else if (name == "middleellipsis") {
    middle_ellipsis_ = ParseBool(value);
  } else if (name == "wordbreak") {
    // Word break and single line exclude each other, so each setting switches the other bit the
    // opposite way.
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
  // A colour of 0 means "not set": a disabled label then falls back to the normal colour, and that
  // one to opaque black.
  if (!IsEnabled() && disabled_text_color_ != 0) return disabled_text_color_;
  return text_color_ != 0 ? text_color_ : 0xFF000000;
}

void CLabelUI::DrawTextIn(Canvas& canvas, const Rect& rc, ARGB color) {
  const std::string text = GetDisplayText();
  if (text.empty()) return;
  const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
  // HTML text returns before FitText, so the middle ellipsis applies to plain text only.
  if (show_html_ && manager_) {
    DrawHtmlText(canvas, manager_->GetTextMeasurer(), rc, text, font, color, text_style_);
    return;
  }
  canvas.DrawText(rc, FitText(text, rc), font, color, text_style_);
}

std::string CLabelUI::FitText(const std::string& text, const Rect& rc) {
  if (!middle_ellipsis_ || !manager_) return text;
  return ElideMiddle(text, rc.Width(), manager_->GetTextMeasurer(), manager_->GetFont(font_));
}

void CLabelUI::PaintText(Canvas& canvas) {
  DrawTextIn(canvas, pos_.Deflate(GetTextPadding()), CurrentTextColor());
}

CTextUI::CTextUI() {
  // Runs after the label's constructor and replaces its style outright, dropping the single line
  // and vertical centring.
  text_style_ = TextFlags::kWordBreak | TextFlags::kEditControl;
}

}  // namespace velmox::kit
