/*
 * Checks how command-line arguments and environment values become the program's options, and when
 * a start counts as having no display. Both are tested with tables whose rows hold the inputs
 * beside the expected result. The values are passed to the functions as plain arguments, so no
 * test has to change the real environment. The last test looks at the wording of the error, usage
 * and help texts.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmox::app {
namespace {

using Action = Options::Action;

// One row of inputs and the options expected from them. For device and no_restart a null pointer
// means the variable is unset, which is kept apart from an empty string. install_font has a
// default, so rows that do not concern it leave it out.
struct Case {
  std::vector<const char*> args;
  const char* device;
  const char* no_restart;
  Action action;
  bool emulated;
  bool restart;
  bool install_font = false;
};

TEST(CommandLine, ArgumentsAndEnvironmentTable) {
  const Case cases[] = {
      {{}, nullptr, nullptr, Action::kRun, false, true},
      {{}, "", nullptr, Action::kRun, false, true},
      {{}, "usb", nullptr, Action::kRun, false, true},
      {{}, "emulator", nullptr, Action::kRun, true, true},
      {{"--emulated-device"}, nullptr, nullptr, Action::kRun, true, true},
      {{"--no-display-restart"}, nullptr, nullptr, Action::kRun, false, false},
      {{}, nullptr, "1", Action::kRun, false, false},
      {{}, nullptr, "0", Action::kRun, false, true},
      {{"--help"}, nullptr, nullptr, Action::kHelp, false, true},
      {{"-h"}, nullptr, nullptr, Action::kHelp, false, true},
      {{"--emulated-device", "--version"}, nullptr, nullptr, Action::kVersion, true, true},
      // The elevated font installer: the switch and the folder after it.
      {{"/install_font", "/home/u/.local/share/fonts"},
       nullptr,
       nullptr,
       Action::kRun,
       false,
       true,
       true},
      {{"--emulated-device", "/install_font"}, nullptr, nullptr, Action::kRun, true, true, true},
      {{"/install_font", "/f", "extra"}, nullptr, nullptr, Action::kError, false, true},
      // An unknown option or device value is an error, never a fall-back to USB.
      {{"--emulated"}, nullptr, nullptr, Action::kError, false, true},
      {{"extra"}, nullptr, nullptr, Action::kError, false, true},
      {{}, "Emulator", nullptr, Action::kError, false, true},
      {{"--help"}, "bogus", nullptr, Action::kError, false, true},
  };
  for (const Case& c : cases) {
    const Options o = ParseOptions(c.args, c.device, c.no_restart);
    // Names the row in a failure message by its first argument and device value, as all rows share
    // the same checks.
    SCOPED_TRACE(::testing::Message() << (c.args.empty() ? "(none)" : c.args.front()) << " / "
                                      << (c.device ? c.device : "(unset)"));
    EXPECT_EQ(o.action, c.action);
    // For an error only the action and a non-empty message count, so the remaining values in those
    // rows are not compared.
    if (c.action == Action::kError) {
      EXPECT_FALSE(o.error.empty());
      continue;
    }
    EXPECT_EQ(o.emulated, c.emulated);
    EXPECT_EQ(o.restart_on_display_change, c.restart);
    EXPECT_EQ(o.install_font, c.install_font);
  }
}

// Without any display the program must say so and end, never run unseen.
TEST(CommandLine, NoDisplayIsFoundOnlyWhenNothingNamesOne) {
  struct DisplayCase {
    const char* display;
    const char* wayland;
    const char* qt_platform;
    bool install_font;
    // The expected answer: true when no display is found.
    bool none;
  };
  const DisplayCase cases[] = {
      {nullptr, nullptr, nullptr, false, true},
      {"", "", "", false, true},  // set but empty names nothing
      {":0", nullptr, nullptr, false, false},
      {nullptr, "wayland-0", nullptr, false, false},
      {nullptr, nullptr, "offscreen", false, false},
      {nullptr, nullptr, "xcb", false, false},
      // The elevated font installer shows no window (pkexec drops DISPLAY).
      {nullptr, nullptr, nullptr, true, false},
  };
  // One named display of the three is enough, and the font installer needs none.
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.display ? c.display : "-") << " / " << (c.wayland ? c.wayland : "-") << " / "
                 << (c.qt_platform ? c.qt_platform : "-") << " / " << c.install_font);
    Options options;
    options.install_font = c.install_font;
    EXPECT_EQ(NoDisplayFound(options, c.display, c.wayland, c.qt_platform), c.none);
  }
  EXPECT_NE(NoDisplayText().find("no display found"), std::string::npos);
}

TEST(CommandLine, ErrorsNameTheCulprit) {
  std::vector<const char*> args{"--frobnicate"};
  EXPECT_NE(ParseOptions(args, nullptr, nullptr).error.find("--frobnicate"), std::string::npos);
  // With no arguments given, the bad word can only come from the device value.
  EXPECT_NE(ParseOptions({}, "serial", nullptr).error.find("serial"), std::string::npos);
  // A search backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(UsageLine().rfind("usage: velmoxtune", 0), 0u);
  EXPECT_EQ(HelpText().rfind(UsageLine(), 0), 0u);
}

}  // namespace
}  // namespace velmox::app
