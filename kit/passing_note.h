// A short note a window shows beside one of its controls for a moment, over
// its other controls, where the user is looking: an edit telling why it
// refused what was typed or pasted. One at a time: a new note takes the
// place of the one shown. It lies under the control, or above it when there
// is no room below, inside the window, and breaks into lines when it is
// wider than the window. Its look is the skin's: the body font in the text
// colour on a button's fill, framed in the caution colour.
#pragma once

#include <string>

#include "kit/canvas.h"
#include "kit/geometry.h"

namespace velmox::kit {

class CControlUI;
class CPaintManagerUI;

class PassingNote {
 public:
  // How long a note stays, in milliseconds.
  static constexpr unsigned kShownMs = 3000;

  // Shows `text` beside `control` of `manager`'s window. Returns the client
  // rectangle the note covers.
  Rect Show(CPaintManagerUI& manager, const CControlUI& control, std::string text);
  // Hides the note. Returns the rectangle it covered (empty when none).
  Rect Hide();
  bool IsShown() const { return beside_ != nullptr; }
  // The control the note is beside (null when none is shown).
  const CControlUI* beside() const { return beside_; }
  const std::string& text() const { return text_; }
  const Rect& bounds() const { return bounds_; }
  void Paint(Canvas& canvas, const CPaintManagerUI& manager) const;

 private:
  const CControlUI* beside_ = nullptr;
  std::string text_;
  Rect bounds_;
  FontSpec font_;
  unsigned text_flags_ = 0;
};

}  // namespace velmox::kit
