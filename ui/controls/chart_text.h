// Text settings shared by the two charts: the DrawText style flags that the
// "align", "valign", "endellipsis", "wordbreak" and "noprefix" attributes
// change, the label look the skin sets, and "#AARRGGBB" colour lists.
#pragma once

#include <string_view>
#include <vector>

#include "kit/canvas.h"
#include "kit/geometry.h"

namespace velmox::ui {

// Applies one text-style attribute to `style`. Returns false (and leaves the
// style) when `name` is none of the five.
//   align: "left" clears centre and right, "center" sets centre and clears
//          right, "right" sets right and clears centre;
//   valign: "top", "vcenter" or "bottom" sets that one and single-line and
//          clears the other two and word break;
//   wordbreak "true": word break and edit-control breaking on, single-line
//          off (anything else: the reverse); endellipsis, noprefix: on/off.
bool ApplyTextStyleAttribute(unsigned& style, std::string_view name, std::string_view value);

// The labels of a chart as the skin sets them.
struct ChartTextLook {
  unsigned style = 0;  // kit::TextFlags
  int font = -1;       // index into the paint manager's fonts
  kit::ARGB color = 0;
  kit::ARGB disabled_color = 0;
  kit::Rect padding;
};

enum class ChartTextAttribute {
  kOther,  // not a text attribute: nothing changed
  kStyle,  // one of the style flags above
  kLook,   // font, colour or padding: the chart wants a repaint
};

// The style attributes above plus "font" (a skin integer), "textcolor",
// "disabledtextcolor" and "textpadding" (four skin integers).
ChartTextAttribute ApplyChartTextAttribute(ChartTextLook& look, std::string_view name,
                                           std::string_view value);

// "#FF112233 #FF445566": a leading "#" is skipped and the rest split at every
// " #"; each piece is read as hexadecimal ARGB. At most `max_count` colours
// are kept (the rest are dropped).
std::vector<kit::ARGB> ParseColorList(std::string_view text, std::size_t max_count);

}  // namespace velmox::ui
