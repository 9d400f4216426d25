// The program's command line and environment.
//
//   velmoxtune [--emulated-device] [--no-display-restart]
//   velmoxtune --help | --version
//   velmoxtune /install_font [folder]   (the elevated copy the font check starts)
//
// VELMOXTUNE_DEVICE chooses the units: unset or empty, "usb": USB units;
// "emulator": the emulated amplifier. VELMOXTUNE_NO_DISPLAY_RESTART=1 keeps
// the program running when the display changes (tests and CI).
#pragma once

#include <span>
#include <string>

namespace velmox::app {

struct Options {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  bool emulated = false;
  bool restart_on_display_change = true;
  // Started as the elevated font installer ("/install_font <font folder>",
  // the folder optional); the font code reads the folder itself.
  bool install_font = false;
  std::string error;  // kError: what was wrong
};

inline constexpr const char* kProgramVersion = "v6.8.16";
inline constexpr int kUsageExitCode = 2;
// The program was started where no window can be shown.
inline constexpr int kNoDisplayExitCode = 3;

// `arguments` without argv[0]; the two environment values may be null.
Options ParseOptions(std::span<const char* const> arguments, const char* device_environment,
                     const char* no_restart_environment);

// True when the run needs a window and the environment names no display:
// neither $DISPLAY nor $WAYLAND_DISPLAY is set and no Qt platform was chosen
// in $QT_QPA_PLATFORM (an empty value counts as unset). The elevated font
// installer shows no window and never needs one. The three values may be null.
bool NoDisplayFound(const Options& options, const char* display, const char* wayland_display,
                    const char* qt_platform);

// What the program says before it ends for want of a display.
std::string NoDisplayText();

std::string UsageLine();
std::string HelpText();
std::string VersionText();

}  // namespace velmox::app
