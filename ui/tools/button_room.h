// The push buttons of a window whose words come near their edges, for the
// screenshot programs' checks: a button keeps at least half a line of its
// face between its words and either edge (the rule the file dialog's buttons
// keep too), measured with the window's own text measurer at its scale.
#pragma once

#include <string>
#include <vector>

#include "kit/button.h"
#include "kit/container.h"
#include "kit/paint_manager.h"

namespace velmox::ui::shots {

namespace detail {

inline void CollectCrampedButtons(kit::CPaintManagerUI& pm, kit::CControlUI& control,
                                  std::vector<std::string>& cramped) {
  if (!control.IsVisible() || control.GetPos().IsEmpty()) return;
  if (auto* container = dynamic_cast<kit::CContainerUI*>(&control)) {
    for (int i = 0; i < container->GetCount(); ++i) {
      CollectCrampedButtons(pm, *container->GetItemAt(i), cramped);
    }
    return;
  }
  // An option's words stand beside its box, not inside a button's edges.
  auto* button = dynamic_cast<kit::CButtonUI*>(&control);
  if (!button || dynamic_cast<kit::COptionUI*>(&control)) return;
  const std::string words = button->GetDisplayText();
  if (words.empty()) return;  // a picture alone (the close button)
  kit::TextMeasurer& measurer = pm.GetTextMeasurer();
  const kit::FontSpec face = pm.GetFont(button->GetFont());
  const unsigned single_line = kit::TextFlags::kSingleLine | kit::TextFlags::kCalcRect;
  const int width = measurer.MeasureText(words, face, single_line, 0).cx;
  // The face's own line, as the file dialog's rule reads it.
  const int line = measurer.MeasureText("Ag", face, single_line, 0).cy;
  const int room = (button->GetPos().Width() - width) / 2;
  if (room < line / 2) {
    cramped.push_back(button->GetName() + " \"" + words + "\" keeps " + std::to_string(room) +
                      " px either side of its words in " +
                      std::to_string(button->GetPos().Width()) + " px, needs " +
                      std::to_string(line / 2));
  }
}

}  // namespace detail

// The shown push buttons of the window `pm` lays out whose words keep less
// than half a line from either edge, each described; empty when all keep it.
inline std::vector<std::string> CrampedButtons(kit::CPaintManagerUI& pm) {
  std::vector<std::string> cramped;
  pm.UpdateLayout();
  if (kit::CControlUI* root = pm.GetRoot()) detail::CollectCrampedButtons(pm, *root, cramped);
  return cramped;
}

}  // namespace velmox::ui::shots
