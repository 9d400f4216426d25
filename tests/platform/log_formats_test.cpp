// Every line the program writes into the diagnostic log ends its line: the
// log keeps a line open until its "\n", so a format without one runs the
// next entry on into it ("save.log" then shows two entries as one). The
// program's sources are read and the format of every log call is checked;
// the few that deliberately open a line that continuation calls close are
// named below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;

// The text with comments blanked out (line breaks kept, so positions still
// give line numbers); string, character and raw string literals stay whole.
std::string WithoutComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "R\"") == 0 &&
        (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      const std::size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
      out += text.substr(i, stop - i);
      i = stop;
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
      out += text.substr(i, j + 1 - i);
      i = j + 1;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') {
        out += ' ';
        ++i;
      }
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
      for (; i < stop; ++i) out += text[i] == '\n' ? '\n' : ' ';
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The first argument of the call whose argument list starts at `at`.
std::string FirstArgument(const std::string& code, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      for (++i; i < code.size() && code[i] != '"';) i += code[i] == '\\' ? 2 : 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return code.substr(at, i - at);
      --depth;
    } else if (c == ',' && depth == 0) {
      return code.substr(at, i - at);
    }
  }
  return code.substr(at);
}

// The formats an argument holds: each run of adjacent string literals,
// joined, as written in the source (escapes not decoded). A format handed
// through FormatLine() or Format() is looked for inside it; a ternary gives
// each of its literals.
std::vector<std::string> FormatsOf(std::string argument) {
  static const std::regex wrapped(R"(^\s*(?:[A-Za-z_]+::)*(?:FormatLine|Format)\s*\()");
  std::smatch call;
  if (std::regex_search(argument, call, wrapped))
    argument = FirstArgument(argument, static_cast<std::size_t>(call.length(0)));
  static const std::regex run(R"re(("(?:[^"\\]|\\.)*"\s*)+)re");
  static const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> formats;
  for (std::sregex_iterator it(argument.begin(), argument.end(), run), end; it != end; ++it) {
    const std::string group = it->str();
    std::string joined;
    for (std::sregex_iterator p(group.begin(), group.end(), piece); p != end; ++p)
      joined += (*p)[1].str();
    formats.push_back(joined);
  }
  return formats;
}

TEST(LogFormats, EveryLineTheProgramLogsEndsItsLine) {
  // Formats that open a line on purpose, and where the calls that close it
  // are.
  const std::set<std::pair<std::string, std::string>> line_openers = {
      // The command's bytes follow, then a bare line break.
      {"get mcmd 0x%02x subcmd 0x%02x optype 0x%02x len 0x%02x cmd_data:",
       "device/device_queue.cpp"},
      // The new routing mask follows on the same line.
      {"out %d inputs = 0x%02x =>", "dialogs/mixer_model.cpp"},
  };
  const std::regex log_call(
      R"((?:^|[^A-Za-z0-9_])(?:LogPrintA|LogPrint|DeviceLog|ModelLog|CommandLog|Log)\s*\()");
  std::set<std::pair<std::string, std::string>> openers_seen;
  std::vector<std::string> unended;
  std::size_t checked = 0;
  for (const char* layer : {"app", "control", "device", "dialogs", "hid", "kit", "measurement",
                            "model", "platform", "service", "ui"}) {
    const fs::path folder = fs::path(VELMOX_SOURCE_DIR) / layer;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      const std::string code = WithoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
      const std::string file = fs::relative(entry.path(), VELMOX_SOURCE_DIR).generic_string();
      for (std::sregex_iterator it(code.begin(), code.end(), log_call), end; it != end; ++it) {
        const auto at = static_cast<std::size_t>(it->position(0) + it->length(0));
        for (const std::string& format : FormatsOf(FirstArgument(code, at))) {
          // A line formatted elsewhere (its own format is checked there).
          if (format == "%s") continue;
          ++checked;
          if (format.ends_with("\\n")) continue;
          if (line_openers.contains({format, file})) {
            openers_seen.insert({format, file});
            continue;
          }
          const auto line = std::count(code.begin(), code.begin() + it->position(0), '\n') + 1;
          unended.push_back(file + ":" + std::to_string(line) + ": \"" + format + "\"");
        }
      }
    }
  }
  EXPECT_GT(checked, 500u) << "the log calls were found";
  EXPECT_EQ(unended, std::vector<std::string>{}) << "formats without a line end";
  EXPECT_EQ(openers_seen, line_openers) << "every listed line opener is still in its file";
}

}  // namespace
}  // namespace velmox::platform
