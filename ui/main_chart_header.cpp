// The EQ chart's header and the chart's view of the other channels.
#include "ui/main_chart_header.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "kit/edit.h"
#include "kit/label.h"
#include "model/output_types.h"
#include "platform/format.h"
#include "ui/controls/equalizer.h"

namespace velmox::ui {

// Brings the chart's header and curves in line with the profile: channel name and colour, bypass
// tag, greyed band values and faint curves for muted channels. Show can be called again after any
// change, as it reads everything anew from the profile. Only normal_colors_ carries over between
// calls, holding the text colours GreyBandValues must give back.
void ChartHeader::Show(const model::Profile& profile) {
  const int count = std::clamp(profile.outChannelCount, 0, model::kMaxOutChannels);
  // Without channels the header keeps what it last showed.
  if (count == 0) return;
  const int current = std::clamp(profile.currOutChannel, 0, count - 1);
  auto* chart = pm_.FindControlAs<UIEqualizer>("equalizer");

  if (auto* name = pm_.FindControlAs<kit::CLabelUI>("label_channel_name")) {
    const int type = profile.outputs[current];
    const char* label = type != 0 ? model::GetOutputTypeLabel(type) : nullptr;
    // Channels count from 0 in the profile and from 1 on screen: index 2 reads "CH3". Type 0 gets
    // no label after the number.
    std::string text = platform::Format("CH%d", current + 1);
    if (label && *label) text += std::string(" \u00b7 ") + label;
    if (name->GetText() != text) name->SetText(text);
    // The channel's own colour: the one its curve and its selector wear.
    if (chart && static_cast<std::size_t>(current) < chart->GetCurveColors().size()) {
      const kit::ARGB colour = chart->GetCurveColors()[static_cast<std::size_t>(current)];
      if (name->GetTextColor() != colour) name->SetTextColor(colour);
    }
  }

  const bool bypassed = profile.outChannels[current].bypass == 1;
  if (kit::CControlUI* tag = pm_.FindControl("eq_bypass_tag");
      tag && tag->IsVisible() != bypassed) {
    tag->SetVisible(bypassed);
  }
  GreyBandValues(bypassed);

  if (chart) {
    // Slots beyond the channel count stay 0, so their curves are not faint.
    std::array<std::uint8_t, UIEqualizer::kCurveSlots> faint{};
    for (int ch = 0; ch < std::min(count, UIEqualizer::kCurveSlots); ++ch) {
      faint[static_cast<std::size_t>(ch)] = profile.outChannels[ch].mute != 0;
    }
    chart->SetFaintChannels(faint);
  }
}

void ChartHeader::GreyBandValues(bool grey) {
  for (int band = 0; band < model::kMaxEqBands; ++band) {
    for (const char* prefix : {"eq_gain_", "eq_freq_", "eq_q_"}) {
      const std::string name = prefix + std::to_string(band);
      auto* edit = pm_.FindControlAs<kit::CLabelUI>(name);
      if (!edit) continue;
      auto kept = normal_colors_.find(name);
      if (grey) {
        // Saved only on the first grey call; a repeated one would otherwise store the disabled
        // colour as the normal one.
        if (kept == normal_colors_.end()) normal_colors_.emplace(name, edit->GetTextColor());
        if (edit->GetTextColor() != edit->GetDisabledTextColor()) {
          edit->SetTextColor(edit->GetDisabledTextColor());
        }
      } else if (kept != normal_colors_.end()) {
        edit->SetTextColor(kept->second);
        // Forgetting the colour lets the next bypass save whatever colour the field has by then.
        normal_colors_.erase(kept);
      }
    }
  }
}

}  // namespace velmox::ui
