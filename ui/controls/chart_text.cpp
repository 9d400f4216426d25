// Text-style attributes and colour lists of the charts.
#include "ui/controls/chart_text.h"

#include <cstdlib>
#include <string>

#include "kit/canvas.h"
#include "kit/control.h"
#include "kit/text_util.h"

namespace velmox::ui {

namespace {
// Parses the charts' text attributes and colour lists from skin strings. Chart attributes are
// tried as style flags first and as font, colours or padding second, and the returned kind tells
// the control whether to repaint.
bool Has(std::string_view value, std::string_view word) {
  return value.find(word) != std::string_view::npos;
}
}  // namespace

bool ApplyTextStyleAttribute(unsigned& style, std::string_view name, std::string_view value) {
  using namespace kit::TextFlags;
  if (name == "align") {
    // The three tests are not exclusive: with several words in the value the later test wins, so
    // "left right" ends right-aligned. A value with none of them leaves the style alone but still
    // counts as handled.
    if (Has(value, "left")) style &= ~(kCenter | kRight);
    if (Has(value, "center")) style = (style | kCenter) & ~kRight;
    if (Has(value, "right")) style = (style | kRight) & ~kCenter;
  } else if (name == "valign") {
    const unsigned clear = kVCenter | kBottom | kWordBreak;
    if (Has(value, "top")) style = (style & ~clear) | kTop | kSingleLine;
    if (Has(value, "vcenter")) style = (style & ~clear) | kVCenter | kSingleLine;
    if (Has(value, "bottom")) style = (style & ~clear) | kBottom | kSingleLine;
  } else if (name == "endellipsis") {
    style = kit::ParseBool(value) ? style | kEndEllipsis : style & ~kEndEllipsis;
  } else if (name == "wordbreak") {
    style = kit::ParseBool(value) ? (style | kWordBreak | kEditControl) & ~kSingleLine
                                  : (style & ~(kWordBreak | kEditControl)) | kSingleLine;
  } else if (name == "noprefix") {
    style = kit::ParseBool(value) ? style | kNoPrefix : style & ~kNoPrefix;
  } else {
    return false;
  }
  return true;
}

ChartTextAttribute ApplyChartTextAttribute(ChartTextLook& look, std::string_view name,
                                           std::string_view value) {
  if (ApplyTextStyleAttribute(look.style, name, value)) return ChartTextAttribute::kStyle;
  if (name == "font") {
    look.font = kit::ParseSkinInt(value);
  } else if (name == "textcolor") {
    look.color = kit::ParseColor(value);
  } else if (name == "disabledtextcolor") {
    look.disabled_color = kit::ParseColor(value);
  } else if (name == "textpadding") {
    look.padding = kit::ParseRect(value);
  } else {
    return ChartTextAttribute::kOther;
  }
  return ChartTextAttribute::kLook;
}

std::vector<kit::ARGB> ParseColorList(std::string_view text, std::size_t max_count) {
  std::vector<kit::ARGB> out;
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // An empty value or a lone "#" yields no colours, not one zero colour.
  if (text.empty()) return out;
  while (out.size() < max_count) {
    const auto cut = text.find(" #");
    const std::string piece(text.substr(0, cut));
    out.push_back(kit::ParseColor(piece));
    if (cut == std::string_view::npos) break;
    // Drops the piece and its two-character separator: in "FF112233 #FF445566" the cut is at 8, so
    // 10 characters go and "FF445566" remains. A separator at the very end leaves an empty piece,
    // which still adds an entry.
    text.remove_prefix(cut + 2);
  }
  return out;
}

}  // namespace velmox::ui
