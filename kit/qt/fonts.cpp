// Face substitution, process fonts and the per-user font installation.
#include "kit/qt/fonts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "kit/embedded_resource.h"
#include "kit/text_util.h"
#include "platform/child_process.h"

// Rewrites face names, adds fonts to the running process, and copies font files into a font
// folder, with a restart through pkexec as the other way in. Registration and IsFontInstalled
// share Qt's font database, so a font registered here is found there afterwards, while
// SystemHasFontFace asks fontconfig directly. UserFontFolder gives the target for IsRunAsAdmin and
// the shorter InstallFont. Across a restart the folder travels on the command line: RestartAsAdmin
// appends it and ElevatedFontFolder checks it on arrival.
extern char** environ;

namespace velmox::kit::qt {

namespace fs = std::filesystem;

std::string SubstituteFontFace(std::string_view face) {
  if (face.empty()) return std::string(face);
  if (EqualsIgnoreCase(face, "微软雅黑")) return "Microsoft YaHei";
  if (IsWindows7() &&
      (EqualsIgnoreCase(face, "NimbusSan") || EqualsIgnoreCase(face, "NimbusSanExt"))) {
    return "Microsoft YaHei";
  }
  return std::string(face);
}

bool IsWindows7() {
  return false;
}

void InstallFaceFallbacks() {
  const QStringList cjk{
      QString::fromUtf8(kCjkFallbackFace.data(), static_cast<qsizetype>(kCjkFallbackFace.size()))};
  // The substitution table is keyed by family name, so the Latin and the Chinese spelling of a
  // face each need an entry.
  for (const char* face : {"Microsoft YaHei", "微软雅黑", "Microsoft YaHei UI", "SimSun", "宋体",
                           "NSimSun", "新宋体", "SimHei", "黑体", "Microsoft JhengHei"}) {
    QFont::insertSubstitutions(QString::fromUtf8(face), cjk);
  }
}

std::vector<std::string> RegisterFontData(std::span<const std::uint8_t> data) {
  std::vector<std::string> families;
  if (data.empty()) return families;
  // This constructor copies the bytes, so the caller may free its buffer once the call returns.
  const QByteArray bytes(reinterpret_cast<const char*>(data.data()),
                         static_cast<qsizetype>(data.size()));
  const int id = QFontDatabase::addApplicationFontFromData(bytes);
  if (id < 0) return families;
  for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
    families.push_back(family.toStdString());
  }
  return families;
}

bool RegisterEmbeddedFont(std::string_view name, std::string_view type) {
  const auto data = FindResource(name, type);
  if (!data || data->empty()) return false;
  // The resource lives in the program image for the process's life: Qt
  // reads it in place instead of a 5 MB copy on every start.
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data->data()),
                                                   static_cast<qsizetype>(data->size()));
  return QFontDatabase::addApplicationFontFromData(bytes) >= 0;
}

bool IsFontInstalled(std::string_view face) {
  // The family look-up takes at most 31 characters of the face.
  const QString wanted =
      QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())).left(31);
  // The cut to 31 counts UTF-16 units, not UTF-8 bytes: a 40-unit face is looked up by its first
  // 31, which must equal a whole family name.
  if (wanted.isEmpty()) return false;
  for (const QString& family : QFontDatabase::families()) {
    if (family.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool SystemHasFontFace(std::string_view face, int weight) {
  // fontconfig reads up to a terminating null, which a string_view does not promise.
  const std::string family(face);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig has its own weight scale: OpenType 400 becomes 80 and 600 becomes 180.
  FcPatternAddInteger(pattern, FC_WEIGHT, static_cast<int>(FcWeightFromOpenTypeDouble(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  // The system's fonts only, not the ones this process registered.
  FcConfig* config = FcConfigGetCurrent();
  // This set belongs to the configuration and must not be destroyed here; the list made from it
  // below is ours to free.
  FcFontSet* system = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
  FcFontSet* found =
      fields && system ? FcFontSetList(config, &system, 1, pattern, fields) : nullptr;
  const bool has = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  if (fields) FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return has;
}

std::optional<fs::path> UserFontFolder() {
  // A relative value counts as unset: "/data" gives "/data/fonts", while "data" falls through to
  // HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    return fs::path(data) / "fonts";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / "fonts";
  }
  return std::nullopt;
}

// Asking has a side effect: the font folder is created if it was absent.
bool IsRunAsAdmin() {
  const auto folder = UserFontFolder();
  if (!folder) return false;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec || !fs::is_directory(*folder, ec)) return false;
  return ::access(folder->c_str(), W_OK) == 0;
}

namespace {

// A slash or a dot name could lead out of the folder the name is joined to, and a null character
// would cut the path short in the system calls.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Copies `source` to `target` through a temporary file in the same folder;
// as root, the file goes to the folder's owner.
bool CopyAtomically(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  // "a.otf" becomes ".a.otf.XXXXXX", whose X's mkstemp overwrites in place. Sharing the target's
  // folder keeps the final rename within one file system.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  char buffer[1 << 15];
  // The last, partial read sets the stream's fail state but still reports its bytes, so they are
  // written before the loop ends: 70000 bytes go as 32768, 32768 and 4464.
  while (ok && in) {
    in.read(buffer, sizeof buffer);
    std::streamsize left = in.gcount();
    const char* p = buffer;
    while (left > 0) {
      // write may take fewer bytes than offered, so the rest is offered again from where it
      // stopped.
      const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
      if (n <= 0) {
        ok = false;
        break;
      }
      p += n;
      left -= n;
    }
  }
  // Reaching the end of the file is not bad(), only a real read error is. mkstemp creates the file
  // as 0600, hence the mode change, and the data is flushed before the rename gives it the final
  // name.
  ok = ok && !in.bad() && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  struct stat folder {};
  if (ok && ::geteuid() == 0 && ::stat(target.parent_path().c_str(), &folder) == 0) {
    ok = ::fchown(fd, folder.st_uid, folder.st_gid) == 0;
  }
  // close comes first in the expression so that the descriptor is closed after a failure too.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool InstallFont(std::string_view /*face*/, std::string_view file_name, const fs::path& source,
                 const fs::path& folder) {
  if (!IsPlainFileName(file_name) || source.empty() || folder.empty()) return false;
  std::error_code ec;
  // An error here needs no check of its own: without the folder mkstemp fails, and so does the
  // copy.
  fs::create_directories(folder, ec);
  const fs::path target = folder / std::string(file_name);
  if (!CopyAtomically(source, target)) return false;
  // The new font reaches this process at once; other programs see it when
  // fontconfig rescans the folder.
  QFontDatabase::addApplicationFont(QString::fromStdString(target.string()));
  return true;
}

bool InstallFont(std::string_view face, std::string_view file_name, const fs::path& source) {
  const auto folder = UserFontFolder();
  return folder && InstallFont(face, file_name, source, *folder);
}

std::optional<fs::path> ElevatedFontFolder(std::span<const char* const> arguments) {
  // The bound guarantees an argument after the switch; a switch in last place gives nullopt.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (!arguments[i] || kInstallFontSwitch != arguments[i] || !arguments[i + 1]) continue;
    const fs::path folder(arguments[i + 1]);
    // "/home/a/../b" normalises to "/home/b", differs from what was passed, and is refused. A
    // refused folder ends the search; later arguments are not tried.
    if (!folder.is_absolute() || folder.lexically_normal() != folder) return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (const char* uid = std::getenv("PKEXEC_UID")) {
      char* end = nullptr;
      const unsigned long owner = std::strtoul(uid, &end, 10);
      // The whole text must be a number: "1000" passes to the owner comparison, "1000x" and an
      // empty value do not.
      if (end == uid || *end != '\0' || st.st_uid != owner) return std::nullopt;
    }
    return folder;
  }
  return std::nullopt;
}

bool RestartAsAdmin(std::string_view parameters, const fs::path& font_folder) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  bool launched = false;
  if (!ec) {
    std::string program = "pkexec";
    std::string exe = self.string();
    std::string param(parameters);
    std::string folder = font_folder.string();
    // The array points into the local strings, which must outlive the spawn call. With an empty
    // folder the first null already ends the list, so no empty argument is passed.
    char* argv[] = {program.data(), exe.data(), param.data(),
                    folder.empty() ? nullptr : folder.data(), nullptr};
    const platform::ChildSpawnAttributes attributes;
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than setting errno; zero means that pkexec
    // started, not that the user agreed.
    launched = ::posix_spawnp(&pid, "pkexec", nullptr, attributes.get(), argv, environ) == 0;
  }
  if (!launched) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      QMessageBox::critical(nullptr, QStringLiteral("Error"),
                            QStringLiteral("Failed to Run as Admin"));
    } else {
      std::fputs("Error: Failed to Run as Admin\n", stderr);
    }
  }
  return launched;
}

}  // namespace velmox::kit::qt
