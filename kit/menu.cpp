// Popup menus.
#include "kit/menu.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// The capacity counts the terminator, so it must be at least 1: a capacity of 256 keeps up to 255
// units. When the last unit kept is a high surrogate, its other half was cut off, so it goes too
// and 254 remain.
std::u16string CutUtf16(std::string_view text, std::size_t capacity) {
  std::u16string out = Utf8ToUtf16(text);
  if (out.size() > capacity - 1) {
    out.resize(capacity - 1);
    if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
  }
  return out;
}

// The list holds plain pointers and owns nothing: the CMenuWnd constructor adds a menu and the
// destructor takes it out. Sub-menus are in it as well as top menus.
std::vector<CMenuWnd*>& OpenMenus() {
  static std::vector<CMenuWnd*> menus;
  return menus;
}

// The menu window a control of a menu is drawn in.
CMenuWnd* MenuOf(CPaintManagerUI* manager) {
  return manager ? dynamic_cast<CMenuWnd*>(CWindowWnd::FromHandle(manager->GetPaintWindow()))
                 : nullptr;
}

// "18" or "18,18".
Size ParseIconSize(std::string_view value) {
  // Without a comma, substr(0, npos) takes the whole text and the height repeats the width: "18"
  // gives 18 by 18, "18,20" gives 18 by 20.
  const std::size_t comma = value.find(',');
  const int width = ParseSkinInt(value.substr(0, comma));
  const int height =
      comma == std::string_view::npos ? width : ParseSkinInt(value.substr(comma + 1));
  return {width, height};
}

// What the opener set on an entry, carried into its sub-menu's copy.
void CopyEntryState(const CMenuElementUI& from, CMenuElementUI& to) {
  // Font, colours and text padding are not carried over: the sub-menu's entries take those from
  // their own load of the layout. A state the opener can newly set on an entry has to be added
  // here, or the sub-menu shows the layout's value instead.
  to.SetText(from.GetText());
  to.SetUserData(from.GetUserData());
  to.SetVisible(from.IsVisible());
  to.SetEnabled(from.IsEnabled());
  to.SetSelected(from.IsSelected());
  to.SetIcon(from.GetIcon());
  to.SetIconSize(from.GetIconSize().cx, from.GetIconSize().cy);
  to.SetAlignment(from.GetAlignment());
  to.SetHoverImage(from.GetHoverImage());
}

// Opacity of the icon of a disabled entry.
constexpr std::uint8_t kDisabledIconFade = 96;

}  // namespace

std::unique_ptr<MenuCmd> MakeMenuCmd(std::string_view name, std::string_view userdata,
                                     std::string_view text, bool checked, int channel) {
  // Each text is cut on its own, so a long user data text does not shorten the name or the label.
  auto cmd = std::make_unique<MenuCmd>();
  cmd->szName = CutUtf16(name, MenuCmd::kNameCapacity);
  cmd->szUserData = CutUtf16(userdata, MenuCmd::kUserDataCapacity);
  cmd->szText = CutUtf16(text, MenuCmd::kTextCapacity);
  cmd->bChecked = checked ? 1 : 0;
  cmd->nChannel = channel;
  return cmd;
}

// ------------------------------------------------------------------ CMenuUI

void CMenuUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "itemhotbkcolor") {
    item_hot_bk_color_ = ParseColor(value);
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

// ----------------------------------------------------------- CMenuElementUI

CMenuElementUI::CMenuElementUI() {
  fixed_size_.cy = 28;
}

void* CMenuElementUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "MenuElement")) return this;
  return CContainerUI::GetInterface(name);
}

// The width is left at 0 because MenuSize asks NeededWidth for it; from here it uses just the
// height.
Size CMenuElementUI::EstimateSize(Size) {
  return {0, GetFixedHeight()};
}

bool CMenuElementUI::HasSubMenu() const {
  // Direct children are tested, and just those that are menu elements count: an entry holding
  // other controls alone is not a group and can be chosen.
  for (int i = 0; i < GetCount(); ++i) {
    if (dynamic_cast<CMenuElementUI*>(GetItemAt(i))) return true;
  }
  return false;
}

// The icon adds nothing because it is drawn inside the left text padding, so a wider icon needs a
// wider "textpadding". With the default padding at 100 %, a text 60 wide needs 28 + 12 + 60 = 100,
// and a group needs 114 with its arrow.
int CMenuElementUI::NeededWidth() {
  const Rect pad = ScaleRect(text_padding_);
  const std::string text = GetDisplayText();
  int width = pad.left + pad.right + (HasSubMenu() ? Scale(kArrowSpace) : 0);
  if (manager_ && !text.empty()) {
    width += manager_->GetTextMeasurer()
                 .MeasureText(text, manager_->GetFont(font_), TextFlags::kSingleLine, 0)
                 .cx;
  }
  return width;
}

void CMenuElementUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    SetSelected(ParseBool(value));
  } else if (name == "icon") {
    SetIcon(value);
  } else if (name == "hoverimage") {
    SetHoverImage(value);
  } else if (name == "font") {
    font_ = ParseSkinInt(value);
  } else if (name == "textcolor") {
    text_color_ = ParseColor(value);
  } else if (name == "disabledtextcolor") {
    disabled_text_color_ = ParseColor(value);
  } else if (name == "textpadding") {
    text_padding_ = ParseRect(value);
  } else if (name == "iconsize") {
    icon_size_ = ParseIconSize(value);
  } else if (name == "alignment") {
    alignment_ = ParseSkinInt(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kMouseEnter:
      hot_ = true;
      Invalidate();
      if (CMenuWnd* menu = MenuOf(manager_)) menu->OnElementHot(*this);
      return;
    case UIEvent::kMouseLeave:
      hot_ = false;
      pushed_ = false;
      Invalidate();
      return;
    case UIEvent::kButtonDown:
    case UIEvent::kRButtonDown:
      // A press on a disabled entry is not remembered, so the release that follows does nothing,
      // even if the entry has been enabled in between.
      pushed_ = IsEnabled();
      return;
    case UIEvent::kButtonUp:
    case UIEvent::kRButtonUp:
      // The press and the release must both fall on this entry, with either the left or the right
      // button. Leaving the entry clears pushed_, so a press that is dragged off and back does not
      // choose it.
      if (pushed_ && IsEnabled() && pos_.Contains(event.ptMouse) && manager_) {
        pushed_ = false;
        if (CMenuWnd* menu = MenuOf(manager_)) menu->Choose(*this);
      }
      pushed_ = false;
      return;
    case UIEvent::kMouseMove:
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

// Layers are drawn from back to front: colour, highlight, background image, icon, text, arrow,
// border. The base painters are called one by one instead of the container's DoPaint, so the
// nested entries of a group are not drawn inside it.
bool CMenuElementUI::DoPaint(Canvas& canvas, const Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  CControlUI::PaintBkColor(canvas);
  if ((hot_ || expanded_) && IsEnabled()) {
    // This colour serves an entry with no CMenuUI above it; otherwise the nearest one up the
    // parent chain decides.
    ARGB hot = 0xFFE5F3FF;
    for (CControlUI* p = parent_; p; p = p->GetParent()) {
      if (auto* menu = dynamic_cast<CMenuUI*>(p)) {
        hot = menu->GetItemHotBkColor();
        break;
      }
    }
    canvas.FillRect(pos_, hot);
  }
  CControlUI::PaintBkImage(canvas);
  const Rect pad = ScaleRect(text_padding_);
  if (!icon_.empty()) {
    if (auto image = CPaintManagerUI::GetImage(icon_)) {
      const int width = Scale(icon_size_.cx);
      const int height = Scale(icon_size_.cy);
      // With padding 28 and an icon 16 wide the icon starts 6 from the left edge. One wider than
      // the padding starts at the edge and runs on under the text.
      const int left = pos_.left + std::max(0, (pad.left - width) / 2);
      const int top = pos_.top + (pos_.Height() - height) / 2;
      ImageDraw how;
      how.dest = {left, top, left + width, top + height};
      how.source = {0, 0, image->width, image->height};
      if (!IsEnabled()) how.fade = kDisabledIconFade;
      canvas.DrawImage(*image, how);
    }
  }
  const ARGB color = IsEnabled() ? text_color_ : disabled_text_color_;
  const std::string text = GetDisplayText();
  if (!text.empty()) {
    const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
    Rect area = pos_.Deflate(pad);
    if (HasSubMenu()) area.right -= Scale(kArrowSpace);
    canvas.DrawText(area, text, font, color,
                    TextFlags::kLeft | TextFlags::kVCenter | TextFlags::kSingleLine);
  }
  if (HasSubMenu()) {
    // A small triangle toward the side the sub-menu opens on.
    const int half = std::max(2, Scale(4));
    // The arrow lies just left of the middle of the right padding. For a right edge at 200,
    // padding 12 and half 4, x is 190 and the triangle spans 190 to 194.
    const int x = pos_.right - pad.right / 2 - half;
    const int y = pos_.top + pos_.Height() / 2;
    const bool leftward = (alignment_ & CMenuWnd::kAlignRight) != 0;
    const std::array<Point, 3> arrow =
        leftward ? std::array<Point, 3>{Point{x + half, y - half}, Point{x + half, y + half},
                                        Point{x, y}}
                 : std::array<Point, 3>{Point{x, y - half}, Point{x, y + half}, Point{x + half, y}};
    canvas.FillPolygon(arrow, color);
  }
  CControlUI::PaintBorder(canvas);
  return true;
}

// ----------------------------------------------------------------- CMenuWnd

CMenuWnd::CMenuWnd() {
  OpenMenus().push_back(this);
}

CMenuWnd::~CMenuWnd() {
  // The sub-menus go first: their windows belong to this one.
  for (auto* sub : {&submenu_}) {
    if (*sub && (*sub)->GetHWND()) (*sub)->DestroyWindow();
  }
  for (auto& sub : retired_) {
    if (sub->GetHWND()) sub->DestroyWindow();
  }
  submenu_.reset();
  retired_.clear();
  auto& menus = OpenMenus();
  // CloseAll calls through these pointers, so a menu must leave the list before its memory goes.
  menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
}

// The layout is stored before Create because GetSkinFile hands it to the window while it is being
// built; the root is there to test as soon as Create returns. A layout whose root is not a CMenuUI
// gives false although the window already exists.
bool CMenuWnd::Init(std::string_view layout, Point pt, CPaintManagerUI* main_pm, int alignment) {
  if (!main_pm) return false;
  layout_ = std::string(layout);
  point_ = pt;
  alignment_ = alignment;
  owner_ = main_pm->GetPaintWindow();
  keyboard_place_ = main_pm->HoldKeyboardPlace();
  if (!Create(owner_, "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, pt.x, pt.y, CW_USEDEFAULT,
              CW_USEDEFAULT)) {
    return false;
  }
  m_pm.SetDPI(main_pm->GetDPI());
  return GetMenuUI() != nullptr;
}

CMenuUI* CMenuWnd::GetMenuUI() const {
  return dynamic_cast<CMenuUI*>(m_pm.GetRoot());
}

CMenuElementUI* CMenuWnd::FindMenuElement(std::string_view name) const {
  return m_pm.FindControlAs<CMenuElementUI>(name);
}

// The sub-menu loads the parent's whole layout again and finds the group in it by name, so the
// group's name must lead to the same entry in both copies. keyboard_place_ stays 0 here, since the
// top menu alone holds the owner's place.
bool CMenuWnd::InitSubMenu(CMenuWnd& parent, CMenuElementUI& owner) {
  layout_ = parent.layout_;
  owner_ = parent.owner_;
  channel_ = parent.channel_;
  parent_menu_ = &parent;
  alignment_ = owner.GetAlignment();
  if (!Create(parent.GetHWND(), "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, CW_USEDEFAULT,
              CW_USEDEFAULT)) {
    return false;
  }
  m_pm.SetDPI(parent.m_pm.GetDPI());
  CMenuUI* root = GetMenuUI();
  CMenuElementUI* group = FindMenuElement(owner.GetName());
  if (!root || !group) return false;
  // This window's own copy of the layout, cut down to the group's entries.
  auto entries = group->TakeAll();
  root->RemoveAll();
  for (auto& entry : entries) root->Add(std::move(entry));
  // FindControl serves as a walk over everything under the owner: the callback returns false each
  // time, so the search does not stop at a match. Controls without a name cannot be paired and
  // keep the layout's state; named ones that are not entries pass on their visibility alone.
  owner.FindControl([&](CControlUI* control) {
    if (control == &owner || control->GetName().empty()) return false;
    auto* from = dynamic_cast<CMenuElementUI*>(control);
    CMenuElementUI* to = FindMenuElement(control->GetName());
    if (from && to) {
      CopyEntryState(*from, *to);
    } else if (CControlUI* other = m_pm.FindControl(control->GetName())) {
      other->SetVisible(control->IsVisible());
    }
    return false;
  });
  // The size is measured after the copying, because texts and visibility taken from the opener
  // change it.
  const Size size = MenuSize();
  parent.m_pm.UpdateLayout();  // the group's place, also before the parent painted
  const Rect frame = parent.GetWindowRect();
  const Rect at = owner.GetPos().Offset(frame.left, frame.top);
  const Rect inset = root->GetInset();
  const int beside_left = at.left - size.cx;
  // The inset is taken off so that the first entry, not the menu's edge, lines up with the group.
  // For a group at 100 to 260 across and 200 to 228 down, a size of 150 by 90 and insets of 2, the
  // sub-menu opens at x 260 or -50 and at y 198, or 140 when upward.
  const int below = at.top - inset.top;
  const int above = at.bottom + inset.bottom - size.cy;
  const bool leftward = (alignment_ & kAlignRight) != 0;
  const bool upward = (alignment_ & kAlignBottom) != 0;
  Place({leftward ? beside_left : at.right, upward ? above : below},
        {leftward ? at.right : beside_left, upward ? below : above}, size);
  return true;
}

// A sub-menu whose window has gone counts as closed, even while submenu_ still holds the object.
CMenuWnd* CMenuWnd::GetSubMenu() const {
  return submenu_ && submenu_->GetHWND() ? submenu_.get() : nullptr;
}

bool CMenuWnd::OpenSubMenu(CMenuElementUI& owner) {
  if (!GetHWND() || !owner.HasSubMenu() || !owner.IsEnabled()) return false;
  // Pointing at or clicking the group again keeps its sub-menu as it is; without this test it
  // would be closed and rebuilt each time.
  if (submenu_owner_ == &owner && GetSubMenu()) return true;
  CloseSubMenu();
  // Earlier sub-menus are freed here once their window has gone; those that still have one stay in
  // the list.
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const auto& sub) { return !sub->GetHWND(); }),
                 retired_.end());
  // Set before the window shows: the focus it takes is not a reason to close.
  submenu_ = std::make_unique<CMenuWnd>();
  submenu_owner_ = &owner;
  if (!submenu_->InitSubMenu(*this, owner)) {
    CloseSubMenu();
    return false;
  }
  owner.SetExpanded(true);
  return true;
}

// Deeper sub-menus close first. closing_ is set before Close so that the loss of focus this causes
// is not taken for the user leaving, which would close every menu. The object is moved to retired_
// rather than destroyed, as this call may come from one of its own messages.
void CMenuWnd::CloseSubMenu() {
  if (!submenu_) return;
  submenu_->CloseSubMenu();
  submenu_->closing_ = true;
  if (submenu_->GetHWND()) submenu_->Close(0);
  // The group entry belongs to this window's layout, so it is touched only while this window
  // exists.
  if (submenu_owner_ && GetHWND()) submenu_owner_->SetExpanded(false);
  submenu_owner_ = nullptr;
  retired_.push_back(std::move(submenu_));
}

// Moving from an open sub-menu back to its group leaves it open; entering another entry closes it,
// whether or not that entry has a sub-menu to open.
void CMenuWnd::OnElementHot(CMenuElementUI& element) {
  if (&element == submenu_owner_ && GetSubMenu()) return;
  CloseSubMenu();
  if (element.HasSubMenu()) OpenSubMenu(element);
}

// Hidden entries take no room and no gap. Three shown entries 28 high with insets of 2 and a child
// padding of 1 give 4 + 84 + 2 = 90.
Size CMenuWnd::MenuSize() {
  CMenuUI* root = GetMenuUI();
  if (!root) return {};
  const Rect inset = root->GetInset();
  int width = root->GetFixedWidth();
  int height = inset.top + inset.bottom;
  int shown = 0;
  int needed = 0;
  for (int i = 0; i < root->GetCount(); ++i) {
    CControlUI* item = root->GetItemAt(i);
    if (!item->IsVisible()) continue;
    const Rect pad = item->GetPadding();
    height += item->EstimateSize({0, 0}).cy + pad.top + pad.bottom;
    if (auto* element = dynamic_cast<CMenuElementUI*>(item))
      needed = std::max(needed, element->NeededWidth());
    ++shown;
  }
  if (shown > 1) height += (shown - 1) * root->GetChildPadding();
  // A fixed width on the root wins over the entries' needs. Otherwise the widest entry decides,
  // with 120 at 100 % as the least: a need of 100 plus insets of 4 still gives 120.
  if (width <= 0) width = std::max(needed + inset.left + inset.right, m_pm.ScaleValue(120));
  return {width, height};
}

namespace {

// One axis of FitMenuOnMonitors: the first of `preferred` and `other` that
// keeps [start, start + length) within [low, high), else pushed inside.
int FitAxis(int preferred, int other, int length, int low, int high) {
  // On an axis from 0 to 1920 a menu 200 long preferred at 1800 would end at 2000, so `other` at
  // 1600 is taken. If neither fits, it is pushed back from the high end, but not past `low`: a
  // menu longer than the monitor starts at `low` and runs off the far end.
  const auto fits = [&](int start) { return start >= low && start + length <= high; };
  if (fits(preferred)) return preferred;
  if (fits(other)) return other;
  return std::max(low, std::min(preferred, high - length));
}

}  // namespace

Point FitMenuOnMonitors(Point preferred, Point other, Size size,
                        const std::vector<Rect>& monitors) {
  if (monitors.empty()) return preferred;
  // The first monitor stands in when none contains the preferred corner, as happens when a
  // leftward menu would start beyond the left edge of the desktop.
  const Rect* monitor = &monitors.front();
  for (const Rect& m : monitors) {
    if (m.Contains(preferred)) {
      monitor = &m;
      break;
    }
  }
  return {FitAxis(preferred.x, other.x, size.cx, monitor->left, monitor->right),
          FitAxis(preferred.y, other.y, size.cy, monitor->top, monitor->bottom)};
}

void CMenuWnd::Place(Point preferred, Point other, Size size) {
  if (!GetNativeWindow()) return;
  const Point at = FitMenuOnMonitors(preferred, other, size, GetNativeWindowFactory().Monitors());
  GetNativeWindow()->SetBounds({at.x, at.y, at.x + size.cx, at.y + size.cy});
  // The size message is sent, not posted, so the window has dealt with its new size before it is
  // shown.
  SendMessage(WM_SIZE, 0, MakeLParam(size.cx, size.cy));
  ShowWindow(true);
}

// The left and top bits are not tested: without kAlignRight the menu goes right of the point,
// without kAlignBottom below it. For the point 500, 300, a size of 150 by 90 and kAlignRight
// alone, it prefers 350, 300 and falls back to x 500 or y 210.
void CMenuWnd::ShowMenu() {
  if (!GetMenuUI() || !GetNativeWindow()) return;
  const Size size = MenuSize();
  const int before_x = point_.x - size.cx;
  const int before_y = point_.y - size.cy;
  const bool leftward = (alignment_ & kAlignRight) != 0;
  const bool upward = (alignment_ & kAlignBottom) != 0;
  Place({leftward ? before_x : point_.x, upward ? before_y : point_.y},
        {leftward ? point_.x : before_x, upward ? point_.y : before_y}, size);
}

std::map<std::string, bool>& CMenuWnd::GetMenuCheckInfo() {
  static std::map<std::string, bool> info;
  return info;
}

void CMenuWnd::CloseAll() {
  const auto menus = OpenMenus();
  for (CMenuWnd* menu : menus) {
    // A menu is listed from its constructor on, so it may not have a window yet, or may have lost
    // it.
    if (menu->GetHWND()) menu->Close(0);
  }
}

void CMenuWnd::Choose(CMenuElementUI& element) {
  if (element.HasSubMenu()) {
    OpenSubMenu(element);
    return;
  }
  // The record copies what it needs from the entry before any window of the chain is told to
  // close, as the entry belongs to one of them.
  auto cmd = MakeMenuCmd(element.GetName(), element.GetUserData(), element.GetText(),
                         element.IsSelected(), channel_);
  // The choice acts on the page as it was before the menu opened: a window
  // it opens gives the keyboard back there when it closes.
  CMenuWnd* top = this;
  while (top->parent_menu_) top = top->parent_menu_;
  top->GiveKeyboardBack();
  platform::PostMessage(owner_, WM_MENUCLICK, 0, 0, std::move(cmd));
  // The choice ends the whole menu, sub-menus and the menus above them.
  for (CMenuWnd* menu = this; menu; menu = menu->parent_menu_) {
    menu->closing_ = true;
    menu->Close(0);
  }
}

// lParam is relative to this window and may lie outside it. With this window at 300, 200, the
// point -20, 10 is 280, 210 on the screen, which a parent at 100, 150 receives as 180, 60. False
// means that this window handles the message itself.
bool CMenuWnd::ForwardMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const Rect own = GetWindowRect();
  const Point local = PointFromLParam(lParam);
  const Point screen{own.left + local.x, own.top + local.y};
  if (own.Contains(screen)) return false;
  // While a sub-menu is open its window gets the pointer everywhere: the
  // menus under it get their part.
  for (CMenuWnd* menu = parent_menu_; menu; menu = menu->parent_menu_) {
    const Rect frame = menu->GetWindowRect();
    if (!frame.Contains(screen) || !menu->GetHWND()) continue;
    // This window is told the pointer left before the other menu gets the message, so that no
    // entry here stays highlighted or pressed. The base handler is called directly, past this
    // class's own override.
    WindowImplBase::HandleMessage(WM_MOUSELEAVE, 0, 0);
    menu->SendMessage(uMsg, wParam, MakeLParam(screen.x - frame.left, screen.y - frame.top));
    return true;
  }
  // Outside every menu of the chain: a press there ends them all
  // (OnPressOutsidePopup).
  return false;
}

void CMenuWnd::OnPressOutsidePopup() {
  CloseAll();
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Losing the focus has three outcomes: nothing while a sub-menu is open, this menu alone closes
  // when it is a top menu, and the whole chain closes for a sub-menu unless closing_ says that the
  // close was intended. The message still goes on to the base class in each case.
  if (uMsg == WM_KILLFOCUS) {
    if (GetSubMenu()) {
      // The focus went into this menu's own sub-menu.
    } else if (!parent_menu_) {
      Close(0);
    } else if (!closing_) {
      // The user left a sub-menu for something else: every menu goes.
      CloseAll();
    }
  }
  // Also while it closes: until it has gone it gets the pointer everywhere.
  if (parent_menu_ &&
      (uMsg == WM_MOUSEMOVE || uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK ||
       uMsg == WM_LBUTTONUP || uMsg == WM_RBUTTONDOWN || uMsg == WM_RBUTTONUP ||
       uMsg == WM_MBUTTONDOWN || uMsg == WM_MBUTTONUP) &&
      ForwardMouse(uMsg, wParam, lParam)) {
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::GiveKeyboardBack() {
  if (parent_menu_ || keyboard_place_ == 0) return;
  // The place is cleared before it is used, so a second call, such as OnDestroy after Choose,
  // finds 0 and does nothing. Giving it back twice could pull the keyboard away from a window
  // opened since.
  const int place = std::exchange(keyboard_place_, 0);
  if (auto* owner = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(owner_)))
    owner->GetPaintManager().GiveKeyboardBack(place);
}

LRESULT CMenuWnd::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
  // Ends that do not pass through Choose, such as Escape or a press outside, give the keyboard
  // back here.
  GiveKeyboardBack();
  bHandled = false;
  return 0;
}

LRESULT CMenuWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    // Escape closes one level: a sub-menu gives the focus back to its parent.
    closing_ = parent_menu_ != nullptr;
    // Going through the parent also clears the group's expanded look and keeps this object alive
    // in retired_ while its key message finishes. A top menu, or a sub-menu the parent has already
    // let go of, closes itself instead.
    if (parent_menu_ && parent_menu_->submenu_.get() == this) {
      parent_menu_->CloseSubMenu();
    } else {
      Close(0);
    }
  }
  return 0;
}

}  // namespace velmox::kit
