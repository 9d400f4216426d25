// Command line parsing.
#include "app/command_line.h"

#include <string_view>

namespace velmox::app {

// Reads the environment before the arguments, so a switch can add to what the environment chose:
// usb there with --emulated-device still gives the emulated unit, and no switch turns emulation
// back off. The first error, --help or --version returns at once and leaves the rest unread.
Options ParseOptions(std::span<const char* const> arguments, const char* device_environment,
                     const char* no_restart_environment) {
  Options options;
  // A string_view may not be built from a null pointer, so an unset variable becomes empty text,
  // which keeps the USB default.
  const std::string_view device = device_environment ? device_environment : "";
  if (device == "emulator") {
    options.emulated = true;
  } else if (!device.empty() && device != "usb") {
    options.action = Options::Action::kError;
    options.error =
        "unknown VELMOXTUNE_DEVICE value '" + std::string(device) + "' (use 'usb' or 'emulator')";
    return options;
  }
  // Only the exact text 1 counts; 0, true or an empty value leave restarting on.
  if (no_restart_environment && std::string_view(no_restart_environment) == "1") {
    options.restart_on_display_change = false;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i] ? arguments[i] : "";
    if (arg == "--help" || arg == "-h") {
      options.action = Options::Action::kHelp;
      return options;
    }
    if (arg == "--version") {
      options.action = Options::Action::kVersion;
      return options;
    }
    if (arg == "--emulated-device") {
      options.emulated = true;
    } else if (arg == "--no-display-restart") {
      options.restart_on_display_change = false;
    } else if (arg == "/install_font") {
      // The user's font folder follows; the font code checks it.
      options.install_font = true;
      // Steps over the folder so that it is not taken for an unknown option: with the switch at 0
      // and a folder at 1, i becomes 1 here and 2 in the loop header. Whatever follows is skipped,
      // even another switch.
      if (i + 1 < arguments.size()) ++i;
    } else {
      options.action = Options::Action::kError;
      options.error = "unknown option '" + std::string(arg) + "'";
      return options;
    }
  }
  return options;
}

bool NoDisplayFound(const Options& options, const char* display, const char* wayland_display,
                    const char* qt_platform) {
  if (options.install_font) return false;
  // The pointer is tested before its first character is read, so null is accepted.
  const auto set = [](const char* value) { return value && *value; };
  return !set(display) && !set(wayland_display) && !set(qt_platform);
}

std::string NoDisplayText() {
  return "no display found: DISPLAY and WAYLAND_DISPLAY are both unset.\n"
         "Start it in a desktop session. Without one, scripts/run.sh writes screenshots of the "
         "window instead, and QT_QPA_PLATFORM=offscreen runs it with no visible window.";
}

std::string UsageLine() {
  return "usage: velmoxtune [--emulated-device] [--no-display-restart] [--help] [--version]";
}

std::string HelpText() {
  return UsageLine() +
         "\n\nTunes a car-audio DSP amplifier connected over USB.\n\n"
         "  --emulated-device     use the emulated amplifier instead of USB units\n"
         "  --no-display-restart  keep running when the display changes\n"
         "  --help                show this text and exit\n"
         "  --version             show the version and exit\n\n"
         "Environment:\n"
         "  VELMOXTUNE_DEVICE=usb|emulator     which units to use (default usb)\n"
         "  VELMOXTUNE_NO_DISPLAY_RESTART=1    as --no-display-restart\n"
         "  DISPLAY, WAYLAND_DISPLAY           the display to open the window on\n"
         "  QT_QPA_PLATFORM=offscreen          run with no visible window\n";
}

std::string VersionText() {
  // One operand must be a std::string, since two C strings cannot be added; the result is
  // Velmoxtune v6.8.16.
  return std::string("Velmoxtune ") + kProgramVersion;
}

}  // namespace velmox::app
