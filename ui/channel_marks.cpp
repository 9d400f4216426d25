// State marks of the main page.
#include "ui/channel_marks.h"

#include "kit/button.h"
#include "kit/slider.h"
#include "platform/format.h"
#include "ui/controls/sbutton.h"

namespace velmox::ui {

// Marks muted channels and the selected equalizer band by recolouring their controls, and unmarks
// them by putting the skin's own look back. Saved records a control's look under its name the
// first time it is asked for and returns that same record from then on. The marking methods
// therefore call it before they change a colour; called later, it would store the mark as the
// normal look.
ChannelMarks::Look& ChannelMarks::Saved(const std::string& name, kit::CControlUI& control) {
  auto [it, added] = saved_.try_emplace(name);
  if (added) {
    Look& look = it->second;
    look.border = control.GetBorderColor();
    look.border_size = control.GetBorderSizeAt100();
    if (auto* bar = dynamic_cast<kit::CProgressUI*>(&control)) look.fore = bar->GetForeColor();
    if (auto* button = dynamic_cast<CSButtonUI*>(&control)) {
      look.text = button->GetTextColor();
      look.selected_text = button->GetSelectedTextColor();
      look.selected_hot_text = button->GetSelectedHotTextColor();
    }
  }
  return it->second;
}

// A missing bar is skipped. A warning of 0 means that no colour is known, and the bar then gets
// its saved colour even when muted.
void ChannelMarks::MarkLevelBar(kit::CPaintManagerUI& pm, const std::string& name, bool muted,
                                kit::ARGB warning) {
  auto* bar = dynamic_cast<kit::CProgressUI*>(pm.FindControl(name));
  if (!bar) return;
  const Look& look = Saved(name, *bar);
  bar->SetForeColor(muted && warning != 0 ? warning : look.fore);
}

void ChannelMarks::ShowMute(kit::CPaintManagerUI& pm, int channel, bool muted, bool current) {
  // The warning colour is the one the skin gives the channel's mute toggle.
  kit::ARGB warning = 0;
  // Without this toggle warning stays 0, so a muted channel is drawn unmarked. For channel 3 the
  // names are ch_mute_3, ch_enable_3 and slider_ch_volume_3.
  if (auto* toggle =
          dynamic_cast<kit::COptionUI*>(pm.FindControl(platform::Format("ch_mute_%d", channel))))
    warning = toggle->GetSelectedBkColor();
  const std::string selector = platform::Format("ch_enable_%d", channel);
  if (kit::CControlUI* button = pm.FindControl(selector)) {
    const Look& look = Saved(selector, *button);
    const bool mark = muted && warning != 0;
    button->SetBorderColor(mark ? warning : look.border);
    button->SetBorderSize(mark ? 2 : look.border_size);
    button->Invalidate();
  }
  MarkLevelBar(pm, platform::Format("slider_ch_volume_%d", channel), muted, warning);
  // The panel's slider is shared by all channels, so only the current channel may colour it.
  if (current) MarkLevelBar(pm, "slider_ch_volume", muted, warning);
}

void ChannelMarks::ShowSelectedBand(kit::CPaintManagerUI& pm, int band, int count) {
  // Goes through all the bands, not just the chosen one, so the band marked before gets its saved
  // colours back. A band outside 0 to count - 1 clears every mark.
  for (int b = 0; b < count; ++b) {
    const std::string name = platform::Format("pt_enable_%d", b);
    auto* button = dynamic_cast<CSButtonUI*>(pm.FindControl(name));
    if (!button) continue;
    const Look& look = Saved(name, *button);
    const kit::ARGB accent = button->GetFocusBorderColor();
    // An accent of 0 means that the skin gives none, and the saved colours are used.
    const bool mark = b == band && accent != 0;
    button->SetTextColor(mark ? accent : look.text);
    button->SetSelectedTextColor(mark ? accent : look.selected_text);
    button->SetSelectedHotTextColor(mark ? accent : look.selected_hot_text);
    button->Invalidate();
  }
}

}  // namespace velmox::ui
