// The kit's small text markup, drawn by labels with "showhtml": "{b}" ...
// "{/b}" bold, "{c #RRGGBB}" (or #AARRGGBB) ... "{/c}" colour, "{n}" a line
// break. Tags may also be written with angle brackets ("<b>", "<c #FF0000>",
// "<n>"); an unknown tag is dropped and its text kept. Colour and bold nest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/canvas.h"

namespace velmox::kit {

// A piece of text drawn in one style.
struct HtmlRun {
  std::string text;
  ARGB color = 0;  // 0: the label's own colour
  bool bold = false;
  friend bool operator==(const HtmlRun&, const HtmlRun&) = default;
};

// The markup as lines of runs.
std::vector<std::vector<HtmlRun>> ParseHtmlText(std::string_view markup);

// Draws the markup in `rect`: each line left to right (centred or right
// aligned by `flags`), the lines from the top (centred or at the bottom by
// kVCenter or kBottom), clipped to `rect`.
void DrawHtmlText(Canvas& canvas, TextMeasurer& measurer, const Rect& rect, std::string_view markup,
                  const FontSpec& font, ARGB color, unsigned flags);

}  // namespace velmox::kit
