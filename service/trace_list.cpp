// The raw command console's trace list.
#include "service/trace_list.h"

#include <algorithm>

#include "kit/paint_manager.h"

namespace velmox::service {

namespace {

// A row that is as wide as its list's columns together (at least the list's
// width), so the list's sideways scroll range covers every column.
class TraceRowUI : public kit::CListTextElementUI {
 public:
  kit::Size EstimateSize(kit::Size available) override {
    kit::Size size = CListTextElementUI::EstimateSize(available);
    if (const auto* list = dynamic_cast<const CTraceListUI*>(GetOwner())) {
      size.cx = std::max(available.cx, list->ColumnsWidth());
    }
    return size;
  }
};

}  // namespace

int CTraceListUI::ColumnsWidth() const {
  const kit::CListHeaderUI* header = GetHeader();
  if (!header || !header->IsVisible()) return 0;
  int width = 0;
  for (int i = 0; i < header->GetCount(); ++i) {
    const kit::CControlUI* column = header->GetItemAt(i);
    if (column->IsVisible()) width += column->GetFixedWidth();
  }
  return width;
}

void CTraceListUI::InsertRow(const std::vector<std::string>& texts, int index, int row_height) {
  auto row = std::make_unique<TraceRowUI>();
  for (std::size_t i = 0; i < texts.size(); ++i) row->SetText(static_cast<int>(i), texts[i]);
  row->SetFixedHeight(row_height);
  AddAt(std::move(row), index);
  WidenColumnsFor(texts);
}

void CTraceListUI::WidenColumnsFor(const std::vector<std::string>& texts) {
  kit::CListHeaderUI* header = GetHeader();
  kit::CPaintManagerUI* manager = GetManager();
  if (!header || !manager) return;
  const kit::ListInfo& info = GetListInfo();
  const kit::FontSpec font = manager->GetFont(info.font);
  const int padding = Scale(info.text_padding.left) + Scale(info.text_padding.right);
  const int scale = std::max(1, manager->GetScale());
  bool widened = false;
  if (measured_ascii_.size() < texts.size()) measured_ascii_.resize(texts.size(), 0);
  for (int i = 0; i < header->GetCount() && i < static_cast<int>(texts.size()); ++i) {
    const std::string& text = texts[static_cast<std::size_t>(i)];
    if (text.empty()) continue;
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::size_t& longest = measured_ascii_[static_cast<std::size_t>(i)];
    if (ascii && text.size() <= longest) continue;
    if (ascii) longest = text.size();
    kit::CControlUI* column = header->GetItemAt(i);
    const int needed =
        manager->GetTextMeasurer().MeasureText(text, font, kit::TextFlags::kSingleLine, 0).cx +
        padding;
    if (needed <= column->GetFixedWidth()) continue;
    // Fixed widths are kept at 100 %; round up so the scaled width holds
    // the text.
    column->SetFixedWidth((needed * 100 + scale - 1) / scale);
    widened = true;
  }
  if (widened) NeedUpdate();
}

void CTraceListUI::SetPos(const kit::Rect& rc, bool needInvalidate) {
  CListUI::SetPos(rc, needInvalidate);
  // The list lays its header over its own width; the columns past that
  // width must be drawn too once the rows scroll sideways.
  kit::CListHeaderUI* header = GetHeader();
  if (!header || !header->IsVisible()) return;
  kit::Rect at = header->GetPos();
  if (at.Width() >= ColumnsWidth()) return;
  at.right = at.left + ColumnsWidth();
  header->SetPos(at, false);
}

}  // namespace velmox::service
