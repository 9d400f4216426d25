// Popup menus.
#include "kit/menu.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kit/paint_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

std::u16string CutUtf16(std::string_view text, std::size_t capacity) {
  std::u16string out = Utf8ToUtf16(text);
  if (out.size() > capacity - 1) {
    out.resize(capacity - 1);
    if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
  }
  return out;
}

std::vector<CMenuWnd*>& OpenMenus() {
  static std::vector<CMenuWnd*> menus;
  return menus;
}

}  // namespace

std::unique_ptr<MenuCmd> MakeMenuCmd(std::string_view name, std::string_view userdata,
                                     std::string_view text, bool checked, int channel) {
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

Size CMenuElementUI::EstimateSize(Size) {
  return {0, GetFixedHeight()};
}

int CMenuElementUI::NeededWidth() {
  const Rect pad = ScaleRect(text_padding_);
  const std::string text = GetDisplayText();
  int width = pad.left + pad.right;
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
    icon_size_ = ParseSkinInt(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kMouseEnter:
      hot_ = true;
      Invalidate();
      return;
    case UIEvent::kMouseLeave:
      hot_ = false;
      pushed_ = false;
      Invalidate();
      return;
    case UIEvent::kButtonDown:
    case UIEvent::kRButtonDown:
      pushed_ = IsEnabled();
      return;
    case UIEvent::kButtonUp:
    case UIEvent::kRButtonUp:
      if (pushed_ && IsEnabled() && pos_.Contains(event.ptMouse) && manager_) {
        pushed_ = false;
        if (auto* menu =
                dynamic_cast<CMenuWnd*>(CWindowWnd::FromHandle(manager_->GetPaintWindow()))) {
          menu->Choose(*this);
        }
      }
      pushed_ = false;
      return;
    case UIEvent::kMouseMove:
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

bool CMenuElementUI::DoPaint(Canvas& canvas, const Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  CControlUI::PaintBkColor(canvas);
  if (hot_ && IsEnabled()) {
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
      const int size = Scale(icon_size_);
      const int left = pos_.left + std::max(0, (pad.left - size) / 2);
      const int top = pos_.top + (pos_.Height() - size) / 2;
      ImageDraw how;
      how.dest = {left, top, left + size, top + size};
      how.source = {0, 0, image->width, image->height};
      canvas.DrawImage(*image, how);
    }
  }
  const std::string text = GetDisplayText();
  if (!text.empty()) {
    const FontSpec font = manager_ ? manager_->GetFont(font_) : FontSpec{};
    canvas.DrawText(pos_.Deflate(pad), text, font, IsEnabled() ? text_color_ : disabled_text_color_,
                    TextFlags::kLeft | TextFlags::kVCenter | TextFlags::kSingleLine);
  }
  CControlUI::PaintBorder(canvas);
  return true;
}

// ----------------------------------------------------------------- CMenuWnd

CMenuWnd::CMenuWnd() {
  OpenMenus().push_back(this);
}

CMenuWnd::~CMenuWnd() {
  auto& menus = OpenMenus();
  menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
}

bool CMenuWnd::Init(std::string_view layout, Point pt, CPaintManagerUI* main_pm, int alignment) {
  if (!main_pm) return false;
  layout_ = std::string(layout);
  point_ = pt;
  alignment_ = alignment;
  owner_ = main_pm->GetPaintWindow();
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

void CMenuWnd::ShowMenu() {
  CMenuUI* root = GetMenuUI();
  if (!root || !GetNativeWindow()) return;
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
  if (width <= 0) width = std::max(needed + inset.left + inset.right, m_pm.ScaleValue(120));
  const int left = (alignment_ & kAlignRight) ? point_.x - width : point_.x;
  const int top = (alignment_ & kAlignBottom) ? point_.y - height : point_.y;
  GetNativeWindow()->SetBounds({left, top, left + width, top + height});
  SendMessage(WM_SIZE, 0, MakeLParam(width, height));
  ShowWindow(true);
}

std::map<std::string, bool>& CMenuWnd::GetMenuCheckInfo() {
  static std::map<std::string, bool> info;
  return info;
}

void CMenuWnd::CloseAll() {
  const auto menus = OpenMenus();
  for (CMenuWnd* menu : menus) {
    if (menu->GetHWND()) menu->Close(0);
  }
}

void CMenuWnd::Choose(CMenuElementUI& element) {
  auto cmd = MakeMenuCmd(element.GetName(), element.GetUserData(), element.GetText(),
                         element.IsSelected(), channel_);
  platform::PostMessage(owner_, WM_MENUCLICK, 0, 0, std::move(cmd));
  Close(0);
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) Close(0);
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    Close(0);
  }
  return 0;
}

}  // namespace velmox::kit
