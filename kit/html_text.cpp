// The kit's text markup.
#include "kit/html_text.h"

#include <algorithm>
#include <cstdlib>

#include "kit/control.h"
#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// Turns markup into lines of styled runs and draws them in two passes. The parser keeps a stack of
// styles: an opening tag pushes a changed copy of the top one, a closing tag pops it, and the text
// gathered between tags becomes a run in the style on top. Drawing parses anew on each call,
// measures all lines first because vertical placement needs their total height, then draws run by
// run.
struct Style {
  ARGB color = 0;
  bool bold = false;
};

// Parses "c #RRGGBB" (or "c #AARRGGBB"): the colour, or 0 when there is none.
ARGB TagColor(std::string_view argument) {
  const auto hash = argument.find('#');
  if (hash == std::string_view::npos) return 0;
  return ParseColor(argument.substr(hash));
}

}  // namespace

std::vector<std::vector<HtmlRun>> ParseHtmlText(std::string_view markup) {
  std::vector<std::vector<HtmlRun>> lines(1);
  // The bottom entry is the label's plain style and is never popped, so back() is valid even after
  // surplus closing tags.
  std::vector<Style> styles{Style{}};
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    lines.back().push_back(HtmlRun{text, styles.back().color, styles.back().bold});
    text.clear();
  };
  std::size_t i = 0;
  while (i < markup.size()) {
    const char open = markup[i];
    const char close = open == '{' ? '}' : open == '<' ? '>' : '\0';
    const std::size_t end = close ? markup.find(close, i + 1) : std::string_view::npos;
    // An opening bracket without its partner further on is ordinary text: "a < b" stays as
    // written.
    if (end == std::string_view::npos) {
      text += open;
      ++i;
      continue;
    }
    const std::string tag = ToLowerAscii(markup.substr(i + 1, end - i - 1));
    i = end + 1;
    // Must come before the tag takes effect, since the text gathered so far belongs to the old
    // style and line.
    flush();
    if (tag == "n") {
      // The style stack is left alone, so "{b}x{n}y{/b}" gives two lines, both bold.
      lines.emplace_back();
    } else if (tag == "b") {
      styles.push_back({styles.back().color, true});
    } else if (tag.starts_with("c")) {
      const ARGB color = TagColor(tag);
      // Pushes even when no colour was found, so that the matching "{/c}" has its own entry to
      // pop.
      styles.push_back({color != 0 ? color : styles.back().color, styles.back().bold});
    } else if ((tag == "/b" || tag == "/c") && styles.size() > 1) {
      styles.pop_back();
    }
  }
  flush();
  return lines;
}

void DrawHtmlText(Canvas& canvas, TextMeasurer& measurer, const Rect& rect, std::string_view markup,
                  const FontSpec& font, ARGB color, unsigned flags) {
  const auto lines = ParseHtmlText(markup);
  const unsigned one_line = TextFlags::kSingleLine | TextFlags::kNoPrefix;
  auto font_of = [&](const HtmlRun& run) {
    FontSpec f = font;
    f.bold = f.bold || run.bold;
    return f;
  };
  struct Measured {
    int width = 0;
    int height = 0;
  };
  std::vector<Measured> sizes;
  int total_height = 0;
  for (const auto& line : lines) {
    // Starting from the height of "X" gives a line without runs, as between two "{n}" tags, the
    // height of a normal one.
    Measured m{0, measurer.MeasureText("X", font, one_line, 0).cy};
    for (const HtmlRun& run : line) {
      const Size s = measurer.MeasureText(run.text, font_of(run), one_line, 0);
      m.width += s.cx;
      m.height = std::max(m.height, s.cy);
    }
    sizes.push_back(m);
    total_height += m.height;
  }
  int y = rect.top;
  // Text taller than the rectangle starts above it: 50 in a height of 20 begins 15 higher, and the
  // clip cuts both ends. With both flags set, kBottom wins.
  if (flags & TextFlags::kVCenter) y = rect.top + (rect.Height() - total_height) / 2;
  if (flags & TextFlags::kBottom) y = rect.bottom - total_height;
  canvas.PushClip(rect);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    int x = rect.left;
    if (flags & TextFlags::kCenter) x = rect.left + (rect.Width() - sizes[l].width) / 2;
    if (flags & TextFlags::kRight) x = rect.right - sizes[l].width;
    for (const HtmlRun& run : lines[l]) {
      const FontSpec f = font_of(run);
      // Measured with the same font and flags as in the first pass, so the runs add up to the
      // width used for alignment.
      const int w = measurer.MeasureText(run.text, f, one_line, 0).cx;
      canvas.DrawText({x, y, x + w, y + sizes[l].height}, run.text, f,
                      run.color != 0 ? run.color : color,
                      one_line | TextFlags::kVCenter | TextFlags::kNoClip);
      x += w;
    }
    y += sizes[l].height;
  }
  canvas.PopClip();
}

}  // namespace velmox::kit
