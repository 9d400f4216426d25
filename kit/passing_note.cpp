// A short note beside a control, for a moment.
#include "kit/passing_note.h"

#include <algorithm>

#include "kit/control.h"
#include "kit/paint_manager.h"

namespace velmox::kit {

namespace {

// Skin pixels at 100 %.
constexpr int kPadX = 8;
constexpr int kPadY = 5;
constexpr int kGap = 4;     // between the control and the note
constexpr int kMargin = 4;  // between the note and the window's edges
constexpr ARGB kFill = 0xFF2A3036;    // a button's fill
constexpr ARGB kBorder = 0xFFE0A43A;  // the caution colour
constexpr ARGB kText = 0xFFE6E9ED;    // the text colour: 10.9:1 on the fill

}  // namespace

Rect PassingNote::Show(CPaintManagerUI& manager, const CControlUI& control, std::string text) {
  beside_ = &control;
  text_ = std::move(text);
  // Font 0: the body text every skin declares first (skin/README.md).
  font_ = manager.GetFont(0);
  const Size client = manager.GetClientSize();
  const int pad_x = manager.ScaleValue(kPadX);
  const int pad_y = manager.ScaleValue(kPadY);
  const int gap = manager.ScaleValue(kGap);
  const int margin = manager.ScaleValue(kMargin);
  const int widest = std::max(1, client.cx - 2 * margin - 2 * pad_x);
  text_flags_ = TextFlags::kSingleLine | TextFlags::kVCenter | TextFlags::kNoPrefix;
  Size size = manager.GetTextMeasurer().MeasureText(text_, font_, text_flags_, 0);
  if (size.cx > widest) {
    text_flags_ = TextFlags::kWordBreak | TextFlags::kNoPrefix;
    size = manager.GetTextMeasurer().MeasureText(text_, font_, text_flags_, widest);
  }
  const int width = std::min(size.cx, widest) + 2 * pad_x;
  const int height = size.cy + 2 * pad_y;
  const Rect at = control.GetPos();
  const int left = std::max(margin, std::min(at.left, client.cx - margin - width));
  int top = at.bottom + gap;
  if (top + height > client.cy - margin) top = std::max(margin, at.top - gap - height);
  bounds_ = {left, top, left + width, top + height};
  return bounds_;
}

Rect PassingNote::Hide() {
  const Rect was = IsShown() ? bounds_ : Rect{};
  beside_ = nullptr;
  text_.clear();
  bounds_ = {};
  return was;
}

void PassingNote::Paint(Canvas& canvas, const CPaintManagerUI& manager) const {
  if (!IsShown()) return;
  canvas.FillRect(bounds_, kFill);
  canvas.DrawRect(bounds_, std::max(1, manager.ScaleValue(1)), kBorder);
  const int pad_x = manager.ScaleValue(kPadX);
  const int pad_y = manager.ScaleValue(kPadY);
  canvas.DrawText(bounds_.Deflate({pad_x, pad_y, pad_x, pad_y}), text_, font_, kText,
                  text_flags_);
}

}  // namespace velmox::kit
