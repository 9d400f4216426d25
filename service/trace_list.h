// The raw command console's trace: a list whose columns are as wide as the
// widest text they have shown, with rows as wide as the columns together, so
// a long frame's bytes are reached by scrolling sideways (the header scrolls
// with the rows). Column widths only grow; a width the skin or the settings
// file gives stays the least.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/list.h"

namespace velmox::service {

class CTraceListUI : public kit::CListUI {
 public:
  // The layout's tag for this list.
  static constexpr std::string_view kTag = "TraceList";

  std::string_view GetClass() const override { return "TraceList"; }

  // Adds a row of one text per column at `index` (0 = top) and widens every
  // column that its text does not fit.
  void InsertRow(const std::vector<std::string>& texts, int index, int row_height);
  // The columns together (scaled pixels).
  int ColumnsWidth() const;

  void SetPos(const kit::Rect& rc, bool needInvalidate = true) override;

 private:
  void WidenColumnsFor(const std::vector<std::string>& texts);

  // Per column, the longest plain-ASCII text measured so far. The trace is
  // drawn in a monospaced face, where an ASCII text no longer than one
  // already measured is no wider: opening on a long history measures a few
  // texts, not every one (other texts are always measured).
  std::vector<std::size_t> measured_ascii_;
};

}  // namespace velmox::service
