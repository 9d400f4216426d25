// The combo box and its drop-down popup.
#include "kit/combo.h"

#include <algorithm>
#include <cstdlib>

#include "kit/paint_manager.h"
#include "kit/popup.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

// -------------------------------------------------------------------- combo

CComboUI::CComboUI() {
  // Unscaled; PaintText scales it to the current DPI.
  text_padding_ = {4, 0, 4, 0};
}

CComboUI::~CComboUI() {
  if (drop_) {
    // Must come before DestroyWindow: the popup's final message calls OnDropClosed on the combo
    // unless owner_gone_ is set, and the combo is being destroyed here.
    drop_->ForgetOwner();
    drop_->DestroyWindow();
  }
  drop_.reset();
}

void* CComboUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "Combo")) return this;
  return CContainerUI::GetInterface(name);
}

std::string CComboUI::GetText() const {
  const CControlUI* item = GetItemAt(cur_sel_);
  // With nothing selected there is no item, and the text is empty.
  return item ? item->GetText() : std::string();
}

bool CComboUI::SelectItem(int index, bool notify) {
  // Choosing the current item again succeeds but raises no "itemselect".
  if (index == cur_sel_) return true;
  // -1 is allowed and clears the selection; any other index outside the items leaves the old
  // selection in place.
  if (index < -1 || index >= GetCount()) return false;
  const int old = cur_sel_;
  if (CControlUI* previous = GetItemAt(old)) SetElementSelected(previous, false);
  cur_sel_ = index;
  if (CControlUI* current = GetItemAt(index)) SetElementSelected(current, true);
  Invalidate();
  // Sent after cur_sel_ has changed, so a handler reads the new choice from the combo. A move from
  // item 2 to item 5 sends 5 and then 2.
  if (notify) SendNotify("itemselect", static_cast<WPARAM>(cur_sel_), old);
  return true;
}

int CComboUI::AddString(std::string_view text, std::string_view userdata) {
  auto item = std::make_unique<CListLabelElementUI>();
  item->SetText(text);
  item->SetUserData(userdata);
  Add(std::move(item));
  return GetCount() - 1;
}

void CComboUI::RemoveAllItems() {
  // Closed first, because the popup paints and hit-tests straight from the combo's items.
  CloseDropDown();
  RemoveAll();
  // Reset directly instead of through SelectItem, so emptying the combo raises no "itemselect".
  cur_sel_ = -1;
  Invalidate();
}

bool CComboUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  if (!control) return false;
  SetElementOwner(control.get(), this);
  // Worked out before the insertion, while cur_sel_ still has its old meaning. With item 2
  // selected, an insertion at 1 moves that item to 3, and cur_sel_ follows once the insertion has
  // succeeded.
  const bool after_selection = cur_sel_ >= 0 && index <= cur_sel_;
  // Kept because `control` is empty after the move below.
  CControlUI* element = control.get();
  if (!CContainerUI::AddAt(std::move(control), index)) return false;
  if (after_selection) ++cur_sel_;
  // An item the skin marks selected becomes the selection, quietly.
  if (IsElementSelected(element)) SelectItem(GetItemIndex(element), false);
  return true;
}

bool CComboUI::ShowDropDown() {
  // A popup needs a window to belong to and at least one item to show.
  if (!IsEnabled() || GetCount() == 0 || !manager_ || !manager_->GetPaintWindow()) return false;
  CloseDropDown();
  drop_ = std::make_unique<CComboWnd>(*this);
  // Open also fails when all items are hidden; the unused popup is then dropped.
  if (!drop_->Open()) {
    drop_.reset();
    return false;
  }
  return true;
}

void CComboUI::CloseDropDown() {
  // Ends the window but keeps the object in drop_, which is replaced at the next opening or
  // released with the combo.
  if (drop_ && drop_->GetHWND()) drop_->DestroyWindow();
}

void CComboUI::OnDropClosed() {
  // The pushed image is shown while the popup is open, so the box has to be repainted when it
  // closes.
  Invalidate();
}

void CComboUI::SetPos(const Rect& rc, bool needInvalidate) {
  // The items live in the drop-down; the closed box lays out nothing.
  CControlUI::SetPos(rc, needInvalidate);
}

CControlUI* CComboUI::FindControlAt(Point pt) {
  // Goes past CContainerUI to CControlUI, as SetPos and DoPaint do, so the items are not searched
  // for in the closed box.
  return CControlUI::FindControlAt(pt);
}

bool CComboUI::DoPaint(Canvas& canvas, const Rect& paint) {
  return CControlUI::DoPaint(canvas, paint);
}

void CComboUI::PaintStatusImage(Canvas& canvas) {
  const std::string* image = &normal_image_;
  if (!IsEnabled() && !disabled_image_.empty()) {
    image = &disabled_image_;
  } else if (IsDroppedDown() && !pushed_image_.empty()) {
    image = &pushed_image_;
  } else if (hot_ && !hot_image_.empty()) {
    image = &hot_image_;
  }
  if (!image->empty()) DrawImage(canvas, *image);
}

void CComboUI::PaintText(Canvas& canvas) {
  const CControlUI* item = GetItemAt(cur_sel_);
  if (!item) return;
  const std::string text = item->GetDisplayText();
  if (text.empty()) return;
  // Without a manager there is no font table, so the FontSpec defaults apply.
  const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
  canvas.DrawText(pos_.Deflate(ScaleRect(text_padding_)), text, font,
                  IsEnabled() ? text_color_ : disabled_text_color_, text_style_);
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // True only if the popup really opened.
  return ShowDropDown();
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kButtonDown:
      // The list opens on the press, not on the release as a button's click does.
      if (IsEnabled()) Activate();
      return;
    case UIEvent::kDblClick:
      if (IsEnabled()) SendNotify("dbclick");
      return;
    case UIEvent::kButtonUp:
    case UIEvent::kMouseMove:
      return;
    case UIEvent::kScrollWheel:
      // One wheel event moves the selection by one item and raises "itemselect", with the popup
      // closed as well.
      if (IsEnabled() && GetCount() > 0) StepSelection(event.wParam == kWheelLineUp ? -1 : 1);
      return;
    case UIEvent::kKeyDown:
      if (IsEnabled() && GetCount() > 0 && (event.chKey == VK_UP || event.chKey == VK_DOWN)) {
        StepSelection(event.chKey == VK_UP ? -1 : 1);
        return;
      }
      break;
    case UIEvent::kMouseEnter:
      hot_ = true;
      Invalidate();
      return;
    case UIEvent::kMouseLeave:
      hot_ = false;
      Invalidate();
      return;
    case UIEvent::kSetCursor:
      if (manager_) manager_->SetCursor(IsEnabled() ? CursorShape::kHand : CursorShape::kArrow);
      return;
    default:
      break;
  }
  CContainerUI::DoEvent(event);
}

void CComboUI::SetAttribute(std::string_view name, std::string_view value) {
  // The list settings see each attribute first; a name they accept goes no further, so the
  // branches below get only what they turn down.
  if (info_.SetAttribute(name, value)) return;
  if (name == "dropboxsize") {
    // Open reads a width of 0 as "as wide as the combo" and the height as an upper limit.
    int v[2] = {0, 150};
    ParseIntList(value, v, 2);
    drop_size_ = {v[0], v[1]};
  } else if (name == "textpadding") {
    text_padding_ = ParseRect(value);
  } else if (name == "font") {
    font_ = ParseSkinInt(value);
  } else if (name == "textcolor") {
    text_color_ = ParseColor(value);
  } else if (name == "disabledtextcolor") {
    disabled_text_color_ = ParseColor(value);
  } else if (name == "align") {
    // Both bits are cleared first so that a new value replaces the old alignment; left is what
    // remains when neither word is found.
    text_style_ &= ~(TextFlags::kCenter | TextFlags::kRight);
    if (value.find("center") != std::string_view::npos) text_style_ |= TextFlags::kCenter;
    if (value.find("right") != std::string_view::npos) text_style_ |= TextFlags::kRight;
  } else if (name == "normalimage") {
    normal_image_ = std::string(value);
  } else if (name == "hotimage") {
    hot_image_ = std::string(value);
  } else if (name == "pushedimage") {
    pushed_image_ = std::string(value);
  } else if (name == "disabledimage") {
    disabled_image_ = std::string(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

// ------------------------------------------------------ drop-down contents

// Paints the combo's items as rows and turns clicks into a choice.
class CComboDropUI : public CControlUI {
 public:
  // Both are held by reference: the scroll and hot state live in the window, the items and colours
  // in the combo.
  CComboDropUI(CComboWnd& window, CComboUI& owner) : window_(window), owner_(owner) {}
  std::string_view GetClass() const override { return "ComboDrop"; }

  bool DoPaint(Canvas& canvas, const Rect& paint) override {
    const ListInfo& info = owner_.GetListInfo();
    const int row_height = RowHeight();
    CPaintManagerUI* owner_pm = owner_.GetManager();
    const FontSpec font = owner_pm ? owner_pm->GetFont(info.font) : FontSpec{};
    canvas.FillRect(pos_, info.bk_color ? info.bk_color : 0xFFFFFFFF);
    canvas.PushClip(pos_.Intersect(paint));
    const std::vector<int> shown = window_.ShownItems();
    for (int at = window_.top_row_; at < static_cast<int>(shown.size()); ++at) {
      // Rows count shown items only. If item 1 of five is hidden, `shown` is {0, 2, 3, 4}, and
      // with top_row_ at 1 the first row painted is item 2.
      const int row = shown[static_cast<std::size_t>(at)];
      const int top = pos_.top + (at - window_.top_row_) * row_height;
      if (top >= pos_.bottom) break;
      const Rect rc{pos_.left, top, pos_.right, top + row_height};
      CControlUI* item = owner_.GetItemAt(row);
      ARGB text_color = info.text_color;
      // The selected look wins over the hot one, but a selected row without its own background
      // colour can still turn hot.
      if (row == owner_.GetCurSel() && info.selected_bk_color) {
        canvas.FillRect(rc, info.selected_bk_color);
        if (info.selected_text_color) text_color = info.selected_text_color;
      } else if (row == window_.hot_row_ && info.hot_bk_color) {
        canvas.FillRect(rc, info.hot_bk_color);
        if (info.hot_text_color) text_color = info.hot_text_color;
      }
      // Comes last, so a disabled item keeps its grey-out colour on a selected or hot row too.
      if (!item->IsEnabled()) text_color = info.disabled_text_color;
      const std::string text = item->GetDisplayText();
      if (!text.empty()) {
        canvas.DrawText(rc.Deflate(owner_.ScaleRect(info.text_padding)), text, font, text_color,
                        info.text_style);
      }
    }
    canvas.PopClip();
    // Drawn after the clip is popped and after the rows, so their backgrounds do not cover it.
    if (border_color_) canvas.DrawRect(pos_, 1, border_color_);
    return true;
  }

  void DoEvent(TEventUI& event) override {
    switch (event.Type) {
      case UIEvent::kMouseMove: {
        const int row = window_.RowAt(event.ptMouse);
        // hot_row_ holds an item index, or -1, not a position on screen. Repainting only on a
        // change saves work while the pointer moves within a row.
        if (row != window_.hot_row_) {
          window_.hot_row_ = row;
          Invalidate();
        }
        return;
      }
      case UIEvent::kButtonUp: {
        const int row = window_.RowAt(event.ptMouse);
        if (row >= 0) window_.Choose(row);
        return;
      }
      case UIEvent::kScrollWheel: {
        const int visible = std::max(1, pos_.Height() / std::max(1, RowHeight()));
        const int rows = static_cast<int>(window_.ShownItems().size());
        // Keeps the last page full: 12 rows in a height of 150 with rows 20 high show 7 at a time,
        // so top_row_ stops at 5.
        const int max_top = std::max(0, rows - visible);
        window_.top_row_ =
            std::clamp(window_.top_row_ + (event.wParam == kWheelLineUp ? -1 : 1), 0, max_top);
        Invalidate();
        return;
      }
      default:
        CControlUI::DoEvent(event);
    }
  }

  int RowHeight() const { return owner_.Scale(owner_.GetListInfo().item_height); }

 private:
  CComboWnd& window_;
  CComboUI& owner_;
};

CComboWnd::CComboWnd(CComboUI& owner) : owner_(owner) {}

std::string CComboWnd::GetSkinFile() {
  // The root element's name has to match the one CreateControl knows, since that is where the row
  // painter is made.
  return "<Window><ComboDrop bordercolor=\"#FF8C8C8C\"/></Window>";
}

std::unique_ptr<CControlUI> CComboWnd::CreateControl(std::string_view pstrClass) {
  if (EqualsIgnoreCase(pstrClass, "ComboDrop"))
    return std::make_unique<CComboDropUI>(*this, owner_);
  return nullptr;
}

bool CComboWnd::Open() {
  CPaintManagerUI* pm = owner_.GetManager();
  if (!pm) return false;
  CWindowWnd* owner_window = CWindowWnd::FromHandle(pm->GetPaintWindow());
  if (!owner_window) return false;
  const Rect screen = owner_window->GetWindowRect();
  const Rect& box = owner_.GetPos();
  const int row_height = owner_.Scale(owner_.GetListInfo().item_height);
  const Size drop = owner_.GetDropBoxSize();
  // Either the skin's width, scaled, or the width of the box, which is already in window pixels.
  const int width = drop.cx > 0 ? owner_.Scale(drop.cx) : box.Width();
  const std::vector<int> shown = ShownItems();
  const int rows = static_cast<int>(shown.size());
  // The combo may have items and still nothing to show; no window is created then.
  if (rows == 0) return false;
  int height = row_height * rows + 2;
  // 12 rows of 20 ask for 242 and are cut to 150 by a limit of 150 at 100 %; the rest is reached
  // by scrolling. A limit of 0 leaves the full height.
  if (drop.cy > 0) height = std::min(height, owner_.Scale(drop.cy));
  const int left = screen.left + box.left;
  const int top = screen.top + box.bottom;
  const int visible = std::max(1, height / std::max(1, row_height));
  const auto selected = std::find(shown.begin(), shown.end(), owner_.GetCurSel());
  const int selected_row = selected == shown.end() ? 0 : static_cast<int>(selected - shown.begin());
  // Brings the selection into view without leaving blank rows at the end. With 12 rows and 7
  // visible, selected row 3 starts the list at 3, while row 9 starts it at 5. It is set before
  // Create so the first paint can use it.
  top_row_ = std::max(0, std::min(selected_row, rows - visible));
  if (!Create(pm->GetPaintWindow(), "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, left, top,
              width, height)) {
    return false;
  }
  // Takes over the combo's DPI before the popup is shown.
  m_pm.SetDPI(pm->GetDPI());
  ShowWindow(true);
  return true;
}

int CComboWnd::RowAt(Point pt) {
  // The root's position is used below, so the layout has to be current first.
  m_pm.UpdateLayout();
  const CControlUI* root = m_pm.GetRoot();
  if (!root || !root->GetPos().Contains(pt)) return -1;
  const int row_height = owner_.Scale(owner_.GetListInfo().item_height);
  if (row_height <= 0) return -1;
  // With top_row_ at 5 and rows 20 high, a point 45 below the top is in row 5 + 2 = 7. The result
  // is looked up in `shown`, so callers get an item index, and the space below the last row gives
  // -1.
  const int row = top_row_ + (pt.y - root->GetPos().top) / row_height;
  const std::vector<int> shown = ShownItems();
  return row >= 0 && row < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(row)]
                                                          : -1;
}

std::vector<int> CComboWnd::ShownItems() const {
  std::vector<int> shown;
  for (int i = 0; i < owner_.GetCount(); ++i) {
    const CControlUI* item = owner_.GetItemAt(i);
    if (item && item->IsVisible()) shown.push_back(i);
  }
  return shown;
}

void CComboWnd::Choose(int row) {
  CControlUI* item = owner_.GetItemAt(row);
  // A click on a disabled item is ignored and leaves the popup open.
  if (!item || !item->IsEnabled()) return;
  // Close comes before the selection, so an "itemselect" handler runs after the popup has been
  // told to go.
  Close(0);
  owner_.SelectItem(row, true);
}

LRESULT CComboWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Losing the focus, as by a click in another window, dismisses the list without a choice; the
  // message still goes on to the base.
  if (uMsg == WM_KILLFOCUS) Close(0);
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CComboWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg != WM_KEYDOWN) return 0;
  if (wParam == VK_ESCAPE) {
    bHandled = true;
    // Escape leaves the combo's selection as it was.
    Close(0);
  } else if (wParam == VK_RETURN && hot_row_ >= 0) {
    bHandled = true;
    Choose(hot_row_);
  }
  return 0;
}

void CComboWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // owner_ is a reference and must not be used once the combo has gone.
  if (!owner_gone_) owner_.OnDropClosed();
}

}  // namespace velmox::kit

namespace velmox::kit {
// The next shown item before or after the selection; none past either end.
void CComboUI::StepSelection(int direction) {
  // Hidden items are stepped over, and at either end the selection stays where it is.
  for (int i = cur_sel_ + direction; i >= 0 && i < GetCount(); i += direction) {
    const CControlUI* item = GetItemAt(i);
    if (item && item->IsVisible()) {
      SelectItem(i, true);
      return;
    }
  }
  // With nothing selected, a step down starts at 0 in the loop above, but a step up starts at -2
  // and finds nothing. It then takes the first shown item here.
  if (cur_sel_ < 0) {
    for (int i = 0; i < GetCount(); ++i) {
      if (GetItemAt(i) && GetItemAt(i)->IsVisible()) {
        SelectItem(i, true);
        return;
      }
    }
  }
}

bool CComboUI::IsDroppedDown() const {
  // The popup object can outlive its window, so the pointer alone does not tell whether the list
  // is open.
  return drop_ && drop_->GetHWND();
}
}  // namespace velmox::kit
