// Where wrapped text may break, beyond what Qt's word wrap decides: one rule
// for every wrapped text the canvas measures and draws, in either language.
#pragma once

#include <QString>

class QFont;
class QPaintDevice;

namespace velmox::kit::qt {

// The characters (punctuation aside) a wrapped Chinese paragraph's last line
// holds at least, when the line before has as many to spare.
inline constexpr int kFewestOnLastLine = 4;
// The words a wrapped paragraph in a spaced script (English) ends on at
// least, when the line before has one to spare.
inline constexpr int kFewestWordsOnLastLine = 2;

// `text` as Qt's word wrap lays it out at `width` pixels in `font` (on
// `device`, or the screen's metrics when null), with two changes:
// - a number stays with what names it: no break between a label's colon and
//   its number ("model: 183", "型号：183"), between a word and the number
//   after it ("Scene 3"), or between a number and its unit ("12 MiB",
//   "120 ms"): those spaces become no-break spaces of the same kind;
// - no paragraph ends on a short last line: where Qt's layout would leave
//   fewer than kFewestOnLastLine Chinese characters ("丢失。", "吗？") or a
//   single word ("fixed.", "again.") alone under the line before, that line
//   hands down its last characters or its last word (a short line before
//   takes an even share of characters; a line of one word keeps it).
// Texts that need no change come back as they were.
QString WithLineBreakRules(const QString& text, const QFont& font, int width,
                           QPaintDevice* device = nullptr);

}  // namespace velmox::kit::qt
