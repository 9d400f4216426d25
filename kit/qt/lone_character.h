// Wrapped Chinese text that leaves no character alone on a line.
#pragma once

#include <QString>

class QFont;
class QPaintDevice;

namespace velmox::kit::qt {

// `text` as Qt's word wrap lays it out at `width` pixels in `font` (on
// `device`, or the screen's metrics when null), with a line break put in
// wherever that layout would leave a paragraph's last line holding a single
// Chinese character (with only punctuation beside it, "吗？"): the line
// before hands it its last character, so a reader never meets a line of
// one. Texts that need no change, and texts in other scripts, come back as
// they were.
QString KeepNoLoneCharacter(const QString& text, const QFont& font, int width,
                            QPaintDevice* device = nullptr);

}  // namespace velmox::kit::qt
