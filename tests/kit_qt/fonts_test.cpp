// Face substitution, CJK rendering, process fonts, the per-user font
// installation and the start-up font check.
#include "kit/qt/fonts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kit/paint_manager.h"
#include "kit/qt/font_setup.h"
#include "kit/qt/qt_canvas.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

namespace fs = std::filesystem;

// A real font file that must be present on the machine. The tests use it both as font data to
// register and as the source of an installation, and expect its family to be "DejaVu Sans".
constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads the whole file in binary mode. A file that can't be opened gives an empty vector instead
// of an error, so callers first check that the file should be there.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A private folder that goes with the test.
struct TempDir {
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "kitqt-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// Points XDG_DATA_HOME at a folder for the test's life.
struct ScopedDataHome {
  explicit ScopedDataHome(const fs::path& p) {
    // The old value is copied into a string because the pointer from getenv may no longer hold it
    // once setenv has run. An unset variable leaves saved empty, and the destructor then unsets it
    // again instead of setting it to "".
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
    setenv("XDG_DATA_HOME", p.c_str(), 1);
  }
  ~ScopedDataHome() {
    if (saved)
      setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::optional<std::string> saved;
};

// What a yes-or-no check answered in a child process that permission bits
// bind. Root may write anywhere, so as root the child first enters a user
// namespace of its own: the host's files have no owner mapped there, so
// root's override covers none of them, while their bits still bind the
// child as their owner.
struct BoundAnswer {
  bool ran = false;  // the child ran the check, bound by the bits
  bool yes = false;
  std::string why;  // why it did not run
};

// Forks, runs the check in the child and brings its answer back in the exit status: 0 for no, 1
// for yes, 100 and above when the child could not give up root's override. The check takes no
// arguments, so what it needs must be set up before the call, where fork copies it along with the
// environment.
BoundAnswer AskBoundByPermissions(bool (*check)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The errno travels in the exit status: EPERM, which is 1, leaves as 101 and the parent turns
    // it back into 1 for strerror. _exit, unlike exit, skips the exit handlers and buffered output
    // inherited from the test process, which would otherwise run or appear twice.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0) ::_exit(100 + errno % 100);
    ::_exit(check() ? 1 : 0);
  }
  BoundAnswer answer;
  int status = 0;
  // The order matters: waitpid needs a real child, and status means something only after waitpid
  // returned that child. A child killed by a signal, for instance by a crash in the check, also
  // counts as not having run.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    answer.why = "the child process did not run to its end";
    return answer;
  }
  const int code = WEXITSTATUS(status);
  if (code >= 100) {
    answer.why = std::string("root could not enter a user namespace of its own: ") +
                 std::strerror(code - 100);
    return answer;
  }
  answer.ran = true;
  answer.yes = code == 1;
  return answer;
}

TEST(KitFonts, SubstituteFontFaceMapsOnlyTheChineseYaHeiName) {
  // The match is exact, and the lower-case "microsoft yahei" comes back as it went in. An empty
  // face stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"微软雅黑", "Microsoft YaHei"},
      {"Microsoft YaHei", "Microsoft YaHei"},
      {"microsoft yahei", "microsoft yahei"},
      {"NimbusSan", "NimbusSan"},  // never Windows 7 here
      {"NimbusSanExt", "NimbusSanExt"},
      {"Arial", "Arial"},
  };
  for (const auto& [face, expected] : cases) EXPECT_EQ(SubstituteFontFace(face), expected) << face;
  EXPECT_FALSE(IsWindows7());
}

TEST(KitFonts, SkinFacesRenderChineseThroughTheInstalledCjkFont) {
  // The backend installs the substitution into the paint manager.
  CPaintManagerUI pm;
  // The font goes in under id 0 with the Chinese name and is read back under the same id, so the
  // changed face shows that the substitution ran inside the paint manager.
  pm.AddFont(0, "微软雅黑", 16, false, false, false, true);
  const FontSpec spec = pm.GetFont(0);
  EXPECT_EQ(spec.face, "Microsoft YaHei");
  const QFont font = ToQFont(spec);
  // QFontInfo reports the family Qt really matched, not the one asked for, so this sees the
  // fallback that a look at the QFont alone would miss.
  EXPECT_EQ(QFontInfo(font).family().toStdString(), kCjkFallbackFace);
  const QFontMetrics metrics(font);
  for (char32_t ch : {U'中', U'文', U'音', U'量'})
    EXPECT_TRUE(metrics.inFontUcs4(ch)) << static_cast<unsigned>(ch);
}

TEST(KitFonts, InstalledFacesAreFoundWithoutRegardToCase) {
  EXPECT_TRUE(IsFontInstalled("DejaVu Sans"));
  EXPECT_TRUE(IsFontInstalled("dejavu sans"));
  EXPECT_TRUE(IsFontInstalled(kCjkFallbackFace));
  EXPECT_FALSE(IsFontInstalled("NimbusSanExt"));
  EXPECT_FALSE(IsFontInstalled(""));
}

TEST(KitFonts, FontDataRegistersWithTheProcessAndRejectsGarbage) {
  // Neither 512 equal bytes nor an empty buffer is a font; both must give an empty family list.
  const std::vector<std::uint8_t> garbage(512, 0x5A);
  EXPECT_TRUE(RegisterFontData(garbage).empty());
  EXPECT_TRUE(RegisterFontData({}).empty());
  const auto families = RegisterFontData(ReadBytes(kDejaVu));
  // Has to stop the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(families.empty());
  EXPECT_EQ(families.front(), "DejaVu Sans");
  EXPECT_FALSE(RegisterEmbeddedFont("IDR_NO_SUCH_FONT", "BIN"));
}

TEST(KitFonts, InstallFontCopiesIntoThePerUserFolder) {
  TempDir home;
  // Declared after the folder, so it is destroyed first: the variable stops pointing there before
  // the folder is deleted.
  ScopedDataHome scoped(home.path);
  ASSERT_EQ(UserFontFolder(), home.path / "fonts");
  EXPECT_TRUE(IsRunAsAdmin()) << "a writable per-user folder allows installing";
  // An ofstream creates the file but no missing folder, so planting the old file relies on the
  // fonts folder existing by this point.
  const fs::path target = home.path / "fonts" / "nimbus-sans-regular.otf";
  // An older file of the same name is replaced.
  { std::ofstream(target, std::ios::binary) << "old"; }
  // An assertion that ends the test, because two unreadable files would both read as empty and
  // compare equal below.
  ASSERT_TRUE(InstallFont("NimbusSan", "nimbus-sans-regular.otf", kDejaVu));
  EXPECT_EQ(ReadBytes(target), ReadBytes(kDejaVu));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path / "fonts"), fs::directory_iterator()),
            1);
  // A name with a folder part, or a missing source, installs nothing.
  for (const char* bad : {"../escape.otf", "sub/dir.otf", "", ".."}) {
    EXPECT_FALSE(InstallFont("NimbusSan", bad, kDejaVu)) << bad;
  }
  // This is where "../escape.otf" would land if it were joined to the fonts folder unchecked.
  EXPECT_FALSE(fs::exists(home.path / "escape.otf"));
  EXPECT_FALSE(InstallFont("NimbusSanExt", "nimbus-sans-extd.otf", home.path / "missing.otf"));
  EXPECT_FALSE(fs::exists(home.path / "fonts" / "nimbus-sans-extd.otf"));
}

TEST(KitFonts, NoPerUserFolderMeansNoInstalling) {
  {
    // A file where the folder should be: no user, root included, has the
    // folder.
    TempDir home;
    { std::ofstream(home.path / "fonts") << "not a folder"; }
    ScopedDataHome scoped(home.path);
    EXPECT_FALSE(IsRunAsAdmin());
  }
  {
    // A folder the user may not write, asked of a process the bits bind,
    // root included; the same folder made writable again answers yes there,
    // so the no comes from the bits.
    TempDir home;
    fs::create_directories(home.path / "fonts");
    fs::permissions(home.path / "fonts", fs::perms::owner_read | fs::perms::owner_exec);
    // Set before the fork, so the child process looks at the same folder.
    ScopedDataHome scoped(home.path);
    const BoundAnswer locked = AskBoundByPermissions([] { return IsRunAsAdmin(); });
    fs::permissions(home.path / "fonts", fs::perms::owner_all);
    // Checked before the answer, because yes is also false when the child never ran the check, and
    // that would pass for a refusal.
    ASSERT_TRUE(locked.ran) << locked.why;
    EXPECT_FALSE(locked.yes);
    const BoundAnswer open = AskBoundByPermissions([] { return IsRunAsAdmin(); });
    ASSERT_TRUE(open.ran) << open.why;
    EXPECT_TRUE(open.yes);
  }
}

// Records what the check does.
class FakeFontSystem : public FontSystem {
 public:
  void Log(std::string_view line) override { log += line; }
  bool IsFontInstalled(std::string_view face) override {
    // Noted before answering, so the list also holds faces that turn out to be missing, in the
    // order they were asked about.
    asked.emplace_back(face);
    return (face == "NimbusSan" && regular) || (face == "NimbusSanExt" && extended);
  }
  std::optional<fs::path> FontFolder() override {
    return fs::path("/home/user/.local/share/fonts");
  }
  bool IsRunAsAdmin() override { return admin; }
  bool IsElevatedCopy() override { return elevated; }
  std::optional<fs::path> DumpResource(std::string_view, std::string_view file_name) override {
    // With dump_ok off there is no source path; the expected installs then show nothing between
    // two bars, as in "nimbus-sans-regular.otf||/home".
    if (!dump_ok) return std::nullopt;
    return fs::path("/private") / std::string(file_name);
  }
  void InstallFont(std::string_view face, std::string_view file_name, const fs::path& source,
                   const fs::path& folder) override {
    installs.push_back(std::string(face) + "|" + std::string(file_name) + "|" + source.string() +
                       "|" + folder.string());
  }
  bool AskYesNo(std::string_view text, std::string_view title) override {
    question = std::string(title) + ": " + std::string(text);
    return answer_yes;
  }
  bool RestartAsAdmin(std::string_view parameters, const fs::path& font_folder) override {
    restarts.push_back(std::string(parameters) + " " + font_folder.string());
    return true;
  }

  // The flags are set by a test before the check runs; the strings and lists below them are filled
  // by the calls and read afterwards.
  bool regular = false, extended = false, admin = false, elevated = false, dump_ok = true,
       answer_yes = false;
  std::string log, question;
  std::vector<std::string> asked, installs, restarts;
};

TEST(KitFonts, StartupCheckFollowsTheModelSwitchAndTheUsersAnswer) {
  // Both faces are expected even when only the extended one is missing: one absent face leads to
  // installing the pair.
  const std::vector<std::string> both_installed = {
      "NimbusSan|nimbus-sans-regular.otf|/private/nimbus-sans-regular.otf|"
      "/home/user/.local/share/fonts",
      "NimbusSanExt|nimbus-sans-extd.otf|/private/nimbus-sans-extd.otf|"
      "/home/user/.local/share/fonts"};
  struct Case {
    const char* name;
    bool need, regular, extended, admin, dump_ok, yes;
    FontCheckResult result;
    std::string log;
    std::vector<std::string> installs;
    bool asked, restarted;
  };
  // Each row traces one path. In "user says yes" the regular face is missing and the user is no
  // admin, so the question is asked, one restart is requested and the process ends. In "both
  // present" the user would agree, yet no question may appear.
  const Case cases[] = {
      {"switch off",
       false,
       false,
       false,
       true,
       true,
       true,
       FontCheckResult::kContinue,
       "",
       {},
       false,
       false},
      {"both present",
       true,
       true,
       true,
       false,
       true,
       true,
       FontCheckResult::kContinue,
       "NimbusSan & Ext installed\n",
       {},
       false,
       false},
      {"extended missing, may install", true, true, false, true, true, false,
       FontCheckResult::kContinue,
       "NimbusSan & Ext not installed\nrunning as admin and install font\n", both_installed, false,
       false},
      {"dump fails: copy fails, install still runs",
       true,
       false,
       false,
       true,
       false,
       false,
       FontCheckResult::kContinue,
       "NimbusSan & Ext not installed\nrunning as admin and install font\n",
       {"NimbusSan|nimbus-sans-regular.otf||/home/user/.local/share/fonts",
        "NimbusSanExt|nimbus-sans-extd.otf||/home/user/.local/share/fonts"},
       false,
       false},
      {"user says no",
       true,
       false,
       false,
       false,
       true,
       false,
       FontCheckResult::kContinue,
       "NimbusSan & Ext not installed\n",
       {},
       true,
       false},
      {"user says yes",
       true,
       false,
       true,
       false,
       true,
       true,
       FontCheckResult::kEndProcess,
       "NimbusSan & Ext not installed\nrunning as normal user\n",
       {},
       true,
       true},
  };
  for (const Case& c : cases) {
    // A fresh fake for each row, since its log and lists only grow.
    FakeFontSystem sys;
    sys.regular = c.regular;
    sys.extended = c.extended;
    sys.admin = c.admin;
    sys.dump_ok = c.dump_ok;
    sys.answer_yes = c.yes;
    EXPECT_EQ(CheckEmbeddedFonts(c.need, sys), c.result) << c.name;
    EXPECT_EQ(sys.log, c.log) << c.name;
    EXPECT_EQ(sys.installs, c.installs) << c.name;
    EXPECT_EQ(!sys.question.empty(), c.asked) << c.name;
    if (c.asked) {
      EXPECT_EQ(sys.question, "Install Font: Fonts needed，Run as Admin to Install Font?");
    }
    EXPECT_EQ(sys.restarts,
              c.restarted ? std::vector<std::string>{"/install_font /home/user/.local/share/fonts"}
                          : std::vector<std::string>{})
        << c.name;
    if (!c.need) {
      EXPECT_TRUE(sys.asked.empty()) << "no font test at all";
    }
    // The extended face is looked at only when the regular one is there.
    if (c.need && !c.regular) {
      EXPECT_EQ(sys.asked, std::vector<std::string>{"NimbusSan"}) << c.name;
    }
  }
}

TEST(KitFonts, TheElevatedCopyInstallsAndEndsWithoutGoingOnAsRoot) {
  // The switch being off still ends the process: an elevated copy never continues into the
  // program, whether it installed two fonts or none.
  const struct {
    const char* name;
    bool need, regular, extended;
    std::size_t installs;
  } cases[] = {
      {"fonts missing", true, false, false, 2},
      {"fonts there meanwhile", true, true, true, 0},
      {"switch off", false, false, false, 0},
  };
  for (const auto& c : cases) {
    FakeFontSystem sys;
    sys.elevated = true;
    sys.admin = true;
    sys.regular = c.regular;
    sys.extended = c.extended;
    EXPECT_EQ(CheckEmbeddedFonts(c.need, sys), FontCheckResult::kEndProcess) << c.name;
    EXPECT_EQ(sys.installs.size(), c.installs) << c.name;
    EXPECT_TRUE(sys.question.empty()) << c.name;
    EXPECT_TRUE(sys.restarts.empty()) << c.name;
  }
  // The real system knows it is the elevated copy by its switch.
  const char* elevated[] = {"/install_font", "/nowhere"};
  // The second argument is a folder the test never creates; the answer still has to be yes.
  EXPECT_TRUE(RealFontSystem(nullptr, elevated).IsElevatedCopy());
  EXPECT_FALSE(RealFontSystem(nullptr).IsElevatedCopy());
}

// Sets PKEXEC_UID for the test's life (unset: no check of the owner).
struct ScopedPkexecUid {
  explicit ScopedPkexecUid(const std::optional<std::string>& uid) {
    if (uid) {
      setenv("PKEXEC_UID", uid->c_str(), 1);
    } else {
      unsetenv("PKEXEC_UID");
    }
  }
  // Ends with the variable unset, not put back, so these guards are used one after another, not
  // nested.
  ~ScopedPkexecUid() { unsetenv("PKEXEC_UID"); }
};

TEST(KitFonts, ElevatedCopyInstallsOnlyIntoTheFolderItWasHanded) {
  TempDir user;
  const fs::path fonts = user.path / "fonts";
  fs::create_directories(fonts);
  // The link leads to the very folder that is accepted under its own path, so its refusal comes
  // from being a link and not from what it points to.
  fs::create_directory_symlink(fonts, user.path / "link");
  const std::string me = std::to_string(::getuid());
  // The folder belongs to the user running the test, so with uid 1000 a PKEXEC_UID of 1001 names
  // somebody else and the folder is refused.
  const std::string other = std::to_string(::getuid() + 1);
  // Resolves to the accepted folder too, but is refused for the ".." in its text.
  const std::string dotted = (user.path / "fonts" / ".." / "fonts").string();
  const std::string linked = (user.path / "link").string();
  const std::string missing = (user.path / "missing").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> pkexec_uid;
    bool accepted;
  } cases[] = {
      {"the user's folder", {"/install_font", fonts.string()}, me, true},
      {"no owner check outside pkexec", {"/install_font", fonts.string()}, std::nullopt, true},
      {"another user's folder", {"/install_font", fonts.string()}, other, false},
      {"relative", {"/install_font", "fonts"}, me, false},
      {"with ..", {"/install_font", dotted}, me, false},
      {"a symbolic link", {"/install_font", linked}, me, false},
      {"missing", {"/install_font", missing}, me, false},
      {"no folder", {"/install_font"}, me, false},
      {"no switch", {fonts.string()}, me, false},
  };
  for (const auto& c : cases) {
    ScopedPkexecUid uid(c.pkexec_uid);
    // Holds only pointers into the row's strings, which outlive the call. As in the other calls
    // here, the list starts with the switch and has no program name.
    std::vector<const char*> argv;
    for (const auto& a : c.args) argv.push_back(a.c_str());
    const auto folder = ElevatedFontFolder(argv);
    EXPECT_EQ(folder.has_value(), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(*folder, fonts) << c.what;
    }
  }

  // The elevated system takes the handed folder, never its own home's.
  TempDir root_home;
  ScopedDataHome scoped(root_home.path);
  // Needed again because the guards in the loop left the variable unset.
  ScopedPkexecUid uid(me);
  // A named string, because the argument list keeps only a pointer to its characters.
  const std::string handed = fonts.string();
  const char* elevated[] = {"/install_font", handed.c_str()};
  RealFontSystem system(nullptr, elevated);
  EXPECT_EQ(system.FontFolder(), fonts);
  EXPECT_TRUE(system.IsRunAsAdmin());
  const char* refused[] = {"/install_font", linked.c_str()};
  RealFontSystem refusing(nullptr, refused);
  EXPECT_EQ(refusing.FontFolder(), std::nullopt) << "not the elevated user's own folder";
  // Without the switch the folder comes from XDG_DATA_HOME, even though PKEXEC_UID is still set.
  RealFontSystem ordinary(nullptr);
  EXPECT_EQ(ordinary.FontFolder(), root_home.path / "fonts");
}

}  // namespace
}  // namespace velmox::kit::qt
