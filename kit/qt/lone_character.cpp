// Wrapped Chinese text without a short last line.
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

// The characters a reader meets in `paragraph` from `from` up to `to`.
int CharactersBetween(const QString& paragraph, qsizetype from, qsizetype to) {
  int characters = 0;
  for (qsizetype i = from; i < to; ++i) {
    if (CountsAsCharacter(paragraph[i])) ++characters;
  }
  return characters;
}

// Where to break `paragraph` so its last line holds no fewer than
// kFewestOnLastLine characters (or, when the line before is short itself,
// as many as the two lines share evenly); -1 when its layout needs no help.
qsizetype BreakBeforeShortLastLine(const QString& paragraph, const QFont& font, int width,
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
  const QTextLine before = layout.lineAt(layout.lineCount() - 2);
  const qsizetype start = last.textStart();
  const int characters = CharactersBetween(paragraph, start, start + last.textLength());
  const int shared = characters + CharactersBetween(paragraph, before.textStart(), start);
  const int wanted = std::min(kFewestOnLastLine, shared / 2) - characters;
  if (characters == 0 || wanted <= 0 || !IsHan(paragraph[start])) return -1;
  // The characters handed down are ideographs, which may start a line, and
  // the line before may end where it then ends (not after an opening mark).
  const qsizetype at = start - wanted;
  if (at < 1) return -1;
  for (qsizetype i = at; i < start; ++i) {
    if (!IsHan(paragraph[i])) return -1;
  }
  const QChar::Category previous = paragraph[at - 1].category();
  if (previous == QChar::Punctuation_Open || previous == QChar::Punctuation_InitialQuote) return -1;
  return at;
}

}  // namespace

QString KeepNoLoneCharacter(const QString& text, const QFont& font, int width,
                            QPaintDevice* device) {
  // Most texts hold no ideograph: they are not laid out a second time.
  if (width <= 0 || std::none_of(text.begin(), text.end(), IsHan)) return text;
  QStringList paragraphs = text.split(u'\n');
  bool changed = false;
  for (QString& paragraph : paragraphs) {
    const qsizetype at = BreakBeforeShortLastLine(paragraph, font, width, device);
    if (at < 0) continue;
    paragraph.insert(at, u'\n');
    changed = true;
  }
  return changed ? paragraphs.join(u'\n') : text;
}

}  // namespace velmox::kit::qt
