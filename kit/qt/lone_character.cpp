// Wrapped Chinese text without a line of one character.
#include "kit/qt/lone_character.h"

#include <QFont>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace velmox::kit::qt {
namespace {

bool IsHan(QChar c) {
  return c.script() == QChar::Script_Han;
}

// Punctuation and spaces do not count as the characters a reader meets.
bool CountsAsCharacter(QChar c) {
  return !c.isSpace() && !c.isPunct() && !c.isSymbol();
}

// Where to break `paragraph` so its last line does not hold one Chinese
// character alone; -1 when its layout needs no help.
qsizetype BreakBeforeLoneCharacter(const QString& paragraph, const QFont& font, int width,
                                   QPaintDevice* device) {
  QTextLayout layout(paragraph, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);  // as QPainter::drawText's Qt::TextWordWrap
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
  }
  layout.endLayout();
  if (layout.lineCount() < 2) return -1;
  const QTextLine last = layout.lineAt(layout.lineCount() - 1);
  const qsizetype start = last.textStart();
  int characters = 0;
  for (qsizetype i = start; i < start + last.textLength(); ++i) {
    if (CountsAsCharacter(paragraph[i])) ++characters;
  }
  // The character handed down is an ideograph, which may start a line, and
  // the line before may end where it then ends (not after an opening mark).
  if (characters != 1 || start < 2 || !IsHan(paragraph[start]) || !IsHan(paragraph[start - 1])) {
    return -1;
  }
  const QChar::Category before = paragraph[start - 2].category();
  if (before == QChar::Punctuation_Open || before == QChar::Punctuation_InitialQuote) return -1;
  return start - 1;
}

}  // namespace

QString KeepNoLoneCharacter(const QString& text, const QFont& font, int width,
                            QPaintDevice* device) {
  // Most texts hold no ideograph: they are not laid out a second time.
  if (width <= 0 || std::none_of(text.begin(), text.end(), IsHan)) return text;
  QStringList paragraphs = text.split(u'\n');
  bool changed = false;
  for (QString& paragraph : paragraphs) {
    const qsizetype at = BreakBeforeLoneCharacter(paragraph, font, width, device);
    if (at < 0) continue;
    paragraph.insert(at, u'\n');
    changed = true;
  }
  return changed ? paragraphs.join(u'\n') : text;
}

}  // namespace velmox::kit::qt
