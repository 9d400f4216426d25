// The charts' axis labels.
#include "ui/controls/equalizer_axes.h"

#include <algorithm>
#include <cmath>

#include "kit/paint_manager.h"
#include "kit/text_util.h"
#include "model/model_config.h"
#include "model/unit_text.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/eq_chart_scale.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/equalizer_ac.h"

namespace velmox::ui {

namespace {

struct AxisMark {
  int value;
  const char* text;
};

// The 1-2-5 steps: each on a grid line of both charts, none crowding
// another at any chart width the windows use.
constexpr AxisMark kFrequencyMarks[] = {{20, "20"},     {50, "50"},    {100, "100"}, {200, "200"},
                                        {500, "500"},   {1000, "1k"},  {2000, "2k"}, {5000, "5k"},
                                        {10000, "10k"}, {20000, "20k"}};
// The dB lines the EQ chart draws, and its zero line.
constexpr AxisMark kGainMarks[] = {{10, "+10"}, {5, "+5"},    {0, "0 dB"},
                                   {-5, "-5"},  {-10, "-10"}, {-15, "-15"}};
// The phase scale's marks, on the EQ chart's +10 ... -10 dB lines.
constexpr int kPhaseMarks[] = {180, 90, 0, -90, -180};
// The response chart's level lines: every 10 dB of its range.
constexpr int kLevelStep = 10;

std::string SignedDegrees(int degrees) {
  const std::string text = model::ValueWithUnit(degrees, model::Unit::kDegrees, 0);
  return degrees > 0 ? "+" + text : text;
}

}  // namespace

UIEqualizerAxes::UIEqualizerAxes()
    : text_color_(colors::kCaption), zero_color_(colors::kAxisZeroText) {}

UIEqualizer* UIEqualizerAxes::Chart() const {
  for (int i = 0; i < GetCount(); ++i) {
    if (auto* chart = dynamic_cast<UIEqualizer*>(GetItemAt(i))) return chart;
  }
  return nullptr;
}

UIEqualizerAc* UIEqualizerAxes::ResponseChart() const {
  for (int i = 0; i < GetCount(); ++i) {
    if (auto* chart = dynamic_cast<UIEqualizerAc*>(GetItemAt(i))) return chart;
  }
  return nullptr;
}

bool UIEqualizerAxes::ShowsPhase() const {
  const UIEqualizer* chart = Chart();
  return chart && chart->show_phase_curve;
}

kit::FontSpec UIEqualizerAxes::LabelFont() const {
  return manager_ ? manager_->GetFont(font_) : kit::FontSpec{};
}

int UIEqualizerAxes::TextWidth(std::string_view text, const kit::FontSpec& font) const {
  if (!manager_) return 0;
  return manager_->GetTextMeasurer().MeasureText(text, font, kit::TextFlags::kSingleLine, 0).cx;
}

void UIEqualizerAxes::AddFrequencyLabels(std::vector<Label>& out, const kit::Rect& plot, int fmin,
                                         const std::function<float(float)>& x_of) const {
  using namespace kit::TextFlags;
  const kit::FontSpec font = LabelFont();
  const int row = std::max(1, font.size + Scale(4));
  // Centred on their vertical grid lines (where the chart puts them), kept
  // inside this control at the two ends.
  for (const AxisMark& mark : kFrequencyMarks) {
    if (mark.value < fmin) continue;
    const int x = static_cast<int>(x_of(static_cast<float>(mark.value)));
    const int half = (TextWidth(mark.text, font) + 1) / 2 + Scale(2);
    kit::Rect r{x - half, plot.bottom + Scale(2), x + half, plot.bottom + Scale(2) + row};
    if (r.left < pos_.left) r = {pos_.left, r.top, pos_.left + 2 * half, r.bottom};
    if (r.right > pos_.right) r = {pos_.right - 2 * half, r.top, pos_.right, r.bottom};
    out.push_back({mark.text, r, kCenter | kTop | kSingleLine | kNoPrefix | kNoClip, false});
  }
}

UIEqualizerAxes::Label UIEqualizerAxes::LevelLabel(std::string text, int y, const kit::Rect& plot,
                                                   bool zero) const {
  using namespace kit::TextFlags;
  const int row = std::max(1, LabelFont().size + Scale(4));
  kit::Rect r{pos_.left, y - row / 2, plot.left - Scale(4), y - row / 2 + row};
  // A line on the plot's edge keeps its label beside the plot, clear of the
  // frequency labels under it.
  if (r.top < plot.top) r = {r.left, plot.top, r.right, plot.top + row};
  if (r.bottom > plot.bottom) r = {r.left, plot.bottom - row, r.right, plot.bottom};
  return {std::move(text), r, kRight | kVCenter | kSingleLine | kNoPrefix | kNoClip, zero};
}

std::vector<UIEqualizerAxes::Label> UIEqualizerAxes::Labels() const {
  using namespace kit::TextFlags;
  std::vector<Label> out;
  if (const UIEqualizer* chart = Chart()) {
    if (!chart->IsLayoutValid()) return out;
    const EqChartScale scale = chart->ChartScale();
    const kit::Rect& plot = scale.chart;
    AddFrequencyLabels(out, plot, scale.fmin, [&](float f) { return scale.FrequencyToX(f); });
    // Gains: vertically centred on their lines (the chart truncates y).
    for (const AxisMark& mark : kGainMarks) {
      const int y = static_cast<int>(scale.GainToY(static_cast<float>(mark.value)));
      out.push_back(LevelLabel(mark.text, y, plot, mark.value == 0));
    }
    if (chart->show_phase_curve) {
      const int row = std::max(1, LabelFont().size + Scale(4));
      for (int degrees : kPhaseMarks) {
        const int y = static_cast<int>(scale.DegreesToY(static_cast<float>(degrees)));
        kit::Rect r{plot.right + Scale(4), y - row / 2, pos_.right, y - row / 2 + row};
        out.push_back(
            {SignedDegrees(degrees), r, kLeft | kVCenter | kSingleLine | kNoPrefix | kNoClip,
             false});
      }
    }
    return out;
  }
  const UIEqualizerAc* ac = ResponseChart();
  if (!ac || ac->GetPos().IsEmpty()) return out;
  const kit::Rect plot = ac->PlotRect();
  if (plot.Width() <= 0 || plot.Height() <= 0) return out;
  const int model_fmin = model::CurrentModel().mEQ_FREQ_MIN;
  AddFrequencyLabels(out, plot, model_fmin > 0 ? model_fmin : 20,
                     [&](float f) { return std::round(ac->XOf(f, plot)); });
  // Levels: on the chart's lines (it rounds x and y), highest first.
  const int top = static_cast<int>(std::floor(ac->GetMaximum() / kLevelStep)) * kLevelStep;
  for (int level = top; level >= ac->GetMinimum(); level -= kLevelStep) {
    const int y = static_cast<int>(std::lround(ac->YOf(level - ac->GetCentre(), plot)));
    out.push_back(LevelLabel(std::to_string(level), y, plot, false));
  }
  return out;
}

UIEqualizerAxes::LabelBasis UIEqualizerAxes::CurrentLabelBasis() const {
  LabelBasis basis;
  basis.pos = pos_;
  basis.font = LabelFont();
  basis.scale = Scale(100);
  if (const UIEqualizer* chart = Chart()) {
    if (!chart->IsLayoutValid()) return basis;
    const EqChartScale scale = chart->ChartScale();
    basis.chart_kind = 1;
    basis.plot = scale.chart;
    basis.fmin = scale.fmin;
    basis.mapping[0] = scale.y0;
    basis.phase = chart->show_phase_curve;
    return basis;
  }
  if (const UIEqualizerAc* ac = ResponseChart(); ac && !ac->GetPos().IsEmpty()) {
    basis.chart_kind = 2;
    basis.plot = ac->PlotRect();
    basis.fmin = model::CurrentModel().mEQ_FREQ_MIN;
    basis.mapping[0] = ac->XOf(20.0, basis.plot);
    basis.mapping[1] = ac->XOf(20000.0, basis.plot);
    basis.mapping[2] = ac->YOf(0.0, basis.plot);
    basis.mapping[3] = ac->YOf(kLevelStep, basis.plot);
    basis.range[0] = ac->GetMinimum();
    basis.range[1] = ac->GetMaximum();
    basis.range[2] = ac->GetCentre();
  }
  return basis;
}

void UIEqualizerAxes::SetPos(const kit::Rect& rc, bool needInvalidate) {
  laid_out_phase_ = ShowsPhase();
  inset_ = base_inset_;
  if (laid_out_phase_ && phase_inset_ >= 0) inset_.right = phase_inset_;
  CContainerUI::SetPos(rc, needInvalidate);
}

bool UIEqualizerAxes::DoPaint(kit::Canvas& canvas, const kit::Rect& paint) {
  if (paint.Intersect(pos_).IsEmpty()) return true;
  // The owner switches the phase curve on the chart itself: make room for
  // its scale (or give it back) before painting.
  if (ShowsPhase() != laid_out_phase_) {
    SetPos(pos_, false);
    Invalidate();
  }
  // The chart lays itself out while it paints: labels come after it.
  CContainerUI::DoPaint(canvas, paint);
  // A drag repaints the chart every frame; the labels stay as they were
  // measured and shaped until their basis changes.
  const LabelBasis basis = CurrentLabelBasis();
  if (basis != label_basis_) {
    labels_ = Labels();
    label_basis_ = basis;
    shaped_labels_.Clear();
  }
  canvas.PushClip(pos_.Intersect(paint));
  canvas.KeepTextLayouts(&shaped_labels_);
  for (const Label& label : labels_) {
    canvas.DrawText(label.rect, label.text, basis.font, label.zero ? zero_color_ : text_color_,
                    label.align);
  }
  canvas.KeepTextLayouts(nullptr);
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
  } else if (name == "inset") {
    base_inset_ = kit::ParseRect(value);
    SetInset(base_inset_);
    return;
  } else if (name == "phaseinset") {
    phase_inset_ = kit::ParseSkinInt(value);
    NeedUpdate();
    return;
  } else {
    CContainerUI::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

}  // namespace velmox::ui
