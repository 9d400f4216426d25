// The program's small controls: the progress ring (skin tag
// "CircleProgress"), the pie/histogram chart, the round combo box and the
// host of a native child window. The last three have no skin tag: code
// creates them.
#pragma once

#include <string>
#include <vector>

#include "kit/combo.h"
#include "kit/native_window.h"
#include "kit/slider.h"

namespace velmox::ui {

// A progress value shown as a ring: a disc in the background colour, a pie in
// the fore colour from straight down, clockwise, for (value - minimum) /
// (maximum - minimum) of the turn, and an inner disc ("innercolor") that
// leaves a ring 10 skin pixels wide. Nothing sweeps while maximum = minimum.
class CCircleProgressUI : public kit::CProgressUI {
 public:
  CCircleProgressUI();
  std::string_view GetClass() const override { return "CircleProgress"; }
  // The swept angle in whole degrees (0 when the range is empty).
  int SweepDegrees() const;
  kit::ARGB GetInnerColor() const { return inner_color_; }

  void SetAttribute(std::string_view name, std::string_view value) override;
  void PaintBkColor(kit::Canvas& canvas) override;
  void PaintStatusImage(kit::Canvas& canvas) override;
  // The pie changes as a whole.
  kit::Rect ValueChangeArea(const kit::Rect&) const override { return pos_; }

 private:
  kit::ARGB inner_color_;
};

// Named values as a pie with a legend, or as a histogram of image pillars.
class CChartViewUI : public kit::CControlUI {
 public:
  enum View { kPie = 0, kHistogram = 1 };
  static const kit::ARGB kPieColors[18];

  struct Item {
    std::string name;
    double value = 0;
  };

  std::string_view GetClass() const override { return "ChartView"; }
  void Add(std::string_view name, double value);
  // Inserts before `index` when 0 <= index <= count; otherwise nothing.
  bool AddAt(std::string_view name, double value, int index);
  const std::vector<Item>& Items() const { return items_; }
  View GetView() const { return view_; }

  void SetAttribute(std::string_view name, std::string_view value) override;
  bool DoPaint(kit::Canvas& canvas, const kit::Rect& paint) override;

 private:
  void PaintPie(kit::Canvas& canvas, const kit::Rect& paint);
  void PaintHistogram(kit::Canvas& canvas);
  kit::ARGB TextColor() const;

  std::vector<Item> items_;
  View view_ = kPie;
  std::string shadow_image_;
  int shadow_height_ = 0;
  std::string pillar_image_;
  int pillar_width_ = 0;
  kit::ARGB text_color_ = 0;
  kit::ARGB disabled_text_color_ = 0;
  bool show_html_ = false;
  bool show_text_ = true;
  int font_ = -1;
};

// A combo box whose background colour is a disc.
class CMyComboUI : public kit::CComboUI {
 public:
  std::string_view GetClass() const override { return "MyCombo"; }
  void PaintBkColor(kit::Canvas& canvas) override;
};

// Keeps a native window of the backend on this control's rectangle: moved
// (in screen coordinates) whenever the control moves, shown while the control
// is visible and hidden otherwise.
class CWndUI : public kit::CControlUI {
 public:
  std::string_view GetClass() const override { return "Wnd"; }
  // The window to host (not owned; it must outlive the control or be
  // detached with nullptr). Placed at once.
  void Attach(kit::NativeWindow* window);
  kit::NativeWindow* GetWindow() const { return window_; }

  void SetPos(const kit::Rect& rc, bool needInvalidate = true) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;

 private:
  void Place();
  kit::NativeWindow* window_ = nullptr;
};

}  // namespace velmox::ui
