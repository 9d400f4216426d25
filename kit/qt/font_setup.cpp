// The start-up font check and the system it runs on.
#include "kit/qt/font_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <cstdlib>
#include <system_error>

#include "kit/embedded_resource.h"
#include "kit/qt/fonts.h"

namespace velmox::kit::qt {

namespace fs = std::filesystem;

// Sees that both faces are installed, in up to two processes. One with the rights installs them
// itself. A normal user's process asks first, then hands kInstallFontSwitch to RestartAsAdmin and
// ends; the copy started with that switch takes the installing branch here and ends as well. An
// administrator's own process installs and goes on.
FontCheckResult CheckEmbeddedFonts(bool need_fonts, FontSystem& system) {
  // The elevated copy does its one job and ends, whatever it finds.
  const FontCheckResult after_install =
      system.IsElevatedCopy() ? FontCheckResult::kEndProcess : FontCheckResult::kContinue;
  if (!need_fonts) return after_install;
  // The second face is looked at only when the first is there.
  if (system.IsFontInstalled(kNimbusFont.face) && system.IsFontInstalled(kNimbusExtFont.face)) {
    system.Log("NimbusSan & Ext installed\n");
    return after_install;
  }
  system.Log("NimbusSan & Ext not installed\n");
  if (system.IsElevatedCopy() || system.IsRunAsAdmin()) {
    system.Log("running as admin and install font\n");
    // Each face is written and installed on its own: a failed dump becomes an empty path and does
    // not stop the other face.
    const auto regular = system.DumpResource(kNimbusFont.resource, kNimbusFont.file_name);
    const auto extended = system.DumpResource(kNimbusExtFont.resource, kNimbusExtFont.file_name);
    // A file that could not be written (or no folder) makes only the copy
    // step fail.
    const fs::path folder = system.FontFolder().value_or(fs::path());
    system.InstallFont(kNimbusFont.face, kNimbusFont.file_name, regular.value_or(fs::path()),
                       folder);
    system.InstallFont(kNimbusExtFont.face, kNimbusExtFont.file_name, extended.value_or(fs::path()),
                       folder);
    return after_install;
  }
  // A user who declines goes on without the fonts.
  if (!system.AskYesNo("Fonts needed，Run as Admin to Install Font?", "Install Font")) {
    return FontCheckResult::kContinue;
  }
  system.Log("running as normal user\n");
  // The elevated copy runs as root: it is told where this user's fonts go.
  system.RestartAsAdmin(kInstallFontSwitch, system.FontFolder().value_or(fs::path()));
  return FontCheckResult::kEndProcess;
}

RealFontSystem::RealFontSystem(LogFunction log, std::span<const char* const> arguments)
    : log_(log) {
  for (const char* a : arguments) elevated_ = elevated_ || (a && kInstallFontSwitch == a);
  // The folder is read from the arguments only in the elevated copy; FontFolder looks the user's
  // folder up in any other process.
  if (elevated_) elevated_folder_ = ElevatedFontFolder(arguments);
}

RealFontSystem::~RealFontSystem() {
  // Empty when no dump got as far as making the directory. The error code overload keeps
  // remove_all from throwing a filesystem error out of the destructor.
  if (!temp_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(temp_dir_, ec);
  }
}

void RealFontSystem::Log(std::string_view line) {
  if (log_) log_(line);
}

bool RealFontSystem::IsFontInstalled(std::string_view face) {
  // The qualifier picks the free function; the bare name would find this member and call it
  // without end.
  return qt::IsFontInstalled(face);
}

std::optional<fs::path> RealFontSystem::FontFolder() {
  return elevated_ ? elevated_folder_ : qt::UserFontFolder();
}

bool RealFontSystem::IsRunAsAdmin() {
  // The elevated copy never asks again: without a usable folder its install
  // step simply fails.
  return elevated_ || qt::IsRunAsAdmin();
}

std::optional<fs::path> RealFontSystem::DumpResource(std::string_view resource,
                                                     std::string_view file_name) {
  const auto data = FindResource(resource, "BIN");
  // A name with a slash could lead out of the temporary directory, so it is refused like an empty
  // one.
  if (!data || file_name.empty() || file_name.find('/') != std::string_view::npos)
    return std::nullopt;
  // The first dump makes the directory and later ones share it. mkdtemp writes the final name over
  // the X's, so the pattern must be a writable string.
  if (temp_dir_.empty()) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "velmoxtune-fonts-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data())) return std::nullopt;  // mkdtemp makes it 0700
    temp_dir_ = pattern;
  }
  const fs::path path = temp_dir_ / std::string(file_name);
  // O_EXCL refuses a name that is already there, so dumping the same file name twice from one
  // object fails the second time.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const std::uint8_t* p = data->data();
  std::size_t left = data->size();
  bool ok = true;
  while (left > 0) {
    // write may take fewer bytes than asked: if 60 of 100 go out, p moves on by 60 and the next
    // turn writes the other 40.
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // close stands first so that it runs even after a failed write; behind ok, the && would skip it
  // and leak the descriptor.
  ok = (::close(fd) == 0) && ok;
  // A partly written file stays until the destructor removes the directory.
  if (!ok) return std::nullopt;
  return path;
}

void RealFontSystem::InstallFont(std::string_view face, std::string_view file_name,
                                 const fs::path& source, const fs::path& folder) {
  qt::InstallFont(face, file_name, source, folder);
}

bool RealFontSystem::AskYesNo(std::string_view text, std::string_view title) {
  // The views need not end in a null, so their lengths are passed along.
  return QMessageBox::question(
             nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool RealFontSystem::RestartAsAdmin(std::string_view parameters, const fs::path& font_folder) {
  return qt::RestartAsAdmin(parameters, font_folder);
}

}  // namespace velmox::kit::qt
