// The control base.
#include "kit/control.h"

#include <cstdlib>

#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// Reads the next `name="value"` (or '...') pair of an attribute list.
bool NextAttribute(std::string_view& list, std::string& name, std::string& value) {
  // Blanks are dropped at both places where the list may hold them: before a name and between '='
  // and the opening quote. The view shrinks as it is read, so the caller's `list` is the reading
  // position for the next call.
  auto skip_blanks = [&] {
    while (!list.empty() && (list.front() == ' ' || list.front() == '\t' || list.front() == '\r' ||
                             list.front() == '\n')) {
      list.remove_prefix(1);
    }
  };
  skip_blanks();
  if (list.empty()) return false;
  const auto eq = list.find('=');
  // A bare file name such as "a.png" ends here with false. DrawImage relies on that to tell a
  // plain name from an attribute list.
  if (eq == std::string_view::npos) return false;
  name = std::string(list.substr(0, eq));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  list.remove_prefix(eq + 1);
  skip_blanks();
  if (list.empty()) return false;
  const char quote = list.front();
  if (quote != '"' && quote != '\'') return false;
  list.remove_prefix(1);
  // The value runs to the next quote of the kind that opened it, with no escapes. A double-quoted
  // value may therefore hold single-quoted pairs, as in bkimage="file='a.png' fade='128'".
  const auto end = list.find(quote);
  if (end == std::string_view::npos) return false;
  value = std::string(list.substr(0, end));
  list.remove_prefix(end + 1);
  return true;
}

}  // namespace

// Reads hex digits after an optional '#' or "0x". "#1E90FF" has six digits and becomes 0xFF1E90FF,
// while "#801E90FF" has eight and keeps its own alpha of 0x80. Painting takes a colour of 0 as
// none, so "00000000" switches a colour off but "000000" gives opaque black.
ARGB ParseColor(std::string_view text) {
  while (!text.empty() && (text.front() == '#' || text.front() == ' ')) text.remove_prefix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // strtoul needs a terminated string, which a string_view does not promise, hence the copy.
  std::string digits(text);
  const auto value = static_cast<ARGB>(std::strtoul(digits.c_str(), nullptr, 16));
  // Six digits name an opaque colour.
  return digits.size() <= 6 ? (value | 0xFF000000u) : value;
}

bool ParseBool(std::string_view text) {
  return EqualsIgnoreCase(text, "true") || text == "1";
}

// The numbers are left, top, right and bottom, not a width and a height. The array starts at zero
// so that an entry the parser does not fill is 0.
Rect ParseRect(std::string_view text) {
  int v[4] = {0, 0, 0, 0};
  ParseIntList(text, v, 4);
  return {v[0], v[1], v[2], v[3]};
}

CControlUI::CControlUI() = default;

// Runs after the derived parts are destroyed, so the manager may use the pointer to forget the
// control but must not expect derived behaviour from it. A manager that is set must still be alive
// here.
CControlUI::~CControlUI() {
  if (manager_) manager_->ReapObjects(this);
}

// GetClass is virtual, so a derived class answers to its own tag here without overriding this
// method.
void* CControlUI::GetInterface(std::string_view name) {
  if (EqualsIgnoreCase(name, "Control") || EqualsIgnoreCase(name, GetClass())) return this;
  return nullptr;
}

void CControlUI::SetName(std::string_view name) {
  if (name_ == name) return;
  // The old name is saved and the new one stored before the manager is told, so during
  // RenameControl the control already reports its new name.
  std::string old = std::move(name_);
  name_ = std::string(name);
  if (manager_) manager_->RenameControl(this, old);
}

void CControlUI::SetText(std::string_view text) {
  if (text_ == text) return;
  text_ = std::string(text);
  // Asks for a repaint but not for a new layout, so a control whose size depends on its text has
  // to request that itself.
  Invalidate();
}

std::string CControlUI::GetDisplayText() const {
  return CResourceManager::GetInstance().ResolveText(GetText(), GetClass());
}

// Both pointers are set before DoInit so that it can reach the manager and the parent. Passing a
// null manager detaches the control, and DoInit is then skipped whatever `init` says.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  manager_ = manager;
  parent_ = parent;
  if (init && manager_) DoInit();
}

CControlUI* CControlUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
  return visit(this) ? this : nullptr;
}

CControlUI* CControlUI::FindControlAt(Point pt) {
  // Enabled state is not tested, so a disabled control is still found under the mouse and its
  // handlers must check IsEnabled themselves.
  if (!IsVisible() || !mouse_enabled_ || !pos_.Contains(pt)) return nullptr;
  return this;
}

void CControlUI::SetPos(const Rect& rc, bool needInvalidate) {
  // An inverted rectangle collapses to zero size instead of going negative: left 50 with right 30
  // is stored as right 50.
  Rect r = rc;
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  // The old area has to be invalidated before pos_ changes, since Invalidate reads pos_. The call
  // after the change covers the new area.
  if (needInvalidate && !(r == pos_)) Invalidate();
  pos_ = r;
  // Being placed counts as laid out, which clears the mark left by NeedUpdate.
  update_needed_ = false;
  if (needInvalidate) Invalidate();
}

// The space on offer is ignored here. A fixed size of 0 comes back as 0, which the caller reads as
// stretch.
Size CControlUI::EstimateSize(Size) {
  return {GetFixedWidth(), GetFixedHeight()};
}

int CControlUI::GetFixedWidth() const {
  return Scale(fixed_size_.cx);
}
int CControlUI::GetFixedHeight() const {
  return Scale(fixed_size_.cy);
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative widths are ignored and keep the former value, while 0 returns the control to
  // stretching.
  if (cx < 0) return;
  fixed_size_.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  fixed_size_.cy = cy;
  NeedParentUpdate();
}

int CControlUI::GetMinWidth() const {
  return Scale(min_size_.cx);
}
int CControlUI::GetMaxWidth() const {
  return Scale(max_size_.cx);
}
int CControlUI::GetMinHeight() const {
  return Scale(min_size_.cy);
}
int CControlUI::GetMaxHeight() const {
  return Scale(max_size_.cy);
}

Rect CControlUI::GetPadding() const {
  return ScaleRect(padding_);
}

void CControlUI::SetPadding(const Rect& padding) {
  padding_ = padding;
  NeedParentUpdate();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Visibility needs both visible_ and internal_visible_. The combined state is compared before
  // and after, so showing a control whose parent still hides it causes no layout.
  const bool was = IsVisible();
  visible_ = visible;
  if (focused_ && !visible && manager_) manager_->GiveUpFocus(this);
  if (IsVisible() != was) {
    if (visible && manager_) manager_->ControlCameToLife(this);
    NeedParentUpdate();
  }
}

// No layout is requested here, unlike in SetVisible, so a parent that switches its children this
// way arranges them itself.
void CControlUI::SetInternVisible(bool visible) {
  const bool was = internal_visible_;
  internal_visible_ = visible;
  if (!visible && focused_ && manager_) manager_->GiveUpFocus(this);
  if (visible && !was && manager_) manager_->ControlCameToLife(this);
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A disabled control must not hold the keyboard focus, so it gives the focus up at once.
  if (focused_ && !enabled && manager_) manager_->GiveUpFocus(this);
  if (enabled && manager_) manager_->ControlCameToLife(this);
  Invalidate();
}

void CControlUI::SetFocus() {
  // focused_ is left alone here; DoEvent changes it when kSetFocus or kKillFocus arrives.
  if (manager_) manager_->SetFocus(this);
}

int CControlUI::GetBorderSize() const {
  return Scale(border_size_);
}

// Names are matched exactly, including case, and unknown ones are ignored. Sizes are passed on in
// skin pixels because the getters scale them later.
void CControlUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "pos") {
    const Rect r = ParseRect(value);
    // One value feeds two fields: "10,20,110,50" gives a fixed size of 100 by 30 and the same
    // rectangle as float position. The control floats only once "float" is set too.
    fixed_size_ = {r.right - r.left, r.bottom - r.top};
    float_pos_ = r;
    NeedParentUpdate();
  } else if (name == "padding") {
    SetPadding(ParseRect(value));
  } else if (name == "bkcolor" || name == "bkcolor1") {
    SetBkColor(ParseColor(value));
  } else if (name == "bordercolor") {
    SetBorderColor(ParseColor(value));
  } else if (name == "focusbordercolor") {
    SetFocusBorderColor(ParseColor(value));
  } else if (name == "bordersize") {
    SetBorderSize(ParseSkinInt(value));
  } else if (name == "borderround") {
    int v[2] = {0, 0};
    ParseIntList(value, v, 2);
    SetBorderRound({v[0], v[1]});
  } else if (name == "bkimage") {
    SetBkImage(value);
  } else if (name == "width") {
    SetFixedWidth(ParseSkinInt(value));
  } else if (name == "height") {
    SetFixedHeight(ParseSkinInt(value));
  } else if (name == "minwidth") {
    SetMinWidth(ParseSkinInt(value));
  } else if (name == "maxwidth") {
    SetMaxWidth(ParseSkinInt(value));
  } else if (name == "minheight") {
    SetMinHeight(ParseSkinInt(value));
  } else if (name == "maxheight") {
    SetMaxHeight(ParseSkinInt(value));
  } else if (name == "name") {
    SetName(value);
  } else if (name == "text") {
    SetText(value);
  } else if (name == "tooltip") {
    SetToolTip(value);
  } else if (name == "userdata") {
    SetUserData(value);
  } else if (name == "enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == "mouse") {
    SetMouseEnabled(ParseBool(value));
  } else if (name == "keyboard") {
    SetKeyboardEnabled(ParseBool(value));
  } else if (name == "visible") {
    SetVisible(ParseBool(value));
  } else if (name == "float") {
    SetFloat(ParseBool(value));
  } else if (name == "virtualwnd") {
    SetVirtualWnd(value);
  }
}

// Pairs go through the virtual SetAttribute, so derived classes see their own attributes. A later
// pair overrides an earlier one, and a malformed pair ends the list while those before it stay
// applied.
void CControlUI::ApplyAttributeList(std::string_view list) {
  std::string name;
  std::string value;
  while (NextAttribute(list, name, value)) SetAttribute(name, value);
}

bool CControlUI::DoPaint(Canvas& canvas, const Rect& paint) {
  // A control outside the painted area still returns true, because false would ask the caller to
  // stop painting.
  if (paint.Intersect(pos_).IsEmpty()) return true;
  // The layers go from back to front; the border comes last so that images and text cannot cover
  // it.
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  return true;
}

void CControlUI::PaintBkColor(Canvas& canvas) {
  if (bk_color_ != 0) canvas.FillRect(pos_, bk_color_);
}

void CControlUI::PaintBkImage(Canvas& canvas) {
  if (!bk_image_.empty()) DrawImage(canvas, bk_image_);
}

void CControlUI::PaintStatusImage(Canvas&) {}

void CControlUI::PaintText(Canvas&) {}

void CControlUI::PaintBorder(Canvas& canvas) {
  const int size = GetBorderSize();
  if (size <= 0) return;
  // Without a focus colour of its own, a focused control keeps the normal border colour.
  const ARGB color = (focused_ && focus_border_color_ != 0) ? focus_border_color_ : border_color_;
  if (color == 0) return;
  if (border_round_.cx > 0 || border_round_.cy > 0) {
    canvas.DrawRoundRect(pos_, size, Scale(border_round_.cx), Scale(border_round_.cy), color);
  } else {
    canvas.DrawRect(pos_, size, color);
  }
}

bool CControlUI::DrawImage(Canvas& canvas, std::string_view description) {
  ImageDraw how;
  std::string file;
  std::string_view list = description;
  std::string name;
  std::string value;
  bool any_attribute = false;
  Rect dest;
  bool has_dest = false;
  while (NextAttribute(list, name, value)) {
    any_attribute = true;
    if (name == "file" || name == "res") {
      file = value;
    } else if (name == "source") {
      // The source rectangle is in the image's own pixels and is not scaled, whereas corner and
      // dest are skin pixels and are.
      how.source = ParseRect(value);
    } else if (name == "dest") {
      dest = ParseRect(value);
      has_dest = true;
    } else if (name == "corner") {
      how.corner = ScaleRect(ParseRect(value));
    } else if (name == "fade") {
      how.fade = static_cast<std::uint8_t>(ParseSkinInt(value));
    } else if (name == "hole") {
      how.hole = ParseBool(value);
    } else if (name == "xtiled") {
      how.xtiled = ParseBool(value);
    } else if (name == "ytiled") {
      how.ytiled = ParseBool(value);
    }
  }
  // No pair was found, so the whole description is the file name.
  if (!any_attribute) file = std::string(description);
  if (file.empty()) return false;
  auto image = CPaintManagerUI::GetImage(file);
  if (!image) return false;
  // dest is relative to the control. At 150 % scale, '0,0,8,8' on a control at 100,50 becomes
  // 0,0,12,12 and then 100,50,112,62.
  how.dest = has_dest ? ScaleRect(dest).Offset(pos_.left, pos_.top) : pos_;
  if (how.source.IsEmpty()) how.source = {0, 0, image->width, image->height};
  canvas.DrawImage(*image, how);
  return true;
}

// Computes the rectangle as DrawImage does, so the two must change together.
std::optional<Rect> CControlUI::ImageDestRect(std::string_view description) const {
  std::string name;
  std::string value;
  while (NextAttribute(description, name, value)) {
    if (name == "dest") return ScaleRect(ParseRect(value)).Offset(pos_.left, pos_.top);
  }
  return std::nullopt;
}

// Cases that return end the event here; the rest climb the parent chain until a control handles
// them or the root drops them.
void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEvent::kSetCursor:
      if (manager_) manager_->SetCursor(CursorShape::kArrow);
      return;
    case UIEvent::kSetFocus:
      focused_ = true;
      Invalidate();
      return;
    case UIEvent::kKillFocus:
      focused_ = false;
      Invalidate();
      return;
    case UIEvent::kTimer:
      SendNotify("timer", event.wParam, event.lParam);
      return;
    case UIEvent::kContextMenu:
      // A disabled control swallows the context menu: no notification is sent, and the parent does
      // not get the event either.
      if (IsEnabled()) SendNotify("menu", event.wParam, event.lParam);
      return;
    default:
      break;
  }
  if (parent_) parent_->DoEvent(event);
}

CControlUI* CControlUI::FindSubControl(std::string_view name) {
  // Unnamed controls have an empty name, so without this check an empty search would match the
  // first of them.
  if (name.empty()) return nullptr;
  return FindControl([name](CControlUI* c) { return c->GetName() == name; });
}

void CControlUI::SendNotify(std::string_view type, WPARAM wParam, LPARAM lParam) {
  if (manager_) manager_->SendNotify(this, type, wParam, lParam);
}

// The base has no action of its own and just reports whether one could run.
bool CControlUI::Activate() {
  return IsVisible() && IsEnabled();
}

void CControlUI::Invalidate() {
  if (manager_ && IsVisible()) manager_->Invalidate(pos_);
}

void CControlUI::NeedUpdate() {
  // The flag marks which control needs the layout, and the call tells the manager that one is due.
  update_needed_ = true;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  // A root has no parent to arrange it, so it asks for its own layout.
  if (parent_) {
    parent_->NeedUpdate();
  } else {
    NeedUpdate();
  }
}

// Fields keep skin pixels and are scaled on each read, so stored sizes need no conversion when the
// manager's scale changes.
int CControlUI::Scale(int value) const {
  return manager_ ? manager_->ScaleValue(value) : value;
}

Rect CControlUI::ScaleRect(const Rect& rc) const {
  return manager_ ? manager_->ScaleRect(rc) : rc;
}

}  // namespace velmox::kit
