// The texts a window cuts short: every shown label, button and option whose
// text, in the current language and at the window's scale, needs more than
// the room its control leaves it within what its containers show (each
// container clips what it draws to its own area), measured with the window's
// own text measurer (the real faces on the Qt backend).
#pragma once

#include <string>
#include <vector>

#include "kit/container.h"
#include "kit/edit.h"
#include "kit/label.h"
#include "kit/paint_manager.h"
#include "kit/slider.h"

namespace velmox::testing {

inline void CollectClippedTexts(kit::CPaintManagerUI& pm, kit::CControlUI& control,
                                const kit::Rect& shown, std::vector<std::string>& clipped) {
  if (!control.IsVisible() || control.GetPos().IsEmpty()) return;
  if (auto* container = dynamic_cast<kit::CContainerUI*>(&control)) {
    const kit::Rect inside = shown.Intersect(control.GetPos());
    for (int i = 0; i < container->GetCount(); ++i) {
      CollectClippedTexts(pm, *container->GetItemAt(i), inside, clipped);
    }
    return;
  }
  // An edit's text is the user's, a progress bar's text is drawn over it.
  auto* label = dynamic_cast<kit::CLabelUI*>(&control);
  if (!label || dynamic_cast<kit::CEditUI*>(&control) || dynamic_cast<kit::CProgressUI*>(&control))
    return;
  const std::string text = label->GetDisplayText();
  if (text.empty()) return;
  const kit::Rect room = label->GetPos().Deflate(label->GetTextPadding()).Intersect(shown);
  const unsigned style = label->GetTextStyle();
  const bool wraps = (style & kit::TextFlags::kWordBreak) != 0;
  const kit::Size needed =
      pm.GetTextMeasurer().MeasureText(text, pm.GetFont(label->GetFont()),
                                       style | kit::TextFlags::kCalcRect, wraps ? room.Width() : 0);
  if (needed.cx > room.Width() || needed.cy > room.Height()) {
    clipped.push_back(label->GetName() + " \"" + text + "\" needs " + std::to_string(needed.cx) +
                      "x" + std::to_string(needed.cy) + ", has " + std::to_string(room.Width()) +
                      "x" + std::to_string(room.Height()));
  }
}

inline std::vector<std::string> ClippedTexts(kit::CPaintManagerUI& pm) {
  std::vector<std::string> clipped;
  pm.UpdateLayout();
  if (kit::CControlUI* root = pm.GetRoot()) {
    CollectClippedTexts(pm, *root, root->GetPos(), clipped);
  }
  return clipped;
}

}  // namespace velmox::testing
