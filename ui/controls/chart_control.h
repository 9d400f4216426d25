// ChartControl: what the EQ chart and the response chart share as controls
// of the kit. Both answer the interface name "Curve", take their label look
// and the auto-calculate-width flag from the skin, set their own cursor while
// enabled (no tab stop), and treat set focus and kill focus as nothing more
// than marking the control focused.
#pragma once

#include <string_view>

#include "kit/control.h"
#include "ui/controls/chart_text.h"

namespace velmox::ui {

class ChartControl : public kit::CControlUI {
 public:
  // "Curve" answers this control; other names go to the base control.
  void* GetInterface(std::string_view name) override;
  unsigned GetControlFlags() const override { return IsEnabled() ? kit::UIFLAG_SETCURSOR : 0; }
  virtual bool GetAutoCalcWidth() const { return auto_calc_width_; }
  virtual void SetAutoCalcWidth(bool on) { auto_calc_width_ = on; }
  // The base behaviour, then a relayout of the parent with auto-calculate-width.
  void SetText(std::string_view text) override;

 protected:
  explicit ChartControl(const ChartTextLook& text) : text_(text) {}

  // The label attributes and "autocalcwidth". A font, colour or padding
  // requests a repaint. Returns false (nothing changed) for any other name.
  bool SetChartAttribute(std::string_view name, std::string_view value);
  // Set focus and kill focus only mark the control; returns whether `event`
  // was one of them.
  bool TakeFocusEvent(const kit::TEventUI& event);
  kit::FontSpec Font(int index) const;

  ChartTextLook text_;
  bool auto_calc_width_ = false;
};

}  // namespace velmox::ui
