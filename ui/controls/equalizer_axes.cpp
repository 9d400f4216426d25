// The EQ chart's axis labels.
#include "ui/controls/equalizer_axes.h"

#include <algorithm>
#include <cmath>

#include "kit/paint_manager.h"
#include "kit/text_util.h"
#include "model/channel_records.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {

namespace {

struct AxisMark {
  int value;
  const char* text;
};

constexpr AxisMark kFrequencyMarks[] = {{20, "20"},     {50, "50"},    {100, "100"}, {200, "200"},
                                        {500, "500"},   {1000, "1k"},  {2000, "2k"}, {5000, "5k"},
                                        {10000, "10k"}, {20000, "20k"}};
// The dB lines the chart draws, and its zero line.
constexpr AxisMark kGainMarks[] = {{10, "+10"}, {5, "+5"},    {0, "0 dB"},
                                   {-5, "-5"},  {-10, "-10"}, {-15, "-15"}};

}  // namespace

UIEqualizerAxes::UIEqualizerAxes()
    : text_color_(colors::kCaption), zero_color_(colors::kAxisZeroText) {}

UIEqualizer* UIEqualizerAxes::Chart() const {
  for (int i = 0; i < GetCount(); ++i) {
    if (auto* chart = dynamic_cast<UIEqualizer*>(GetItemAt(i))) return chart;
  }
  return nullptr;
}

kit::FontSpec UIEqualizerAxes::LabelFont() const {
  return manager_ ? manager_->GetFont(font_) : kit::FontSpec{};
}

int UIEqualizerAxes::TextWidth(std::string_view text, const kit::FontSpec& font) const {
  if (!manager_) return 0;
  return manager_->GetTextMeasurer().MeasureText(text, font, kit::TextFlags::kSingleLine, 0).cx;
}

std::vector<UIEqualizerAxes::Label> UIEqualizerAxes::Labels() const {
  using namespace kit::TextFlags;
  std::vector<Label> out;
  const UIEqualizer* chart = Chart();
  if (!chart || !chart->IsLayoutValid()) return out;
  const EqChartScale scale = chart->ChartScale();
  const kit::Rect& plot = scale.chart;
  const kit::FontSpec font = LabelFont();
  const int gap = Scale(4);
  const int row = std::max(1, font.size + Scale(4));

  // Frequencies: centred on their vertical grid lines (the chart truncates
  // x), kept inside this control at the two ends.
  for (const AxisMark& mark : kFrequencyMarks) {
    if (mark.value < scale.fmin) continue;
    const int x = static_cast<int>(scale.FrequencyToX(static_cast<float>(mark.value)));
    const int half = (TextWidth(mark.text, font) + 1) / 2 + Scale(2);
    kit::Rect r{x - half, plot.bottom + Scale(2), x + half, plot.bottom + Scale(2) + row};
    if (r.left < pos_.left) r = {pos_.left, r.top, pos_.left + 2 * half, r.bottom};
    if (r.right > pos_.right) r = {pos_.right - 2 * half, r.top, pos_.right, r.bottom};
    out.push_back({mark.text, r, kCenter | kTop | kSingleLine | kNoPrefix | kNoClip, false});
  }
  // Gains: right-aligned left of the plot, vertically centred on their
  // lines (the chart truncates y).
  for (const AxisMark& mark : kGainMarks) {
    const int y = static_cast<int>(scale.GainToY(static_cast<float>(mark.value)));
    kit::Rect r{pos_.left, y - row / 2, plot.left - gap, y - row / 2 + row};
    out.push_back(
        {mark.text, r, kRight | kVCenter | kSingleLine | kNoPrefix | kNoClip, mark.value == 0});
  }
  return out;
}

bool UIEqualizerAxes::DoPaint(kit::Canvas& canvas, const kit::Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  // The chart lays itself out while it paints: labels come after it.
  CContainerUI::DoPaint(canvas, paint);
  const kit::FontSpec font = LabelFont();
  canvas.PushClip(pos_.Intersect(paint));
  for (const Label& label : Labels()) {
    canvas.DrawText(label.rect, label.text, font, label.zero ? zero_color_ : text_color_,
                    label.align);
  }
  canvas.PopClip();
  return true;
}

void UIEqualizerAxes::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "font") {
    font_ = kit::ParseSkinInt(value);
  } else if (name == "textcolor") {
    text_color_ = kit::ParseColor(value);
  } else if (name == "zerotextcolor") {
    zero_color_ = kit::ParseColor(value);
  } else {
    CContainerUI::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

}  // namespace velmox::ui
