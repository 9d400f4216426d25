// Lists and their elements.
#include "kit/list.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

// Keeps rows under an optional header, with at most one current row. CListUI holds the header as
// child 0 and the rows after it, so an element index is the child index, less one when there is a
// header. AddAt gives each row its owner, through which the row selects itself and reads ListInfo,
// the look shared by all rows. Selection is held both in cur_sel_ and in the row's own flag, and
// SelectItem changes the two together. With a header, SetPos must come before painting and hit
// testing, since it sets header_height_ and places the header that they use.
bool ListInfo::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "itemfont") {
    font = ParseSkinInt(value);
  } else if (name == "itemalign") {
    text_style &= ~(TextFlags::kCenter | TextFlags::kRight);
    if (value.find("center") != std::string_view::npos) text_style |= TextFlags::kCenter;
    if (value.find("right") != std::string_view::npos) text_style |= TextFlags::kRight;
  } else if (name == "itemtextpadding") {
    text_padding = ParseRect(value);
  } else if (name == "itemtextcolor") {
    text_color = ParseColor(value);
  } else if (name == "itembkcolor") {
    bk_color = ParseColor(value);
  } else if (name == "itemselectedtextcolor") {
    selected_text_color = ParseColor(value);
  } else if (name == "itemselectedbkcolor") {
    selected_bk_color = ParseColor(value);
  } else if (name == "itemhottextcolor") {
    hot_text_color = ParseColor(value);
  } else if (name == "itemhotbkcolor") {
    hot_bk_color = ParseColor(value);
  } else if (name == "itemdisabledtextcolor") {
    disabled_text_color = ParseColor(value);
  } else if (name == "itemheight") {
    item_height = ParseSkinInt(value);
  } else {
    return false;
  }
  return true;
}

namespace {

// The shared row behaviour of both element kinds.
bool HandleRowEvent(CControlUI& row, ListElementState& state, TEventUI& event) {
  // Returning true ends the event here, so the caller skips its base class; a disabled row also
  // swallows clicks, without selecting or notifying.
  switch (event.Type) {
    case UIEvent::kButtonDown:
    case UIEvent::kRButtonDown:
      if (row.IsEnabled() && state.owner) {
        // The selection changes before "itemclick" goes out, so its handler sees this row as
        // current. Clicking the current row again sends "itemclick" but no "itemselect".
        state.owner->SelectItem(state.owner->GetElementIndex(&row), true);
        row.SendNotify("itemclick");
      }
      return true;
    case UIEvent::kDblClick:
      if (row.IsEnabled()) row.SendNotify("itemactivate");
      return true;
    case UIEvent::kButtonUp:
    case UIEvent::kMouseMove:
      return true;
    case UIEvent::kMouseEnter:
      state.hot = true;
      row.Invalidate();
      return true;
    case UIEvent::kMouseLeave:
      state.hot = false;
      row.Invalidate();
      return true;
    default:
      return false;
  }
}

ARGB RowBkColor(const ListElementState& state, ARGB own) {
  if (!state.owner) return own;
  const ListInfo& info = state.owner->GetListInfo();
  // Selected wins over hot, hot over the row's own colour, and that over the list's default. A
  // zero colour counts as unset and falls through to the next choice.
  if (state.selected && info.selected_bk_color) return info.selected_bk_color;
  if (state.hot && info.hot_bk_color) return info.hot_bk_color;
  return own ? own : info.bk_color;
}

}  // namespace

// ------------------------------------------------------------ list element

void* CListElementUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "ListItem")) return this;
  return CControlUI::GetInterface(name);
}

void CListElementUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    // This sets only the row's flag; CListUI::AddAt reads it when the row joins a list and makes
    // the row current.
    SetSelectedState(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CListElementUI::DoEvent(TEventUI& event) {
  if (HandleRowEvent(*this, state_, event)) return;
  CControlUI::DoEvent(event);
}

void CListElementUI::PaintBkColor(Canvas& canvas) {
  const ARGB color = RowBkColor(state_, bk_color_);
  if (color) canvas.FillRect(pos_, color);
}

ARGB CListElementUI::RowTextColor() const {
  if (!state_.owner) return 0xFF000000;
  const ListInfo& info = state_.owner->GetListInfo();
  // Disabled is tested first, so a disabled row keeps its disabled colour even while selected or
  // hot.
  if (!IsEnabled()) return info.disabled_text_color;
  if (state_.selected && info.selected_text_color) return info.selected_text_color;
  if (state_.hot && info.hot_text_color) return info.hot_text_color;
  return info.text_color;
}

Size CListLabelElementUI::EstimateSize(Size available) {
  Size size = CListElementUI::EstimateSize(available);
  // A row without a height of its own takes the list's item height, which is stored unscaled and
  // so is scaled here.
  if (size.cy == 0 && state_.owner) size.cy = Scale(state_.owner->GetListInfo().item_height);
  return size;
}

void CListLabelElementUI::PaintText(Canvas& canvas) {
  const std::string text = GetDisplayText();
  if (text.empty()) return;
  // A row outside any list draws with the defaults of a fresh ListInfo.
  ListInfo fallback;
  const ListInfo& info = state_.owner ? state_.owner->GetListInfo() : fallback;
  const FontSpec font = manager_ ? manager_->GetFont(info.font) : FontSpec{};
  canvas.DrawText(pos_.Deflate(ScaleRect(info.text_padding)), text, font, RowTextColor(),
                  info.text_style);
}

std::string CListTextElementUI::GetText(int column) const {
  // Column 0 is the label's own text; texts_ serves columns from 1 up, at their own index, so
  // texts_[0] is not read here.
  if (column == 0) return CListLabelElementUI::GetText();
  if (column < 0 || column >= static_cast<int>(texts_.size())) return {};
  return texts_[static_cast<std::size_t>(column)];
}

void CListTextElementUI::SetText(int column, std::string_view text) {
  if (column < 0) return;
  if (column == 0) {
    CListLabelElementUI::SetText(text);
    return;
  }
  // Grows just far enough: setting column 3 on an empty vector makes 4 slots, and the skipped
  // columns read as empty.
  if (static_cast<int>(texts_.size()) <= column)
    texts_.resize(static_cast<std::size_t>(column) + 1);
  texts_[static_cast<std::size_t>(column)] = std::string(text);
  Invalidate();
}

void CListTextElementUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "texts") {  // "a|b|c": one text per column
    int column = 0;
    std::size_t start = 0;
    // The <= lets a trailing separator give one last empty column: "a|" sets column 0 to "a" and
    // column 1 to "". Columns past the last one given keep their former text.
    while (start <= value.size()) {
      std::size_t end = value.find('|', start);
      if (end == std::string_view::npos) end = value.size();
      SetText(column++, value.substr(start, end - start));
      start = end + 1;
    }
  } else {
    CListLabelElementUI::SetAttribute(name, value);
  }
}

void CListTextElementUI::PaintText(Canvas& canvas) {
  CListHeaderUI* header = state_.owner ? state_.owner->GetHeader() : nullptr;
  // Without header columns there is nothing to align to, so the row is drawn as a single label.
  if (!header || header->GetCount() == 0) {
    CListLabelElementUI::PaintText(canvas);
    return;
  }
  ListInfo fallback;
  const ListInfo& info = state_.owner ? state_.owner->GetListInfo() : fallback;
  const FontSpec font = manager_ ? manager_->GetFont(info.font) : FontSpec{};
  for (int i = 0; i < header->GetCount(); ++i) {
    const Rect column = header->GetItemAt(i)->GetPos();
    // Each cell takes its left and right from the header item and its top and bottom from the row,
    // so cells follow the header when it is resized or scrolled sideways.
    const Rect cell{column.left, pos_.top, column.right, pos_.bottom};
    const std::string text = CResourceManager::GetInstance().ResolveText(GetText(i), GetClass());
    if (!text.empty()) {
      canvas.DrawText(cell.Deflate(ScaleRect(info.text_padding)), text, font, RowTextColor(),
                      info.text_style);
    }
  }
}

// -------------------------------------------------- container list element

void* CListContainerElementUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "ListItem")) return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

void CListContainerElementUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    SetSelectedState(ParseBool(value));
  } else {
    CHorizontalLayoutUI::SetAttribute(name, value);
  }
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (HandleRowEvent(*this, state_, event)) return;
  CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(Canvas& canvas) {
  const ARGB color = RowBkColor(state_, bk_color_);
  if (color) canvas.FillRect(pos_, color);
}

// The two row classes are tried in turn by dynamic_cast. Only the row's flag changes here;
// cur_sel_ is SelectItem's business. A null element or one of another class gives false.
bool SetElementSelected(CControlUI* element, bool selected) {
  if (auto* e = dynamic_cast<CListElementUI*>(element)) {
    e->SetSelectedState(selected);
    return true;
  }
  if (auto* e = dynamic_cast<CListContainerElementUI*>(element)) {
    e->SetSelectedState(selected);
    return true;
  }
  return false;
}

bool IsElementSelected(const CControlUI* element) {
  if (auto* e = dynamic_cast<const CListElementUI*>(element)) return e->IsSelected();
  if (auto* e = dynamic_cast<const CListContainerElementUI*>(element)) return e->IsSelected();
  return false;
}

bool SetElementOwner(CControlUI* element, IListOwnerUI* owner) {
  if (auto* e = dynamic_cast<CListElementUI*>(element)) {
    e->SetOwner(owner);
    return true;
  }
  if (auto* e = dynamic_cast<CListContainerElementUI*>(element)) {
    e->SetOwner(owner);
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ header

CListHeaderItemUI::CListHeaderItemUI() {
  text_style_ = TextFlags::kVCenter | TextFlags::kSingleLine | TextFlags::kCenter;
}

void CListHeaderItemUI::DoEvent(TEventUI& event) {
  // The click counts on release, and only while the pointer is still over the item, so dragging
  // off it cancels.
  if (event.Type == UIEvent::kButtonUp && IsEnabled() && pos_.Contains(event.ptMouse)) {
    SendNotify("headerclick");
    return;
  }
  CLabelUI::DoEvent(event);
}

// -------------------------------------------------------------------- list

CListUI::CListUI() {
  EnableScrollBar(true, false);
}

void* CListUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "List")) return this;
  return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  if (!control) return false;
  if (auto* header = dynamic_cast<CListHeaderUI*>(control.get())) {
    // A second header is refused. The first goes in at child 0 whatever index was asked for,
    // because layout and painting take the rows from child 1 on.
    if (header_) return false;
    header_ = header;
    return CVerticalLayoutUI::AddAt(std::move(control), 0);
  }
  SetElementOwner(control.get(), this);
  // Rows sit after the header.
  if (header_ && index == 0) index = 1;
  const int old_count = GetElementCount();
  // The raw pointer is taken before the move, since control is empty afterwards and the new row is
  // still needed below.
  CControlUI* element = control.get();
  const bool added = CVerticalLayoutUI::AddAt(std::move(control), index);
  // A row inserted at or before the current one pushes it down. With a header and cur_sel_ 2,
  // inserting at child index 2 is element 1, so cur_sel_ becomes 3.
  if (added && cur_sel_ >= 0 && index - (header_ ? 1 : 0) <= cur_sel_ && old_count > 0) ++cur_sel_;
  // A row the skin marks selected becomes the selection, quietly.
  if (added && IsElementSelected(element)) SelectItem(GetElementIndex(element), false);
  return added;
}

int CListUI::GetElementCount() const {
  return GetCount() - (header_ ? 1 : 0);
}

CControlUI* CListUI::GetElementAt(int index) const {
  if (index < 0 || index >= GetElementCount()) return nullptr;
  return GetItemAt(index + (header_ ? 1 : 0));
}

int CListUI::GetElementIndex(const CControlUI* element) const {
  const int i = GetItemIndex(element);
  // The header is a child but not an element, so it gives -1 just as an unknown control does.
  if (i < 0 || element == header_) return -1;
  return i - (header_ ? 1 : 0);
}

void CListUI::RemoveAllElements() {
  while (GetElementCount() > 0) RemoveAt(GetCount() - 1);
  // The selection is dropped without an "itemselect" notification.
  cur_sel_ = -1;
}

bool CListUI::SelectItem(int index, bool notify) {
  // Selecting the current row again succeeds without repainting or notifying anyone.
  if (index == cur_sel_) return true;
  // An index of -1 is valid and clears the selection.
  if (index < -1 || index >= GetElementCount()) return false;
  const int old = cur_sel_;
  // GetElementAt returns nullptr for -1, so having no previous row needs no separate case.
  if (CControlUI* previous = GetElementAt(old)) SetElementSelected(previous, false);
  cur_sel_ = index;
  if (CControlUI* current = GetElementAt(index)) SetElementSelected(current, true);
  // Sent last, once cur_sel_ and both rows' flags agree; it carries the new index and then the old
  // one.
  if (notify) SendNotify("itemselect", static_cast<WPARAM>(cur_sel_), old);
  return true;
}

Rect CListUI::RowsRect() const {
  Rect rows = InnerRect();
  // The limit at the bottom keeps the rectangle from turning inside out when the header is as tall
  // as the list.
  rows.top = std::min(rows.bottom, rows.top + header_height_);
  return rows;
}

void CListUI::SetPos(const Rect& rc, bool needInvalidate) {
  if (!header_) {
    header_height_ = 0;
    CVerticalLayoutUI::SetPos(rc, needInvalidate);
    return;
  }
  // The vertical layout's SetPos is passed over on purpose, as it would place the header among the
  // rows and scroll it away with them.
  CControlUI::SetPos(rc, needInvalidate);
  const Rect inner = InnerRect();
  const Size scroll = GetScrollPos();
  header_height_ = 0;
  if (header_->IsVisible()) {
    const int fixed = header_->EstimateSize({inner.Width(), inner.Height()}).cy;
    // A header with no height of its own takes the scaled item height. The result stays within the
    // list: a header of 30 in an inner height of 20 becomes 20 and leaves no room for rows.
    header_height_ =
        std::clamp(fixed > 0 ? fixed : Scale(info_.item_height), 0, std::max(0, inner.Height()));
    // The header moves with horizontal scrolling, to stay over its columns, but not with vertical
    // scrolling.
    header_->SetPos(
        {inner.left - scroll.cx, inner.top, inner.right - scroll.cx, inner.top + header_height_},
        false);
  }
  const Rect rows = RowsRect();
  const std::span<const std::unique_ptr<CControlUI>> elements(items_);
  // Skips the header, which is child 0, so only the rows are laid out and counted in the
  // scrollable content.
  const Size content = LayoutLineItems(elements.subspan(1), rows, scroll, true);
  ProcessScrollBar(rows, content);
}

bool CListUI::DoPaint(Canvas& canvas, const Rect& paint) {
  if (!HeaderShown()) return CVerticalLayoutUI::DoPaint(canvas, paint);
  if (paint.Intersect(pos_).IsEmpty()) return true;
  // Only the control's own painting runs here; the children are drawn below, in an order that puts
  // the header over the rows.
  CControlUI::DoPaint(canvas, paint);
  canvas.PushClip(pos_.Intersect(paint));
  const Rect rows = RowsRect();
  // Rows scrolled up under the header are cut off at its lower edge.
  canvas.PushClip(rows.Intersect(paint));
  for (int i = 1; i < GetCount(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible() || item->GetPos().Intersect(paint).IsEmpty()) continue;
    // Floating children are exempt from this test, so one placed outside the rows area is not
    // skipped here, though the clip still applies to it.
    if (!item->IsFloat() && item->GetPos().Intersect(rows).IsEmpty()) continue;
    if (!item->DoPaint(canvas, paint)) break;
  }
  // The rows' clip has to go before the header is drawn, because the header lies above that area.
  canvas.PopClip();
  header_->DoPaint(canvas, paint);
  for (CScrollBarUI* bar : {vscroll_.get(), hscroll_.get()}) {
    if (bar && bar->IsVisible()) bar->DoPaint(canvas, paint);
  }
  // The header, the rows and the scroll bars reach the list's edges: the
  // border goes on top of them, so it frames the whole list rather than
  // only the blank part under its last row.
  PaintBorder(canvas);
  canvas.PopClip();
  return true;
}

CControlUI* CListUI::FindControlAt(Point pt) {
  // The header is tested before the rows, because a row scrolled up beneath it may cover the same
  // point. A point in the header that hits no item goes to the list itself, or to nothing when the
  // mouse is disabled, and never to the hidden row.
  if (IsVisible() && HeaderShown() && pos_.Contains(pt) && header_->GetPos().Contains(pt)) {
    if (CControlUI* hit = header_->FindControlAt(pt)) return hit;
    return mouse_enabled_ ? this : nullptr;
  }
  return CVerticalLayoutUI::FindControlAt(pt);
}

void CListUI::SetAttribute(std::string_view name, std::string_view value) {
  // The shared item attributes are tried first; a name ListInfo does not know goes on to the
  // layout.
  if (info_.SetAttribute(name, value)) {
    Invalidate();
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

}  // namespace velmox::kit
