// Wrapped text that keeps numbers with their names and leaves no short last
// line.
#include "kit/qt/line_breaks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>

namespace velmox::kit::qt {
namespace {

constexpr QChar kSpace = u' ';
constexpr QChar kThinSpace = u'\u2009';
constexpr QChar kNoBreakSpace = u'\u00A0';
constexpr QChar kNarrowNoBreakSpace = u'\u202F';
constexpr QChar kWordJoiner = u'\u2060';
constexpr QChar kFullWidthColon = u'\uFF1A';

// The units a number is written with in the program's texts.
constexpr std::array<const char16_t*, 18> kUnits = {
    u"Hz",  u"kHz", u"dB", u"dBu", u"ms", u"s",  u"m",  u"cm", u"in",
    u"inch", u"MiB", u"KiB", u"GiB", u"MB", u"KB", u"GB", u"V",  u"px"};

bool IsHan(QChar c) {
  return c.script() == QChar::Script_Han;
}

// Punctuation and spaces do not count as the characters a reader meets.
bool CountsAsCharacter(QChar c) {
  return !c.isSpace() && !c.isPunct() && !c.isSymbol();
}

// Whether a number starts at `i`: a digit, or a sign before one.
bool NumberStarts(const QString& s, qsizetype i) {
  if (i >= s.size()) return false;
  if (s[i].isDigit()) return true;
  const bool sign = s[i] == u'+' || s[i] == u'-' || s[i] == u'\u2212';
  return sign && i + 1 < s.size() && s[i + 1].isDigit();
}

// Whether the word at `i` is a unit: one of kUnits, ended by the text's end,
// a space or a mark.
bool UnitStarts(const QString& s, qsizetype i) {
  qsizetype end = i;
  while (end < s.size() && s[end].isLetter()) ++end;
  if (end == i) return false;
  const QStringView word = QStringView(s).sliced(i, end - i);
  return std::any_of(kUnits.begin(), kUnits.end(),
                     [&](const char16_t* unit) { return word == QStringView(unit); });
}

// `paragraph` with no break left between a number and what names it: the
// space after a word or a label's colon before a number, and the space
// after a number before its unit, become no-break spaces (a thin space a
// narrow one); a full-width colon before a number is joined to it.
QString KeepNumbersWithTheirNames(const QString& paragraph) {
  QString out;
  out.reserve(paragraph.size() + 1);
  for (qsizetype i = 0; i < paragraph.size(); ++i) {
    const QChar c = paragraph[i];
    const bool after_word = i > 0 && !paragraph[i - 1].isSpace();
    const bool after_number = i > 0 && paragraph[i - 1].isDigit();
    if (c == kSpace && after_word &&
        (NumberStarts(paragraph, i + 1) || (after_number && UnitStarts(paragraph, i + 1)))) {
      out += kNoBreakSpace;
    } else if (c == kThinSpace && after_number && UnitStarts(paragraph, i + 1)) {
      out += kNarrowNoBreakSpace;
    } else {
      out += c;
      if (c == kFullWidthColon && NumberStarts(paragraph, i + 1)) out += kWordJoiner;
    }
  }
  return out;
}

// The characters a reader meets in `paragraph` from `from` up to `to`.
int CharactersBetween(const QString& paragraph, qsizetype from, qsizetype to) {
  int characters = 0;
  for (qsizetype i = from; i < to; ++i) {
    if (CountsAsCharacter(paragraph[i])) ++characters;
  }
  return characters;
}

// Where the line before a Chinese last line of `characters` hands its last
// ideographs down so the last line holds no fewer than kFewestOnLastLine
// (or, when the line before is short itself, as many as the two lines
// share evenly); -1 when the layout needs no help.
qsizetype BreakBeforeShortChineseLine(const QString& paragraph, const QTextLine& before,
                                      const QTextLine& last) {
  const qsizetype start = last.textStart();
  const int characters = CharactersBetween(paragraph, start, start + last.textLength());
  const int shared = characters + CharactersBetween(paragraph, before.textStart(), start);
  const int wanted = std::min(kFewestOnLastLine, shared / 2) - characters;
  if (characters == 0 || wanted <= 0) return -1;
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

// Where the line before a last line of one word hands its last word down
// (the start of that word); -1 when the last line holds words enough, when
// the line before is a single word, or when the two words would not fit
// one line.
qsizetype BreakBeforeLoneWord(const QString& paragraph, const QTextLine& before,
                              const QTextLine& last, const QFontMetricsF& metrics, int width) {
  const QString last_text = paragraph.sliced(last.textStart(), last.textLength()).trimmed();
  int words = last_text.isEmpty() ? 0 : 1;
  for (QChar c : last_text) {
    if (c.isSpace()) ++words;
  }
  if (words == 0 || words >= kFewestWordsOnLastLine) return -1;
  // The line's trailing spaces, then its last word back to a space Qt may
  // break at.
  qsizetype end = last.textStart();
  while (end > before.textStart() && paragraph[end - 1].isSpace()) --end;
  qsizetype at = end;
  while (at > before.textStart() && paragraph[at - 1] != kSpace) --at;
  if (at <= before.textStart()) return -1;
  const QString handed_down = paragraph.sliced(at).trimmed();
  if (metrics.horizontalAdvance(handed_down) > width) return -1;
  return at;
}

// `paragraph` with a line break put where its layout at `width` would end
// on a short last line; as it was when its layout needs no help.
QString WithoutShortLastLine(const QString& paragraph, const QFont& font, int width,
                             QPaintDevice* device) {
  const QFontMetricsF metrics(font, device);
  // One line needs no help, and most texts are one line.
  if (metrics.horizontalAdvance(paragraph) <= width) return paragraph;
  QTextLayout layout(paragraph, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);  // as QPainter::drawText's Qt::TextWordWrap
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
  }
  layout.endLayout();
  if (layout.lineCount() < 2) return paragraph;
  const QTextLine last = layout.lineAt(layout.lineCount() - 1);
  const QTextLine before = layout.lineAt(layout.lineCount() - 2);
  if (last.textStart() >= paragraph.size()) return paragraph;
  if (IsHan(paragraph[last.textStart()])) {
    const qsizetype at = BreakBeforeShortChineseLine(paragraph, before, last);
    if (at < 0) return paragraph;
    QString out = paragraph;
    out.insert(at, u'\n');
    return out;
  }
  const qsizetype at = BreakBeforeLoneWord(paragraph, before, last, metrics, width);
  if (at < 0) return paragraph;
  // The space Qt would have broken at becomes the break.
  QString out = paragraph;
  out[at - 1] = u'\n';
  return out;
}

}  // namespace

QString WithLineBreakRules(const QString& text, const QFont& font, int width,
                           QPaintDevice* device) {
  if (width <= 0) return text;
  QStringList paragraphs = text.split(u'\n');
  bool changed = false;
  for (QString& paragraph : paragraphs) {
    QString kept = WithoutShortLastLine(KeepNumbersWithTheirNames(paragraph), font, width, device);
    if (kept == paragraph) continue;
    paragraph = std::move(kept);
    changed = true;
  }
  return changed ? paragraphs.join(u'\n') : text;
}

}  // namespace velmox::kit::qt
