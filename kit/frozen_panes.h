// A scrolling view whose heads stay in place, as a spreadsheet's frozen
// panes: <FrozenPanes> holds four children, in this order: the corner, the
// column heads, the row heads and the body. The body scrolls both ways under
// the scroll bars; the column heads scroll with it sideways only, the row
// heads up and down only, and the corner not at all. The row heads' width
// and the column heads' height set the frozen margins; the body takes its
// own size (the view's where it has none), the column heads its width and
// the row heads its height. The bars run along the body alone, and every
// pane is drawn and hit inside its own area, so nothing scrolls under a
// head. A control that takes the focus by a key is scrolled into the area
// its pane shows.
#pragma once

#include "kit/container.h"

namespace velmox::kit {

class CFrozenPanesUI : public CContainerUI {
 public:
  enum Pane { kCorner = 0, kColumnHeads = 1, kRowHeads = 2, kBody = 3 };

  std::string_view GetClass() const override { return "FrozenPanes"; }
  void* GetInterface(std::string_view name) override;

  // The area of the window where `pane` shows (empty before the first layout).
  Rect PaneArea(Pane pane) const;

  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  bool DoPaint(Canvas& canvas, const Rect& paint) override;
  CControlUI* FindControlAt(Point pt) override;
  Rect ChildArea(const CControlUI* child) const override;
  void ScrollIntoView(const CControlUI* descendant) override;

 private:
  CControlUI* PaneChild(Pane pane) const;
  // The pane that holds `descendant`, or -1.
  int PaneOf(const CControlUI* descendant) const;

  Rect corner_;
  Rect column_heads_;
  Rect row_heads_;
  Rect body_;
};

}  // namespace velmox::kit
