// Containers and layouts: the plain container (children stacked over the
// inner area), vertical and horizontal layouts (fixed sizes first, the rest
// shared by the stretched children), the tab layout (one page shown) and the
// scroll bar that scrolling containers use.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kit/control.h"

namespace velmox::kit {

class CScrollBarUI;

class CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  std::string_view GetClass() const override { return "Container"; }
  void* GetInterface(std::string_view name) override;

  // --- Children (owned) ---
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(const CControlUI* control) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  bool Add(std::unique_ptr<CControlUI> control);
  virtual bool AddAt(std::unique_ptr<CControlUI> control, int index);
  // Destroys the child.
  bool Remove(CControlUI* control);
  bool RemoveAt(int index);
  void RemoveAll();
  // Hands every child over to the caller (not destroyed); the container is
  // left empty. The children stay registered with the paint manager until
  // they are destroyed or added again.
  std::vector<std::unique_ptr<CControlUI>> TakeAll();

  Rect GetInset() const;  // scaled
  void SetInset(const Rect& inset) {
    inset_ = inset;
    NeedUpdate();
  }
  int GetChildPadding() const;  // scaled
  void SetChildPadding(int padding) {
    child_padding_ = padding;
    NeedUpdate();
  }

  // --- Scrolling (with "vscrollbar" / "hscrollbar") ---
  void EnableScrollBar(bool vertical, bool horizontal);
  bool CanScroll() const { return vscroll_ || hscroll_; }
  CScrollBarUI* GetVerticalScrollBar() const { return vscroll_.get(); }
  CScrollBarUI* GetHorizontalScrollBar() const { return hscroll_.get(); }
  Size GetScrollPos() const;
  void SetScrollPos(Size pos);
  Size GetScrollRange() const;
  void LineUp();
  void LineDown();
  void LineLeft();
  void LineRight();
  // Where a scrolling container shows `child` (one of its items) as it
  // scrolls: its inner area (a frozen panes view: the child's pane).
  virtual Rect ChildArea(const CControlUI* child) const;
  // Scrolls as far as needed (and possible) to show `descendant` whole in
  // the area its item shows; nothing without scroll bars.
  virtual void ScrollIntoView(const CControlUI* descendant);

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit) override;
  CControlUI* FindControlAt(Point pt) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  bool DoPaint(Canvas& canvas, const Rect& paint) override;
  void DoEvent(TEventUI& event) override;

 protected:
  // The area children are laid out in: the position minus inset and the
  // scroll bars.
  Rect InnerRect() const;
  // Places a float child relative to this container.
  void SetFloatPos(CControlUI* child);
  // Scrolls (along the axes asked for, where a bar is) as far as needed to
  // show `rc` whole in `area`.
  void ScrollToShow(const Rect& rc, const Rect& area, bool sideways, bool up_down);
  // Updates the scroll bars for a content of `content` pixels.
  void ProcessScrollBar(const Rect& inner, Size content);
  // Lays `items` out one after another (vertically or horizontally) inside
  // `inner`, moved by `scroll`, as the layouts do; returns the content size.
  Size LayoutLineItems(std::span<const std::unique_ptr<CControlUI>> items, const Rect& inner,
                       Size scroll, bool vertical);

  std::vector<std::unique_ptr<CControlUI>> items_;
  Rect inset_;
  int child_padding_ = 0;
  std::unique_ptr<CScrollBarUI> vscroll_;
  std::unique_ptr<CScrollBarUI> hscroll_;
};

// The part of `control` that the scrolling containers above it show: its
// position cut by the area each shows it in (empty when it is hidden or
// scrolled out of sight).
Rect VisibleArea(const CControlUI& control);

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "VerticalLayout"; }
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "HorizontalLayout"; }
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
};

// Shows one child (page) at a time; "selectedid" picks the first.
class CTabLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "TabLayout"; }
  int GetCurSel() const { return cur_sel_; }
  bool SelectItem(int index);
  bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }
  void SetAttribute(std::string_view name, std::string_view value) override;
  void DoInit() override;

 private:
  void ApplySelection();
  int cur_sel_ = 0;
};

// A scroll bar: range, position, line size; drawn as a track and a thumb
// in the skin's colours (the track in the field colour, the thumb in the
// control border colour, lighter under the mouse and while dragged), which
// "bkcolor", "thumbcolor", "thumbhotcolor" and "thumbpushedcolor" change. A
// click on the track moves a page: the bar's length.
class CScrollBarUI : public CControlUI {
 public:
  CScrollBarUI();
  std::string_view GetClass() const override { return "ScrollBar"; }
  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal) { horizontal_ = horizontal; }
  int GetScrollRange() const { return range_; }
  void SetScrollRange(int range);
  int GetScrollPos() const { return pos_value_; }
  void SetScrollPos(int pos);
  int GetLineSize() const { return Scale(line_size_); }
  void SetLineSize(int size) { line_size_ = size; }
  int GetThickness() const { return Scale(thickness_); }
  void SetOwner(CContainerUI* owner) { owner_ = owner; }
  Rect GetThumbRect() const;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintBkColor(Canvas& canvas) override;
  void DoEvent(TEventUI& event) override;

 private:
  CContainerUI* owner_ = nullptr;
  bool horizontal_ = false;
  int range_ = 0;
  int pos_value_ = 0;
  int line_size_ = 8;
  int thickness_ = 8;
  ARGB thumb_color_ = 0xFF3A4149;
  ARGB thumb_hot_color_ = 0xFF59616A;
  ARGB thumb_pushed_color_ = 0xFF8E979F;
  bool hot_ = false;
  bool dragging_ = false;
  Point drag_start_;
  int drag_start_pos_ = 0;
};

}  // namespace velmox::kit
