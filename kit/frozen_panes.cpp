// The frozen panes view.
#include "kit/frozen_panes.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/text_util.h"

namespace velmox::kit {

// Lays out, paints and hit-tests four child panes around one scroll position. SetPos splits the
// inner rectangle into four areas that do not overlap, sets the bars' ranges from what the body
// hides, and places each child shifted by the scroll offset on the axes it follows. Children may
// therefore be far larger than their areas, and painting and hit-testing go by the stored areas
// rather than by the children's own positions. Those areas are only as fresh as the last SetPos.
void* CFrozenPanesUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "FrozenPanes")) return this;
  return CContainerUI::GetInterface(name);
}

CControlUI* CFrozenPanesUI::PaneChild(Pane pane) const {
  // A hidden pane counts as missing: hiding the row heads makes their margin 0 and gives the body
  // the full width.
  CControlUI* child = GetItemAt(static_cast<int>(pane));
  return child && child->IsVisible() ? child : nullptr;
}

Rect CFrozenPanesUI::PaneArea(Pane pane) const {
  switch (pane) {
    case kCorner:
      return corner_;
    case kColumnHeads:
      return column_heads_;
    case kRowHeads:
      return row_heads_;
    case kBody:
      return body_;
  }
  return {};
}

void CFrozenPanesUI::SetPos(const Rect& rc, bool needInvalidate) {
  CControlUI::SetPos(rc, needInvalidate);
  const Rect inner = InnerRect();
  const Size available{inner.Width(), inner.Height()};
  const auto size_of = [&](Pane pane) {
    CControlUI* child = PaneChild(pane);
    return child ? child->EstimateSize(available) : Size{};
  };
  // The frozen margins, then what the body shows of itself.
  const int frozen_x = std::clamp(size_of(kRowHeads).cx, 0, inner.Width());
  // The clamp keeps the body's area from turning inside out when the heads are larger than the
  // view. In an inner area of 400 by 300 at 0,0, row heads 50 wide and column heads 20 high give a
  // corner of 50 by 20 and a body area from 50,20 to 400,300.
  const int frozen_y = std::clamp(size_of(kColumnHeads).cy, 0, inner.Height());
  corner_ = {inner.left, inner.top, inner.left + frozen_x, inner.top + frozen_y};
  body_ = {corner_.right, corner_.bottom, inner.right, inner.bottom};
  column_heads_ = {body_.left, inner.top, body_.right, body_.top};
  row_heads_ = {inner.left, body_.top, body_.left, body_.bottom};
  Size body = size_of(kBody);
  // Zero means no size of its own on that axis, so the body fills its area and that bar's range
  // becomes 0.
  if (body.cx == 0) body.cx = body_.Width();
  if (body.cy == 0) body.cy = body_.Height();
  // The bars run along the body; their range is what the body hides.
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (!bar) continue;
    const bool horizontal = bar->IsHorizontal();
    const bool was_shown = bar->IsVisible();
    // A body 900 wide in an area of 350 gives a range of 550, the offset at which its right edge
    // meets the area's.
    bar->SetScrollRange(horizontal ? body.cx - body_.Width() : body.cy - body_.Height());
    const int t = bar->GetThickness();
    bar->SetPos(horizontal ? Rect{body_.left, body_.bottom, body_.right, body_.bottom + t}
                           : Rect{body_.right, body_.top, body_.right + t, body_.bottom},
                false);
    // A bar that appeared or went away changes the inner area: lay out again.
    if (bar->IsVisible() != was_shown) NeedUpdate();
  }
  // Read only after both bars have their new ranges, so the children are placed by the offset the
  // bars hold now.
  const Size scroll = GetScrollPos();
  if (CControlUI* c = PaneChild(kCorner)) c->SetPos(corner_, false);
  if (CControlUI* c = PaneChild(kColumnHeads)) {
    const int left = body_.left - scroll.cx;
    c->SetPos({left, column_heads_.top, left + body.cx, column_heads_.bottom}, false);
  }
  if (CControlUI* c = PaneChild(kRowHeads)) {
    const int top = body_.top - scroll.cy;
    c->SetPos({row_heads_.left, top, row_heads_.right, top + body.cy}, false);
  }
  if (CControlUI* c = PaneChild(kBody)) {
    const int left = body_.left - scroll.cx;
    const int top = body_.top - scroll.cy;
    c->SetPos({left, top, left + body.cx, top + body.cy}, false);
  }
}

bool CFrozenPanesUI::DoPaint(Canvas& canvas, const Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  CControlUI::DoPaint(canvas, paint);
  // The body first, then the heads over its edges, each inside its area.
  for (const Pane pane : {kBody, kColumnHeads, kRowHeads, kCorner}) {
    CControlUI* child = PaneChild(pane);
    const Rect area = PaneArea(pane).Intersect(paint);
    // Skips a pane whose child is scrolled or sized out of the part being painted.
    if (!child || area.IsEmpty() || child->GetPos().Intersect(area).IsEmpty()) continue;
    canvas.PushClip(area);
    child->DoPaint(canvas, area);
    canvas.PopClip();
  }
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (bar && bar->IsVisible()) bar->DoPaint(canvas, paint);
  }
  return true;
}

CControlUI* CFrozenPanesUI::FindControlAt(Point pt) {
  if (!IsVisible() || !pos_.Contains(pt)) return nullptr;
  // The bars are painted last, on top, so they are asked first here.
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (bar && bar->IsVisible() && bar->GetPos().Contains(pt)) return bar;
  }
  for (const Pane pane : {kCorner, kColumnHeads, kRowHeads, kBody}) {
    if (!PaneArea(pane).Contains(pt)) continue;
    if (CControlUI* child = PaneChild(pane))
      if (CControlUI* hit = child->FindControlAt(pt)) return hit;
    // The areas do not overlap, so no other pane can hold the point; a miss falls to the view
    // itself.
    break;
  }
  return IsMouseEnabled() ? this : nullptr;
}

// Climbs from the control to the ancestor that is a direct child of this view, whose index is the
// pane. Null, the view itself, a control from elsewhere and any child after the fourth give -1.
int CFrozenPanesUI::PaneOf(const CControlUI* descendant) const {
  const CControlUI* item = descendant;
  while (item && item->GetParent() != this) item = item->GetParent();
  const int index = item ? GetItemIndex(item) : -1;
  return index >= kCorner && index <= kBody ? index : -1;
}

Rect CFrozenPanesUI::ChildArea(const CControlUI* child) const {
  const int pane = PaneOf(child);
  return pane < 0 ? Rect{} : PaneArea(static_cast<Pane>(pane));
}

void CFrozenPanesUI::ScrollIntoView(const CControlUI* descendant) {
  const int pane = PaneOf(descendant);
  // The corner has no scrolling axis, so there is nothing to bring into view.
  if (!descendant || pane < 0 || pane == kCorner) return;
  // The column heads scroll sideways only, the row heads up and down only.
  ScrollToShow(descendant->GetPos(), body_, pane != kRowHeads, pane != kColumnHeads);
}

}  // namespace velmox::kit
