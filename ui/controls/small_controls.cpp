// Progress ring, pie/histogram chart, round combo and child-window host.
#include "ui/controls/small_controls.h"

#include <algorithm>
#include <cstdlib>

#include "kit/html_text.h"
#include "kit/paint_manager.h"
#include "kit/text_util.h"
#include "ui/controls/control_colors.h"

namespace velmox::ui {

// ------------------------------------------------------------------ ring

CCircleProgressUI::CCircleProgressUI() : inner_color_(colors::kRingInner) {}

int CCircleProgressUI::SweepDegrees() const {
  // An empty range would divide by zero below.
  if (max_ == min_) return 0;
  // In double: the range of two far-apart ints does not fit an int.
  const double part = (static_cast<double>(value_) - min_) / (static_cast<double>(max_) - min_);
  // Values outside the range are held at an empty or a full turn, and fractions of a degree are
  // dropped: 65 in 0..100 gives 234, while 1 in 0..1000 gives 0.36 and so 0.
  return static_cast<int>(std::clamp(part, 0.0, 1.0) * 360.0);
}

void CCircleProgressUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "innercolor") {
    inner_color_ = kit::ParseColor(value);
    Invalidate();
    return;
  }
  CProgressUI::SetAttribute(name, value);
}

void CCircleProgressUI::PaintBkColor(kit::Canvas& canvas) {
  canvas.SetAntiAlias(true);
  canvas.FillPie(pos_, 0.0f, 360.0f, bk_color_);
}

void CCircleProgressUI::PaintStatusImage(kit::Canvas& canvas) {
  canvas.SetAntiAlias(true);
  const int sweep = SweepDegrees();
  // The pie is drawn to the centre, and the inner disc then covers its middle. The other order
  // would leave a filled sector instead of a ring.
  if (sweep > 0) canvas.FillPie(pos_, 90.0f, static_cast<float>(sweep), fore_color_);
  const int inset = Scale(10);
  canvas.FillPie({pos_.left + inset, pos_.top + inset, pos_.right - inset, pos_.bottom - inset},
                 0.0f, 360.0f, inner_color_);
}

// ------------------------------------------------------------------ chart

const kit::ARGB CChartViewUI::kPieColors[18] = {
    0xFF3F96F5, 0xFFFF5A01, 0xFF6AF4C0, 0xFFF5EA6A, 0xFFFC7B97, 0xFFA2F53F,
    0xFF9D90FC, 0xFFD290FC, 0xFF7FB0CB, 0xFFF4C471, 0xFFA2C285, 0xFFBD1717,
    0xFFBD17B3, 0xFF6117BD, 0xFF172BBD, 0xFF12884C, 0xFF887912, 0xFF882612};

void CChartViewUI::Add(std::string_view name, double value) {
  items_.push_back({std::string(name), value});
  Invalidate();
}

bool CChartViewUI::AddAt(std::string_view name, double value, int index) {
  // An index equal to the count is valid and appends: with two items, 2 adds at the end, while 3
  // changes nothing and returns false.
  if (index < 0 || index > static_cast<int>(items_.size())) return false;
  items_.insert(items_.begin() + index, {std::string(name), value});
  Invalidate();
  return true;
}

void CChartViewUI::SetAttribute(std::string_view name, std::string_view value) {
  // The base class sees each attribute first, including the ones handled here.
  CControlUI::SetAttribute(name, value);
  if (name == "view") {
    // A value that is neither of these two texts leaves the view as it was.
    if (value == "pie") view_ = kPie;
    if (value == "histpgram") view_ = kHistogram;
  } else if (name == "shadowimage") {
    shadow_image_ = std::string(value);
  } else if (name == "shadowimageheight") {
    shadow_height_ = kit::ParseSkinInt(value);
  } else if (name == "pillarimage") {
    pillar_image_ = std::string(value);
  } else if (name == "pillarimagewidth") {
    pillar_width_ = kit::ParseSkinInt(value);
  } else if (name == "showhtml") {
    show_html_ = value == "true";
  } else if (name == "showtext") {
    show_text_ = value == "true";
  } else if (name == "font") {
    font_ = kit::ParseSkinInt(value);
  }
}

kit::ARGB CChartViewUI::TextColor() const {
  kit::ARGB c = IsEnabled() ? text_color_ : disabled_text_color_;
  // Keeps the colour part from being zero: opaque black 0xFF000000 becomes 0xFF000001, and the
  // alpha is untouched.
  if ((c & 0x00FFFFFFu) == 0) c = (c & 0xFF000000u) | 1u;
  return c;
}

bool CChartViewUI::DoPaint(kit::Canvas& canvas, const kit::Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  // The base paints first, so that the chart lies on top of the control's own background.
  CControlUI::DoPaint(canvas, paint);
  if (view_ == kPie) {
    PaintPie(canvas, paint);
  } else {
    PaintHistogram(canvas);
  }
  return true;
}

void CChartViewUI::PaintPie(kit::Canvas& canvas, const kit::Rect& paint) {
  const int legend = show_text_ ? 100 : 0;
  double total = 0;
  for (const Item& item : items_) total += item.value;
  // The disc takes the smaller side after the legend and a margin of 5 on each edge. A 320 x 200
  // control with text has 210 x 190 left, so the disc is 190 wide and starts 15 from the left and
  // 5 from the top.
  const int d = std::min(pos_.Width() - legend - 10, pos_.Height() - 10);
  if (d <= 0) return;
  const int x = pos_.left + 5 + (pos_.Width() - legend - 10 - d) / 2;
  const int y = pos_.top + 5 + (pos_.Height() - 10 - d) / 2;
  const kit::Rect disc{x, y, x + d, y + d};
  canvas.SetAntiAlias(true);
  // Two translucent discs, 4 and 1 pixels larger on each side, make a soft edge. They go under the
  // slices and stay within the margin of 5.
  canvas.FillEllipse({disc.left - 4, disc.top - 4, disc.right + 4, disc.bottom + 4}, 0x1E1E1E1E);
  canvas.FillEllipse({disc.left - 1, disc.top - 1, disc.right + 1, disc.bottom + 1}, 0x64646464);
  // Values that sum to nothing have no share to show.
  if (total > 0) {
    int start = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Each sweep is cut to whole degrees and the next slice starts where this one ends, so
      // slices touch and the lost fractions stay open at the end. Seven equal values get 51
      // degrees each and end at 357.
      const int sweep = static_cast<int>(items_[i].value / total * 360.0);
      canvas.FillPie(disc, static_cast<float>(start), static_cast<float>(sweep),
                     kPieColors[i % 18]);
      start += sweep;
    }
  }
  if (!show_text_) return;
  const kit::FontSpec font = manager_ ? manager_->GetFont(font_) : kit::FontSpec{};
  const int count = static_cast<int>(items_.size());
  // Centres the rows, 22 pixels apart, but never starts above the top margin. In a height of 200,
  // 4 items start at (190 - 88) / 2 = 51, while 10 items would start at -15 and are held at 5.
  int row = std::max(pos_.top + 5, pos_.top + ((pos_.Height() - 10) - 22 * count) / 2);
  for (int i = 0; i < count; ++i, row += 22) {
    const kit::Rect square{disc.right + 10, row, disc.right + 28, row + 18};
    // The tested area covers the colour square and the name beside it, so a row is skipped only
    // when neither needs painting.
    if (paint.Intersect({square.left, square.top, square.right + 105, square.bottom}).IsEmpty()) {
      continue;
    }
    // The same index rule as for the slices, so square and slice match even when the colours
    // repeat after 18 items.
    canvas.FillRect(square, kPieColors[i % 18]);
    const kit::Rect name{square.right + 5, row, square.right + 105, row + 18};
    constexpr unsigned kStyle = kit::TextFlags::kVCenter | kit::TextFlags::kSingleLine;
    if (show_html_ && manager_) {
      kit::DrawHtmlText(canvas, manager_->GetTextMeasurer(), name, items_[i].name, font,
                        TextColor(), kStyle);
    } else {
      canvas.DrawText(name, items_[i].name, font, TextColor(), kStyle);
    }
  }
}

void CChartViewUI::PaintHistogram(kit::Canvas& canvas) {
  const int text_band = show_text_ ? 25 : 0;
  const int plot_bottom = pos_.bottom - text_band;
  if (!shadow_image_.empty()) {
    // DrawImage is given no rectangle, so pos_ is lent to it as the target. It must be put back at
    // once, because the layout below and later paints read it.
    kit::Rect saved = pos_;
    pos_ = {saved.left, plot_bottom - shadow_height_, saved.right, plot_bottom};
    // An image that fails to draw is forgotten, so later paints do not try it again.
    if (!DrawImage(canvas, shadow_image_)) shadow_image_.clear();
    pos_ = saved;
  }
  // Pillars need a width and a largest value to scale by.
  if (pillar_width_ <= 0 || items_.empty()) return;
  // Starting at 0 means that values which are all zero or negative leave no scale, and every
  // height becomes 0.
  double largest = 0;
  for (const Item& item : items_) largest = std::max(largest, item.value);
  // The gap depends on the widths, not on the number of items: 300 pixels with pillars of 20 give
  // 2 * 15 = 30, so pillars start at 30, 80, 130 and so on.
  const int g = 2 * (pos_.Width() / pillar_width_);
  const kit::FontSpec font = manager_ ? manager_->GetFont(font_) : kit::FontSpec{};
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const int x = pos_.left + g + static_cast<int>(i) * (pillar_width_ + g);
    // The largest value fills the plot. In a plot 175 high, values 30 and 60 give heights of 87
    // and 175.
    const int height =
        largest > 0 ? static_cast<int>((plot_bottom - pos_.top) * (items_[i].value / largest)) : 0;
    if (height > 0 && !pillar_image_.empty()) {
      kit::Rect saved = pos_;
      pos_ = {x, plot_bottom - height, x + pillar_width_, plot_bottom};
      if (!DrawImage(canvas, pillar_image_)) pillar_image_.clear();
      pos_ = saved;
    }
    // The name is drawn even for an item without a pillar. Its box reaches one gap past the pillar
    // on both sides, leaving room for names wider than the pillar.
    if (show_text_) {
      canvas.DrawText(
          {x - g, plot_bottom, x + pillar_width_ + g, pos_.bottom}, items_[i].name, font,
          TextColor(),
          kit::TextFlags::kCenter | kit::TextFlags::kVCenter | kit::TextFlags::kSingleLine);
    }
  }
}

// ------------------------------------------------------------------ combo

void CMyComboUI::PaintBkColor(kit::Canvas& canvas) {
  // Colour 0 means no background. The ellipse fills the control's rectangle, so it is round only
  // when the control is square.
  if (bk_color_ == 0) return;
  canvas.SetAntiAlias(true);
  canvas.FillEllipse(pos_, bk_color_);
}

// ------------------------------------------------------------------ host

void CWndUI::Attach(kit::NativeWindow* window) {
  window_ = window;
  // With nullptr this does nothing: the window hosted before is neither moved nor hidden.
  Place();
}

void CWndUI::SetPos(const kit::Rect& rc, bool needInvalidate) {
  // The base goes first, since Place reads the position it stores; the two visibility setters
  // below keep the same order for IsVisible.
  CControlUI::SetPos(rc, needInvalidate);
  Place();
}

void CWndUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  Place();
}

void CWndUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  Place();
}

void CWndUI::Place() {
  // A window attached before the control has a manager is placed at the next position or
  // visibility change.
  if (!window_ || !manager_) return;
  // Backend windows are placed in screen coordinates: the control's client
  // rectangle moved by the hosting window's client origin.
  kit::Rect screen = pos_;
  if (kit::NativeWindow* host = manager_->GetNativeWindow()) {
    const kit::Rect origin = host->GetBounds();
    // With the host's origin at 100,50, a control at 16,8 puts its window at 116,58. Without a
    // host window the control's rectangle is used unchanged.
    screen = pos_.Offset(origin.left, origin.top);
  }
  window_->SetBounds(screen);
  // Shown after the move, so the window appears at its new place, and without being activated.
  window_->Show(IsVisible() ? kit::ShowCommand::kShowNoActivate : kit::ShowCommand::kHide);
}

}  // namespace velmox::ui
