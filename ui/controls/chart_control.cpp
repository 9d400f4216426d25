// The control behaviour the two charts share.
#include "ui/controls/chart_control.h"

#include "kit/paint_manager.h"

namespace velmox::ui {

// Holds the behaviour the two charts share: a skin attribute goes first to the text settings, then
// to the width flag, and a false return leaves it to the derived chart. Focus events only flip a
// flag, and a text change asks the parent for a new layout only when the width follows the text.
void* ChartControl::GetInterface(std::string_view name) {
  if (name == "Curve") return this;
  return CControlUI::GetInterface(name);
}

void ChartControl::SetText(std::string_view text) {
  CControlUI::SetText(text);
  if (auto_calc_width_) NeedParentUpdate();
}

bool ChartControl::SetChartAttribute(std::string_view name, std::string_view value) {
  switch (ApplyChartTextAttribute(text_, name, value)) {
    case ChartTextAttribute::kStyle:
      return true;
    case ChartTextAttribute::kLook:
      Invalidate();
      return true;
    case ChartTextAttribute::kOther:
      break;
  }
  if (name == "autocalcwidth") {
    SetAutoCalcWidth(kit::ParseBool(value));
    return true;
  }
  return false;
}

bool ChartControl::TakeFocusEvent(const kit::TEventUI& event) {
  if (event.Type == kit::UIEvent::kSetFocus) {
    focused_ = true;
    return true;
  }
  if (event.Type == kit::UIEvent::kKillFocus) {
    focused_ = false;
    return true;
  }
  return false;
}

kit::FontSpec ChartControl::Font(int index) const {
  // Without a manager there is no font table, so a default font stands in.
  return manager_ ? manager_->GetFont(index) : kit::FontSpec{};
}

}  // namespace velmox::ui
