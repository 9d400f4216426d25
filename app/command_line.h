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

// `arguments` without argv[0]; the two environment values may be null.
Options ParseOptions(std::span<const char* const> arguments, const char* device_environment,
                     const char* no_restart_environment);

std::string UsageLine();
std::string HelpText();
std::string VersionText();

}  // namespace velmox::app
