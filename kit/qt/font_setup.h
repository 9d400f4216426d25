// The start-up font check: the two embedded Nimbus faces are made available
// when the model needs them, installing them (after asking, through an
// elevated copy when this process may not install) as the shell's start-up
// expects. The system it acts on is a seam, so the sequence is testable.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmox::kit::qt {

struct EmbeddedFontInfo {
  std::string_view face;       // "NimbusSan"
  std::string_view file_name;  // "nimbus-sans-regular.otf"
  std::string_view resource;   // "IDR_FONT_NIMBUS" (type "BIN")
};

inline constexpr EmbeddedFontInfo kNimbusFont{"NimbusSan", "nimbus-sans-regular.otf",
                                              "IDR_FONT_NIMBUS"};
inline constexpr EmbeddedFontInfo kNimbusExtFont{"NimbusSanExt", "nimbus-sans-extd.otf",
                                                 "IDR_FONT_NIMBUS_EXTD"};

// What the check does to the world.
class FontSystem {
 public:
  virtual ~FontSystem() = default;
  virtual void Log(std::string_view line) = 0;
  virtual bool IsFontInstalled(std::string_view face) = 0;
  // The font folder of the user the fonts are for; nullopt when unknown.
  virtual std::optional<std::filesystem::path> FontFolder() = 0;
  virtual bool IsRunAsAdmin() = 0;
  // True in the elevated copy a restart started ("/install_font"): its one
  // job is the install, after which it ends.
  virtual bool IsElevatedCopy() { return false; }
  // Writes the embedded resource to a private temporary file; nullopt when
  // it cannot.
  virtual std::optional<std::filesystem::path> DumpResource(std::string_view resource,
                                                            std::string_view file_name) = 0;
  virtual void InstallFont(std::string_view face, std::string_view file_name,
                           const std::filesystem::path& source,
                           const std::filesystem::path& folder) = 0;
  // A yes/no question with no owner window; true for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view title) = 0;
  // Starts an elevated copy with `parameters` and the user's `font_folder`.
  virtual bool RestartAsAdmin(std::string_view parameters,
                              const std::filesystem::path& font_folder) = 0;
};

enum class FontCheckResult {
  kContinue,    // go on with start-up
  kEndProcess,  // an elevated copy was asked for, or this is it: this instance ends
};

// Runs the check when `need_fonts` (the model's Nimbus switch) is set:
// both faces present -> continue; else install them when allowed, or ask
// and restart elevated on Yes (ending this instance whatever the launch
// gave), or continue without them on No. The fonts go to the system's
// FontFolder(), which the restart hands to the elevated copy. The elevated
// copy itself installs what is missing and always ends: it never goes on
// into the program as root.
FontCheckResult CheckEmbeddedFonts(bool need_fonts, FontSystem& system);

// The system of a running program: Qt's font database, the per-user font
// folder, message boxes, pkexec, and `log` for the diagnostic lines. Given
// the program's arguments, an elevated copy ("/install_font <folder>")
// installs into the folder it was handed (ElevatedFontFolder), never into
// root's own; a copy whose folder does not pass the checks installs nothing.
class RealFontSystem : public FontSystem {
 public:
  using LogFunction = void (*)(std::string_view line);
  explicit RealFontSystem(LogFunction log, std::span<const char* const> arguments = {});
  ~RealFontSystem() override;
  void Log(std::string_view line) override;
  bool IsFontInstalled(std::string_view face) override;
  std::optional<std::filesystem::path> FontFolder() override;
  bool IsRunAsAdmin() override;
  bool IsElevatedCopy() override { return elevated_; }
  std::optional<std::filesystem::path> DumpResource(std::string_view resource,
                                                    std::string_view file_name) override;
  void InstallFont(std::string_view face, std::string_view file_name,
                   const std::filesystem::path& source,
                   const std::filesystem::path& folder) override;
  bool AskYesNo(std::string_view text, std::string_view title) override;
  bool RestartAsAdmin(std::string_view parameters,
                      const std::filesystem::path& font_folder) override;

 private:
  LogFunction log_;
  bool elevated_ = false;                                 // started with "/install_font"
  std::optional<std::filesystem::path> elevated_folder_;  // the folder it was given
  std::filesystem::path temp_dir_;                        // private 0700 folder, removed at the end
};

}  // namespace velmox::kit::qt
