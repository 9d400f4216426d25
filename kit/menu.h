// Popup menus. A CMenuWnd is built from a menu layout (a "Menu" root with
// "MenuElement" entries), adjusted by its opener (entries found by name,
// enabled, hidden, marked), then shown at a screen point. Choosing an entry
// posts WM_MENUCLICK (WM_USER+3) to the owner window with a MenuCmd record
// (the receiver takes it from the message) and closes the menu.
//
// An entry that holds entries of its own is a group: pointing at it (or
// clicking it) opens its entries as a sub-menu beside it, on the side its
// alignment asks for; a group is never chosen itself. The opener adjusts the
// nested entries in the menu it opened (they are found by name like any
// other); a sub-menu shows them as they were when it opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/container.h"
#include "kit/window.h"

namespace velmox::kit {

// The record of a menu choice. Field capacities count UTF-16 units with the
// terminator, as the receivers expect: longer texts are cut.
struct MenuCmd : platform::MessageRecord {
  static constexpr std::size_t kNameCapacity = 256;
  static constexpr std::size_t kUserDataCapacity = 1024;
  static constexpr std::size_t kTextCapacity = 1024;
  std::u16string szName;
  std::u16string szUserData;
  std::u16string szText;
  std::int32_t bChecked = 0;
  std::int32_t nChannel = -1;
};

// Builds the record, cutting each text to its capacity (never inside a
// surrogate pair).
std::unique_ptr<MenuCmd> MakeMenuCmd(std::string_view name, std::string_view userdata,
                                     std::string_view text, bool checked, int channel);

class CMenuWnd;

// Where a menu of `size` opens: at `preferred` (its top-left corner) when it
// fits on the monitor it opens on, else, along each axis on its own, at
// `other` (the same menu on the opposite side of its anchor), and pushed
// inside the monitor when neither side has room. No monitors: `preferred`.
Point FitMenuOnMonitors(Point preferred, Point other, Size size, const std::vector<Rect>& monitors);

// The menu's root: a vertical list of entries.
class CMenuUI : public CVerticalLayoutUI {
 public:
  std::string_view GetClass() const override { return "Menu"; }
  ARGB GetItemHotBkColor() const { return item_hot_bk_color_; }
  void SetAttribute(std::string_view name, std::string_view value) override;

 private:
  ARGB item_hot_bk_color_ = 0xFFE5F3FF;
};

class CMenuElementUI : public CContainerUI {
 public:
  CMenuElementUI();
  std::string_view GetClass() const override { return "MenuElement"; }
  void* GetInterface(std::string_view name) override;

  bool IsSelected() const { return selected_; }
  // The entry's selected (checked) state; sends nothing.
  void SetSelected(bool selected) {
    selected_ = selected;
    Invalidate();
  }
  const std::string& GetIcon() const { return icon_; }
  void SetIcon(std::string_view image) {
    icon_ = std::string(image);
    Invalidate();
  }
  // The icon's size at 100 % ("iconsize": "18" or "18,18"); it is drawn
  // centred in the left text padding, faded when the entry is disabled.
  Size GetIconSize() const { return icon_size_; }
  void SetIconSize(int width, int height) {
    icon_size_ = {width, height};
    Invalidate();
  }
  // Where the entry's sub-menu opens: the CMenuWnd alignment bits, read
  // against the entry (kAlignRight: the sub-menu's right edge at the entry's
  // left edge, so it opens leftward; kAlignBottom: bottoms aligned, so it
  // opens upward; otherwise rightward, tops aligned). Other bits are kept as
  // given. "alignment" in a layout.
  int GetAlignment() const { return alignment_; }
  void SetAlignment(int alignment) {
    alignment_ = alignment;
    Invalidate();
  }
  // True when the entry holds entries of its own (a group).
  bool HasSubMenu() const;
  // Whether the entry's sub-menu is open (drawn as pointed at).
  bool IsExpanded() const { return expanded_; }
  void SetExpanded(bool expanded) {
    expanded_ = expanded;
    Invalidate();
  }
  // The preview image shown while the pointer rests on the entry.
  const std::string& GetHoverImage() const { return hover_image_; }
  void SetHoverImage(std::string_view image) { hover_image_ = std::string(image); }
  bool IsHot() const { return hot_; }

  Size EstimateSize(Size available) override;
  // Entries hold no visible children: they lay out and hit-test as one.
  void SetPos(const Rect& rc, bool needInvalidate = true) override {
    CControlUI::SetPos(rc, needInvalidate);
  }
  CControlUI* FindControlAt(Point pt) override { return CControlUI::FindControlAt(pt); }
  void SetAttribute(std::string_view name, std::string_view value) override;
  void DoEvent(TEventUI& event) override;
  bool DoPaint(Canvas& canvas, const Rect& paint) override;

  // The width the entry needs for its icon and text.
  int NeededWidth();

 private:
  // Room for the group arrow at 100 %.
  static constexpr int kArrowSpace = 14;
  bool selected_ = false;
  bool hot_ = false;
  bool pushed_ = false;
  std::string icon_;
  std::string hover_image_;
  int font_ = -1;
  ARGB text_color_ = 0xFF000000;
  ARGB disabled_text_color_ = 0xFFA0A0A0;
  Rect text_padding_{28, 0, 12, 0};
  Size icon_size_{16, 16};
  int alignment_ = 0;
  bool expanded_ = false;
};

class CMenuWnd : public WindowImplBase {
 public:
  // Alignment bits: where the point lies relative to the menu.
  static constexpr int kAlignLeft = 2;     // left edge at the point
  static constexpr int kAlignTop = 4;      // top edge at the point
  static constexpr int kAlignRight = 8;    // right edge at the point
  static constexpr int kAlignBottom = 16;  // bottom edge at the point

  CMenuWnd();
  ~CMenuWnd() override;

  // Builds the menu from `layout` (a resource id, a file name or layout
  // text) as a hidden popup owned by `main_pm`'s window, to open at the
  // screen point `pt` with `alignment`. False when the layout is missing.
  bool Init(std::string_view layout, Point pt, CPaintManagerUI* main_pm, int alignment);
  // Sizes the menu to its visible entries, places it and shows it.
  void ShowMenu();
  CMenuUI* GetMenuUI() const;
  CMenuElementUI* FindMenuElement(std::string_view name) const;
  // The channel the menu was opened for (carried by MenuCmd).
  void SetChannel(int channel) { channel_ = channel; }
  int GetChannel() const { return channel_; }
  HWND GetOwnerHWND() const { return owner_; }

  // The shared check-state map of the menus ("Menu" -> true, ...).
  static std::map<std::string, bool>& GetMenuCheckInfo();
  // Closes every open menu.
  static void CloseAll();

  // Posts the choice of `element` to the owner and closes the menu (with
  // every menu it belongs to). A group opens its sub-menu instead.
  void Choose(CMenuElementUI& element);

  // Sub-menus: the open one of this menu (null when none), the menu this one
  // is a sub-menu of (null for a top menu).
  CMenuWnd* GetSubMenu() const;
  CMenuWnd* GetParentMenu() const { return parent_menu_; }
  // Opens the entries of the group `owner` (an entry of this menu) as a
  // sub-menu beside it, closing another open one. False when `owner` holds
  // no entries or the sub-menu cannot be built.
  bool OpenSubMenu(CMenuElementUI& owner);
  void CloseSubMenu();
  // The pointer entered `element` of this menu.
  void OnElementHot(CMenuElementUI& element);

  std::string_view GetWindowClassName() const override { return "MenuWnd"; }
  std::string GetSkinFile() override { return layout_; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  // A press outside every menu of the chain ends them all.
  void OnPressOutsidePopup() override;

 private:
  // Builds this window as the sub-menu of `owner` in `parent`.
  bool InitSubMenu(CMenuWnd& parent, CMenuElementUI& owner);
  // The menu's size for its visible entries.
  Size MenuSize();
  // Places the window at `preferred` (or, where that runs off the monitor,
  // at `other`; see FitMenuOnMonitors) with `size` and shows it.
  void Place(Point preferred, Point other, Size size);
  // Hands a mouse message outside this sub-menu to the menu under the
  // pointer; true when it was taken.
  bool ForwardMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // A top menu's end, however it ends (a choice, Escape, a press outside,
  // the application left): the owner's keyboard goes back where it was
  // before the click or key that opened the menu
  // (CPaintManagerUI::HoldKeyboardPlace), once. Why: it stayed on the
  // button that opened the menu, and the next Return, even after a window
  // the menu opened had closed, opened the menu again.
  void GiveKeyboardBack();

  std::string layout_;
  Point point_;
  int alignment_ = kAlignLeft | kAlignTop;
  HWND owner_;
  int channel_ = -1;
  CMenuWnd* parent_menu_ = nullptr;
  std::unique_ptr<CMenuWnd> submenu_;
  // Sub-menus closed while a message of theirs may still run: kept until
  // this menu goes.
  std::vector<std::unique_ptr<CMenuWnd>> retired_;
  CMenuElementUI* submenu_owner_ = nullptr;
  bool closing_ = false;    // closed by its parent menu, not by the user
  int keyboard_place_ = 0;  // the owner's HoldKeyboardPlace, 0 once given back
};

}  // namespace velmox::kit
