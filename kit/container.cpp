// Containers, layouts and the scroll bar.
#include "kit/container.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// Lays the children out along one axis (vertical when `vertical`): fixed
// sizes first, the rest shared equally by the children whose size along the
// axis is 0 (the last one takes the remainder). Returns the content size.
Size LayoutLine(std::span<const std::unique_ptr<CControlUI>> items, const Rect& inner,
                int child_padding, Size scroll, bool vertical,
                const std::function<void(CControlUI*)>& place_float) {
  // Works in two passes: the first adds up what is already spoken for along the main axis, the
  // second places the children and hands out what is left. Both passes must skip the same children
  // and clamp by the same limits, or the shares no longer add up to the available length.
  const int avail_main = vertical ? inner.Height() : inner.Width();
  const int avail_cross = vertical ? inner.Width() : inner.Height();
  const Size available{inner.Width(), inner.Height()};
  auto main_of = [&](Size s) { return vertical ? s.cy : s.cx; };
  auto cross_of = [&](Size s) { return vertical ? s.cx : s.cy; };

  int fixed = 0;
  int adjustables = 0;
  int shown = 0;
  for (auto& item : items) {
    // Hidden and float children take no room in the line, so they count neither for sizes nor for
    // gaps.
    if (!item->IsVisible() || item->IsFloat()) continue;
    const Size sz = item->EstimateSize(available);
    const Rect pad = item->GetPadding();
    fixed += vertical ? pad.top + pad.bottom : pad.left + pad.right;
    const int main = main_of(sz);
    if (main == 0) {
      ++adjustables;
      // A stretched child's minimum is reserved here; the second pass adds its share on top of
      // that minimum.
      fixed += vertical ? item->GetMinHeight() : item->GetMinWidth();
    } else {
      const int lo = vertical ? item->GetMinHeight() : item->GetMinWidth();
      const int hi = vertical ? item->GetMaxHeight() : item->GetMaxWidth();
      // The upper limit is raised to at least lo because std::clamp is undefined when the upper
      // bound is below the lower one.
      fixed += std::clamp(main, lo, std::max(lo, hi));
    }
    ++shown;
  }
  if (shown > 1) fixed += (shown - 1) * child_padding;

  // What the stretched children share beyond their minimum.
  int spare = std::max(0, avail_main - fixed);
  // Scrolling is done by moving the starting point back, so children scrolled out get positions
  // before the inner area.
  int pos = (vertical ? inner.top - scroll.cy : inner.left - scroll.cx);
  const int start = pos;
  int adjusted = 0;
  int content_cross = 0;
  for (auto& item : items) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      // A float is placed by the callback and leaves pos alone, so the next child in line follows
      // as if the float were not there.
      place_float(item.get());
      continue;
    }
    const Size sz = item->EstimateSize(available);
    const Rect pad = item->GetPadding();
    const int lo = vertical ? item->GetMinHeight() : item->GetMinWidth();
    const int hi = std::max(lo, vertical ? item->GetMaxHeight() : item->GetMaxWidth());
    int main = main_of(sz);
    if (main == 0) {
      ++adjusted;
      // Dividing by the children still waiting spreads the rounding. With 100 pixels spare, three
      // stretched children and no minimum, the first gets 100 / 3 = 33, the second 67 / 2 = 33 and
      // the last the remaining 34.
      const int share = adjusted == adjustables ? spare : spare / (adjustables - adjusted + 1);
      main = std::clamp(lo + share, lo, hi);
      // Takes off what was really used, not the share: when a maximum cuts a child short, the
      // pixels it could not use stay in spare for the stretched children after it.
      spare -= main - lo;
    } else {
      main = std::clamp(main, lo, hi);
    }
    const int cross_lo = vertical ? item->GetMinWidth() : item->GetMinHeight();
    const int cross_hi = std::max(cross_lo, vertical ? item->GetMaxWidth() : item->GetMaxHeight());
    int cross = cross_of(sz);
    const int pad_cross = vertical ? pad.left + pad.right : pad.top + pad.bottom;
    // A cross size of 0 fills the inner area less the child's own padding. Its content_cross then
    // equals the available width or height, so such a child causes no overflow unless its minimum
    // is larger.
    if (cross == 0) cross = avail_cross - pad_cross;
    cross = std::clamp(cross, cross_lo, cross_hi);
    content_cross = std::max(content_cross, cross + pad_cross);
    Rect rc;
    if (vertical) {
      const int x = inner.left + pad.left - scroll.cx;
      rc = {x, pos + pad.top, x + cross, pos + pad.top + main};
      pos += pad.top + main + pad.bottom + child_padding;
    } else {
      const int y = inner.top + pad.top - scroll.cy;
      rc = {pos + pad.left, y, pos + pad.left + main, y + cross};
      pos += pad.left + main + pad.right + child_padding;
    }
    item->SetPos(rc, false);
  }
  // Measured from start, so the scroll offset cancels out. The loop adds a gap after each placed
  // child, including the last, and that one is taken off again: children of 40 and 60 with a gap
  // of 10 advance pos by 120, which gives a content of 110.
  int content_main = pos - start - (shown > 0 ? child_padding : 0);
  content_main = std::max(content_main, 0);
  return vertical ? Size{content_cross, content_main} : Size{content_main, content_cross};
}

}  // namespace

// ---------------------------------------------------------------- container

CContainerUI::CContainerUI() = default;

// The scroll bars are members destroyed after this body, so they also still exist while the
// children go.
CContainerUI::~CContainerUI() {
  // Children go first, while this container still exists for them.
  items_.clear();
}

void* CContainerUI::GetInterface(std::string_view name) {
  // The pointer goes out as void*, so a caller has to cast it back to CContainerUI* and not to
  // some other class in the hierarchy. Names not known here are passed down to the base class.
  if (EqualsIgnoreCase(name, "Container")) return this;
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  // Accepting any index and answering null lets callers pass on the -1 that GetItemIndex returns
  // for a stranger.
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

int CContainerUI::GetItemIndex(const CControlUI* control) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == control) return static_cast<int>(i);
  }
  return -1;
}

bool CContainerUI::Add(std::unique_ptr<CControlUI> control) {
  return AddAt(std::move(control), GetCount());
}

bool CContainerUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  // An index equal to the count appends. On refusal the control is destroyed with the parameter,
  // since ownership was passed in by value.
  if (!control || index < 0 || index > GetCount()) return false;
  // Taken before the move, because the unique_ptr is empty once the vector owns the control.
  CControlUI* raw = control.get();
  items_.insert(items_.begin() + index, std::move(control));
  if (manager_) {
    manager_->InitControls(raw, this);
  } else {
    // Without a manager the child still learns its parent; the manager follows later when
    // SetManager walks down the tree.
    raw->SetManager(nullptr, this, false);
  }
  // Establishes the rule that SetVisible and SetInternVisible rely on when they stop early: a new
  // item must start out with its container's visibility.
  raw->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  // A control that is not a direct child gives index -1, which RemoveAt turns down with false.
  return RemoveAt(GetItemIndex(control));
}

bool CContainerUI::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // Erasing the unique_ptr destroys the child, so raw pointers to it or to anything it owns are
  // dangling from here on.
  items_.erase(items_.begin() + index);
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  items_.clear();
  NeedUpdate();
}

std::vector<std::unique_ptr<CControlUI>> CContainerUI::TakeAll() {
  // SetManager is not called on the children here, so the parent and manager they were given
  // earlier are not reset by this call.
  std::vector<std::unique_ptr<CControlUI>> taken = std::move(items_);
  items_.clear();
  NeedUpdate();
  return taken;
}

Rect CContainerUI::GetInset() const {
  // The inset is stored unscaled and scaled on each read, so a changed scale takes effect at the
  // next layout without touching the stored value. The child padding works the same way.
  return ScaleRect(inset_);
}

int CContainerUI::GetChildPadding() const {
  return Scale(child_padding_);
}

void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  auto make = [this](bool horizontal_bar) {
    auto bar = std::make_unique<CScrollBarUI>();
    bar->SetHorizontal(horizontal_bar);
    bar->SetOwner(this);
    // manager_ may still be null here; SetManager passes the real one on to the bars later.
    bar->SetManager(manager_, this, false);
    bar->SetInternVisible(false);  // shown once the content overflows
    return bar;
  };
  // An existing bar is kept along with its position, so asking again for the same state does not
  // jump back to the start. Turning a bar off destroys it, and GetScrollPos then reports 0 for
  // that axis.
  if (vertical && !vscroll_) vscroll_ = make(false);
  if (!vertical) vscroll_.reset();
  if (horizontal && !hscroll_) hscroll_ = make(true);
  if (!horizontal) hscroll_.reset();
  NeedUpdate();
}

Size CContainerUI::GetScrollPos() const {
  return {hscroll_ ? hscroll_->GetScrollPos() : 0, vscroll_ ? vscroll_->GetScrollPos() : 0};
}

void CContainerUI::SetScrollPos(Size pos) {
  // The bars clamp the value to their range, which is why the line and page steps can pass
  // positions below 0 or past the end.
  if (hscroll_) hscroll_->SetScrollPos(pos.cx);
  if (vscroll_) vscroll_->SetScrollPos(pos.cy);
  // The scroll offset is applied when children are placed, not when they are painted, so a new
  // position needs a new layout to show.
  NeedUpdate();
}

Size CContainerUI::GetScrollRange() const {
  return {hscroll_ ? hscroll_->GetScrollRange() : 0, vscroll_ ? vscroll_->GetScrollRange() : 0};
}

void CContainerUI::LineUp() {
  if (!vscroll_) return;
  // Near the top the bar does the limiting: from position 5 with a line of 8 the request is -3 and
  // the result 0.
  SetScrollPos({GetScrollPos().cx, GetScrollPos().cy - vscroll_->GetLineSize()});
}

void CContainerUI::LineDown() {
  if (!vscroll_) return;
  SetScrollPos({GetScrollPos().cx, GetScrollPos().cy + vscroll_->GetLineSize()});
}

void CContainerUI::LineLeft() {
  if (!hscroll_) return;
  SetScrollPos({GetScrollPos().cx - hscroll_->GetLineSize(), GetScrollPos().cy});
}

void CContainerUI::LineRight() {
  if (!hscroll_) return;
  SetScrollPos({GetScrollPos().cx + hscroll_->GetLineSize(), GetScrollPos().cy});
}

Rect CContainerUI::ChildArea(const CControlUI*) const {
  return InnerRect();
}

void CContainerUI::ScrollIntoView(const CControlUI* descendant) {
  // GetPos already includes the current scroll offset, so the distance to the inner area is
  // directly the amount to scroll by.
  if (descendant) ScrollToShow(descendant->GetPos(), InnerRect(), true, true);
}

void CContainerUI::ScrollToShow(const Rect& rc, const Rect& area, bool sideways, bool up_down) {
  // Along one axis: how far [lo, hi) is from showing in [area_lo, area_hi);
  // its start first when it is longer than the area.
  const auto distance = [](int lo, int hi, int area_lo, int area_hi) {
    // With an area of 100 to 200, an item at 190 to 230 gives 30 and ends up at 160 to 200, while
    // one at 80 to 120 gives -20 and ends up at 100 to 140.
    if (hi - lo > area_hi - area_lo || lo < area_lo) return lo - area_lo;
    if (hi > area_hi) return hi - area_hi;
    return 0;
  };
  const Size by{sideways && hscroll_ ? distance(rc.left, rc.right, area.left, area.right) : 0,
                up_down && vscroll_ ? distance(rc.top, rc.bottom, area.top, area.bottom) : 0};
  // Nothing to move means no layout is requested.
  if (by.cx == 0 && by.cy == 0) return;
  SetScrollPos({GetScrollPos().cx + by.cx, GetScrollPos().cy + by.cy});
}

Rect VisibleArea(const CControlUI& control) {
  if (!control.IsVisible()) return {};
  Rect shown = control.GetPos();
  const CControlUI* child = &control;
  for (const CControlUI* parent = control.GetParent(); parent && !shown.IsEmpty();
       child = parent, parent = parent->GetParent()) {
    const auto* container = dynamic_cast<const CContainerUI*>(parent);
    // Containers without scroll bars do not cut the area. child is kept one step below parent in
    // the walk, because ChildArea expects a direct item of the container and not the control asked
    // about.
    if (container && container->CanScroll()) shown = shown.Intersect(container->ChildArea(child));
  }
  // Turns any empty intersection into the zero rectangle, so callers do not see leftover
  // coordinates.
  return shown.IsEmpty() ? Rect{} : shown;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Passes the manager argument and not manager_, which still holds the old value until the base
  // class call at the end.
  for (auto& item : items_) item->SetManager(manager, this, init);
  if (vscroll_) vscroll_->SetManager(manager, this, false);
  if (hscroll_) hscroll_->SetManager(manager, this, false);
  CControlUI::SetManager(manager, parent, init);
}

CControlUI* CContainerUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
  // Searches depth first with the container before its items, and the first match ends the search.
  // The scroll bars are not in items_ and so are not visited.
  if (visit(this)) return this;
  for (auto& item : items_) {
    if (CControlUI* found = item->FindControl(visit)) return found;
  }
  return nullptr;
}

CControlUI* CContainerUI::FindControlAt(Point pt) {
  if (!IsVisible() || !pos_.Contains(pt)) return nullptr;
  // The bars lie outside the inner area and are painted last, so they are tested before the items.
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (bar && bar->IsVisible() && bar->GetPos().Contains(pt)) return bar;
  }
  const Rect inner = InnerRect();
  // Goes backwards because later items are painted over earlier ones, so the topmost gets the hit.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    CControlUI* item = it->get();
    // Floats may lie outside the inner area; the other items can be hit only inside it, even if
    // their rectangle reaches beyond.
    if (!item->IsFloat() && !inner.Contains(pt)) continue;
    if (CControlUI* hit = item->FindControlAt(pt)) return hit;
  }
  // With the mouse disabled the container itself reports no hit, though its items above were still
  // tried.
  return mouse_enabled_ ? this : nullptr;
}

Rect CContainerUI::InnerRect() const {
  Rect rc = pos_.Deflate(GetInset());
  // A hidden bar takes no room, so this rectangle changes whenever a bar appears or goes away.
  if (vscroll_ && vscroll_->IsVisible()) rc.right -= vscroll_->GetThickness();
  if (hscroll_ && hscroll_->IsVisible()) rc.bottom -= hscroll_->GetThickness();
  return rc;
}

void CContainerUI::SetFloatPos(CControlUI* child) {
  const Rect fp = child->GetFloatPos();
  // Floats are relative to the container's outer rectangle: neither the inset nor the scroll
  // position moves them.
  const int left = pos_.left + Scale(fp.left);
  const int top = pos_.top + Scale(fp.top);
  int width = child->GetFixedWidth();
  int height = child->GetFixedHeight();
  // The float rectangle gives the size only where no fixed size is set.
  if (width == 0) width = Scale(fp.right) - Scale(fp.left);
  if (height == 0) height = Scale(fp.bottom) - Scale(fp.top);
  child->SetPos({left, top, left + width, top + height}, false);
}

void CContainerUI::ProcessScrollBar(const Rect& inner, Size content) {
  // Noted first because SetScrollRange below shows or hides the bar itself.
  const bool v_was = vscroll_ && vscroll_->IsVisible();
  const bool h_was = hscroll_ && hscroll_->IsVisible();
  if (vscroll_) {
    // The range is the part that does not fit: content of 500 in an inner height of 300 scrolls by
    // up to 200.
    const int range = std::max(0, content.cy - inner.Height());
    vscroll_->SetScrollRange(range);
    // The bar sits just beyond the inner area, in the strip that InnerRect leaves free once the
    // bar is visible.
    vscroll_->SetPos({inner.right, inner.top, inner.right + vscroll_->GetThickness(), inner.bottom},
                     false);
  }
  if (hscroll_) {
    const int range = std::max(0, content.cx - inner.Width());
    hscroll_->SetScrollRange(range);
    hscroll_->SetPos(
        {inner.left, inner.bottom, inner.right, inner.bottom + hscroll_->GetThickness()}, false);
  }
  // A bar that appeared or went away changes the inner area: lay out again.
  if ((vscroll_ && vscroll_->IsVisible() != v_was) ||
      (hscroll_ && hscroll_->IsVisible() != h_was)) {
    NeedUpdate();
  }
}

void CContainerUI::SetPos(const Rect& rc, bool needInvalidate) {
  // Must come first, since InnerRect reads pos_.
  CControlUI::SetPos(rc, needInvalidate);
  const Rect inner = InnerRect();
  const Size scroll = GetScrollPos();
  Size content;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item.get());
      continue;
    }
    const Rect pad = item->GetPadding();
    // Each item starts from the whole padded inner area, so items overlap; a size of 0 along an
    // axis keeps that full extent.
    Rect r = inner.Deflate(pad).Offset(-scroll.cx, -scroll.cy);
    const Size sz = item->EstimateSize({inner.Width(), inner.Height()});
    if (sz.cx > 0) r.right = r.left + sz.cx;
    if (sz.cy > 0) r.bottom = r.top + sz.cy;
    item->SetPos(r, false);
    // The content is the largest item and not a sum, as the items share the same origin. Floats
    // were skipped above and do not make the container scroll.
    content.cx = std::max(content.cx, r.Width() + pad.left + pad.right);
    content.cy = std::max(content.cy, r.Height() + pad.top + pad.bottom);
  }
  ProcessScrollBar(inner, content);
}

// Every item's inner visibility is its container's visibility (Add sets it,
// and these pass on each change), so when the container's own visibility
// stays as it was, nothing below it changes: building a tree, where each
// finished subtree is added once, then visits each control once.
void CContainerUI::SetVisible(bool visible) {
  const bool was = IsVisible();
  CControlUI::SetVisible(visible);
  if (IsVisible() == was) return;
  for (auto& item : items_) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  const bool was = IsVisible();
  CControlUI::SetInternVisible(visible);
  if (IsVisible() == was) return;
  for (auto& item : items_) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "inset") {
    SetInset(ParseRect(value));
  } else if (name == "childpadding") {
    SetChildPadding(ParseSkinInt(value));
  } else if (name == "vscrollbar") {
    // EnableScrollBar sets both axes at once, so the other bar's present state is passed along to
    // keep it.
    EnableScrollBar(ParseBool(value), hscroll_ != nullptr);
  } else if (name == "hscrollbar") {
    EnableScrollBar(vscroll_ != nullptr, ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

bool CContainerUI::DoPaint(Canvas& canvas, const Rect& paint) {
  // Reports true although nothing is drawn, because false would make the parent stop painting the
  // siblings that follow.
  if (paint.Intersect(pos_).IsEmpty()) return true;
  CControlUI::DoPaint(canvas, paint);
  const Rect inner = InnerRect();
  canvas.PushClip(pos_.Intersect(paint));
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const Rect& r = item->GetPos();
    if (r.Intersect(paint).IsEmpty()) continue;
    if (!item->IsFloat() && r.Intersect(inner).IsEmpty()) continue;
    // An item returning false ends the loop over the items, but the scroll bars are still painted
    // and the clip is still popped.
    if (!item->DoPaint(canvas, paint)) break;
  }
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (bar && bar->IsVisible()) bar->DoPaint(canvas, paint);
  }
  canvas.PopClip();
  return true;
}

void CContainerUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEvent::kScrollWheel) {
    // The wheel scrolls up and down; with Shift held, or where only the
    // horizontal bar shows, sideways.
    const bool v = vscroll_ && vscroll_->IsVisible();
    const bool h = hscroll_ && hscroll_->IsVisible();
    const bool sideways = h && (!v || (event.wKeyState & MK_SHIFT) != 0);
    // Any wParam other than kWheelLineUp counts as down, or as right when scrolling sideways.
    const bool back = event.wParam == kWheelLineUp;
    if (sideways) {
      back ? LineLeft() : LineRight();
      return;
    }
    if (v) {
      back ? LineUp() : LineDown();
      return;
    }
  }
  // Wheel events reach this point when no bar is visible, along with all other event types.
  CControlUI::DoEvent(event);
}

Size CContainerUI::LayoutLineItems(std::span<const std::unique_ptr<CControlUI>> items,
                                   const Rect& inner, Size scroll, bool vertical) {
  // Lets a derived class lay out a part of its items with its own area and scroll offset. The
  // scroll bars are not updated here; the returned size is what ProcessScrollBar needs for that.
  return LayoutLine(items, inner, GetChildPadding(), scroll, vertical,
                    [this](CControlUI* c) { SetFloatPos(c); });
}

// ------------------------------------------------------------------ layouts

void CVerticalLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
  // Calls CControlUI and not CContainerUI, whose SetPos would first stack the children over each
  // other and set the scroll bars for that content.
  CControlUI::SetPos(rc, needInvalidate);
  const Rect inner = InnerRect();
  const Size content = LayoutLine(items_, inner, GetChildPadding(), GetScrollPos(), true,
                                  [this](CControlUI* c) { SetFloatPos(c); });
  ProcessScrollBar(inner, content);
}

void CHorizontalLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
  // Skips the stacking of CContainerUI::SetPos in the same way as the vertical layout.
  CControlUI::SetPos(rc, needInvalidate);
  const Rect inner = InnerRect();
  const Size content = LayoutLine(items_, inner, GetChildPadding(), GetScrollPos(), false,
                                  [this](CControlUI* c) { SetFloatPos(c); });
  ProcessScrollBar(inner, content);
}

// --------------------------------------------------------------- tab layout

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // The index alone is not enough to return early: the chosen page may be hidden, and then the
  // selection is applied again.
  if (index == cur_sel_ && GetItemAt(index)->IsVisible()) return true;
  cur_sel_ = index;
  ApplySelection();
  NeedUpdate();
  return true;
}

void CTabLayoutUI::ApplySelection() {
  // Hides the other pages, and the inherited layout, painting and hit testing then pass over them.
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == cur_sel_);
}

void CTabLayoutUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selectedid") {
    // Just stores the index, as the pages may not have been added yet; DoInit applies it.
    cur_sel_ = ParseSkinInt(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CTabLayoutUI::DoInit() {
  // An index past the last page falls back to the first one.
  if (cur_sel_ >= GetCount()) cur_sel_ = 0;
  ApplySelection();
}

// --------------------------------------------------------------- scroll bar

CScrollBarUI::CScrollBarUI() {
  bk_color_ = 0xFF101316;  // the skin's field colour: a recessed track
}

void CScrollBarUI::SetScrollRange(int range) {
  range_ = std::max(0, range);
  // When the content shrinks, the old position may lie past the new end: at position 150, a range
  // cut from 200 to 80 leaves 80.
  pos_value_ = std::clamp(pos_value_, 0, range_);
  // The range decides whether the bar shows. ProcessScrollBar compares this visibility before and
  // after to see if a new layout is due.
  SetInternVisible(range_ > 0);
}

void CScrollBarUI::SetScrollPos(int pos) {
  pos_value_ = std::clamp(pos, 0, range_);
  // Repaints just the bar. Whoever calls this directly must also call NeedUpdate on the owner to
  // move the content.
  Invalidate();
}

Rect CScrollBarUI::GetThumbRect() const {
  const Rect& r = GetPos();
  const int length = horizontal_ ? r.Width() : r.Height();
  if (length <= 0) return {};
  const int total = length + range_;
  // The thumb takes the share of the bar that the view has of the content, but never less than the
  // scaled 12. A length of 200 and a range of 200 give 200 * 200 / 400 = 100; position 50 then
  // puts the thumb 100 * 50 / 200 = 25 pixels along.
  const int thumb = std::max(Scale(12), length * length / std::max(1, total));
  const int travel = std::max(0, length - thumb);
  const int offset = range_ > 0 ? travel * pos_value_ / range_ : 0;
  if (horizontal_) return {r.left + offset, r.top, r.left + offset + thumb, r.bottom};
  return {r.left, r.top + offset, r.right, r.top + offset + thumb};
}

void CScrollBarUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "thumbcolor") {
    thumb_color_ = ParseColor(value);
  } else if (name == "thumbhotcolor") {
    thumb_hot_color_ = ParseColor(value);
  } else if (name == "thumbpushedcolor") {
    thumb_pushed_color_ = ParseColor(value);
  } else if (name == "linesize") {
    // Stored unscaled like the thickness; GetLineSize and GetThickness scale on reading.
    line_size_ = ParseSkinInt(value);
  } else if (name == "thickness") {
    thickness_ = ParseSkinInt(value);
  } else if (name == "hor") {
    horizontal_ = ParseBool(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CScrollBarUI::PaintBkColor(Canvas& canvas) {
  // The base class fills the track first, and the thumb goes on top of it.
  CControlUI::PaintBkColor(canvas);
  // Dragging is tested before hovering, so the thumb keeps its pushed colour even while the mouse
  // is over it.
  canvas.FillRect(GetThumbRect(), dragging_ ? thumb_pushed_color_
                                  : hot_    ? thumb_hot_color_
                                            : thumb_color_);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kButtonDown:
      if (GetThumbRect().Contains(event.ptMouse)) {
        // Keeps both the mouse point and the scroll position at the press, so that each move is
        // worked out from the start of the drag and rounding errors do not add up.
        dragging_ = true;
        drag_start_ = event.ptMouse;
        drag_start_pos_ = pos_value_;
      } else if (owner_) {
        const Rect thumb = GetThumbRect();
        const bool before =
            horizontal_ ? event.ptMouse.x < thumb.left : event.ptMouse.y < thumb.top;
        const int page = horizontal_ ? GetPos().Width() : GetPos().Height();
        // A step past either end is clamped by SetScrollPos.
        SetScrollPos(pos_value_ + (before ? -page : page));
        // SetScrollPos has only moved the thumb; this makes the owner place its children at the
        // new position.
        owner_->NeedUpdate();
      }
      Invalidate();
      return;
    case UIEvent::kMouseMove:
      if (dragging_ && owner_) {
        const Rect& r = GetPos();
        const int length = horizontal_ ? r.Width() : r.Height();
        const Rect thumb = GetThumbRect();
        const int travel = length - (horizontal_ ? thumb.Width() : thumb.Height());
        const int moved =
            horizontal_ ? event.ptMouse.x - drag_start_.x : event.ptMouse.y - drag_start_.y;
        // Reverses the offset calculation in GetThumbRect: with a range of 200 and a travel of
        // 100, dragging 25 pixels scrolls by 50. A thumb as long as the bar has no travel, and the
        // test avoids dividing by zero.
        if (travel > 0) SetScrollPos(drag_start_pos_ + moved * range_ / travel);
        owner_->NeedUpdate();
      }
      return;
    case UIEvent::kButtonUp:
      // Ends the drag wherever the button comes up, and does no harm when none was running.
      dragging_ = false;
      Invalidate();
      return;
    case UIEvent::kMouseEnter:
    case UIEvent::kMouseLeave:
      hot_ = event.Type == UIEvent::kMouseEnter;
      Invalidate();
      return;
    case UIEvent::kScrollWheel:
      // The wheel over the bar acts as it does over the content: the owner picks the axis from its
      // visible bars and the Shift key.
      if (owner_) owner_->DoEvent(event);
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

}  // namespace velmox::kit
