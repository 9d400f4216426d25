// Fonts: the face-name substitution every kit font passes through, the
// embedded fonts registered with the process, and the font installation of
// the start-up check on Linux terms (the per-user font folder instead of the
// system's Fonts folder and registry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::kit::qt {

// The face the kit uses for `face`: an empty face stays empty; "微软雅黑"
// (letter case ignored) becomes "Microsoft YaHei"; on Windows 7 the Nimbus
// faces would become "Microsoft YaHei" too, which never applies here;
// anything else is returned unchanged. Installed as the paint manager's
// substitution by the backend. Any thread.
std::string SubstituteFontFace(std::string_view face);

// False: the Linux build never runs on Windows 7.
bool IsWindows7();

// The installed CJK-capable face that stands in for the Windows faces the
// skins name ("Microsoft YaHei", "SimSun", ...).
inline constexpr std::string_view kCjkFallbackFace = "WenQuanYi Micro Hei";

// Makes the Windows faces the skins use resolve to installed fonts (Qt's
// font substitution table). Needs the Qt application; UI thread.
void InstallFaceFallbacks();

// Registers font data with this process only. Returns the families the data
// provides (empty when it is no font Qt can read). UI thread.
std::vector<std::string> RegisterFontData(std::span<const std::uint8_t> data);

// Registers the embedded resource `name` of `type` as a process font.
// Returns false when there is no such resource or it is no font.
bool RegisterEmbeddedFont(std::string_view name, std::string_view type);

// True when a font family named `face` (letter case ignored) is available
// to the process: installed, or registered with it.
bool IsFontInstalled(std::string_view face);

// True when the system's font configuration holds an upright face of the
// family `face` at `weight` (OpenType scale: 400 regular, 600 semibold).
// Looks only at the configuration's font lists: it never makes Qt read its
// font database. Any thread.
bool SystemHasFontFace(std::string_view face, int weight);

// The per-user font folder: $XDG_DATA_HOME/fonts, else ~/.local/share/fonts.
// nullopt when neither variable gives an absolute folder.
std::optional<std::filesystem::path> UserFontFolder();

// True when this process may install fonts: the per-user font folder exists
// or can be created, and is writable. (Installing there needs no
// administrator rights, so this stands in for the administrator test.)
bool IsRunAsAdmin();

// Copies `source` into the font folder `folder` as `file_name` (a plain file
// name; anything with a folder part is refused), replacing an existing file
// through a temporary name, then registers it with this process (what the
// font-change broadcast achieves on Windows). Run as root (the elevated
// copy), the file is given to the folder's owner. Failures are ignored, as
// the caller expects; returns whether the font file is in place.
bool InstallFont(std::string_view face, std::string_view file_name,
                 const std::filesystem::path& source, const std::filesystem::path& folder);
// The same into this user's per-user font folder.
bool InstallFont(std::string_view face, std::string_view file_name,
                 const std::filesystem::path& source);

// The switch that starts the elevated copy, followed by the font folder of
// the user who asked for it: pkexec runs the copy as root with root's home,
// so the folder travels explicitly.
inline constexpr std::string_view kInstallFontSwitch = "/install_font";

// The font folder the elevated copy was given: the argument after
// "/install_font" when it is an absolute, normalised path of an existing
// folder (not a symbolic link) that belongs to the user pkexec names in
// PKEXEC_UID (when set). nullopt without the switch or for any other folder.
std::optional<std::filesystem::path> ElevatedFontFolder(std::span<const char* const> arguments);

// Starts this program again through "pkexec" with `parameters` and then
// `font_folder` (when not empty) as its arguments. True when the launch was
// accepted. When pkexec is missing or the launch fails, shows "Failed to Run
// as Admin" titled "Error" and returns false. (pkexec reports a refused
// authorisation only when the new copy ends, so the "canceled" warning of
// Windows cannot be told apart here.)
bool RestartAsAdmin(std::string_view parameters, const std::filesystem::path& font_folder = {});

}  // namespace velmox::kit::qt
