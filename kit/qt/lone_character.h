// Wrapped Chinese text that leaves no short last line.
#pragma once

#include <QString>

class QFont;
class QPaintDevice;

namespace velmox::kit::qt {

// The characters (punctuation aside) a wrapped Chinese paragraph's last line
// holds at least, when the line before has as many to spare.
inline constexpr int kFewestOnLastLine = 4;

// `text` as Qt's word wrap lays it out at `width` pixels in `font` (on
// `device`, or the screen's metrics when null), with a line break put in
// wherever that layout would leave a paragraph's last line holding fewer
// than kFewestOnLastLine Chinese characters ("丢失。", "吗？"): the line
// before hands it its last characters, so a reader never meets a word or
// two stranded under a full line (a short line before takes an even share).
// Texts that need no change, and texts in other scripts, come back as they
// were.
QString KeepNoLoneCharacter(const QString& text, const QFont& font, int width,
                            QPaintDevice* device = nullptr);

}  // namespace velmox::kit::qt
