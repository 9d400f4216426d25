// Resources: the resource list, language slots and switching, zip archives
// with passwords and unsafe member names, built-in resources and images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kit/embedded_resource.h"
#include "kit/image.h"
#include "kit/label.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit/tools/crafted_zip.h"
#include "kit/zip_archive.h"
#include "kit_test_support.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

// Puts the resource manager back to empty after each test.
class KitResources : public ::testing::Test {
 protected:
  void TearDown() override { CResourceManager::GetInstance().Release(); }
  CResourceManager& rm = CResourceManager::GetInstance();
};

constexpr char kEnglish[] = R"(<Language>
  <Text id="tips" value="Tips"/><TEXT id="confirm" value="OK"/>
  <Text id="confirm" value="Confirm"/><Text value="no id"/><Text id="no_value"/>
  <Other id="x" value="skipped"/></Language>)";
constexpr char kChinese[] = R"(<Language><Text id="tips" value="提示"/></Language>)";

TEST_F(KitResources, LanguageSlotsLoadSelectAndLookUp) {
  ASSERT_EQ(rm.LoadLanguageText(kEnglish, "en"), 1);
  ASSERT_EQ(rm.LoadLanguageText(kChinese, "cn_zh"), 1);
  EXPECT_EQ(rm.GetCurrentLanguage(), "cn_zh") << "a load makes its slot current";
  EXPECT_EQ(rm.GetText("${tips}"), "提示");
  EXPECT_TRUE(rm.SelectLanguage("EN"));
  EXPECT_EQ(rm.GetText("${tips}"), "Tips");
  EXPECT_EQ(rm.GetText("tips"), "Tips");
  EXPECT_EQ(rm.GetText("${confirm}"), "Confirm") << "a repeated id replaces the earlier text";
  EXPECT_EQ(rm.GetText("${no_value}"), "");
  EXPECT_EQ(rm.GetText("${x}"), "") << "only Text elements count";
  EXPECT_FALSE(rm.SelectLanguage("ru"));
  EXPECT_EQ(rm.GetCurrentLanguage(), "en") << "an unknown name changes nothing";
  EXPECT_EQ(rm.ResolveText("[${tips}] ${confirm}!"), "[Tips] Confirm!");
  // Reloading a name reuses its slot; a fifth name does not fit.
  ASSERT_EQ(rm.LoadLanguageText(kEnglish, "En"), 1);
  ASSERT_EQ(rm.LoadLanguageText(kEnglish, "ru"), 1);
  ASSERT_EQ(rm.LoadLanguageText(kEnglish, "de"), 1);
  EXPECT_EQ(rm.LoadLanguageText(kEnglish, "es"), 0);
  EXPECT_EQ(rm.LoadLanguageText("<broken", "en"), 0);
  rm.ResetLanguage();
  EXPECT_EQ(rm.GetCurrentLanguage(), "");
  EXPECT_EQ(rm.GetText("${tips}"), "");
}

// Answers one key itself.
class Query : public IQueryControlText {
 public:
  std::optional<std::string> QueryControlText(std::string_view key, std::string_view) override {
    if (key == "tips") return std::string("queried");
    return std::nullopt;
  }
};

TEST_F(KitResources, ControlsResolveTheirKeysWhenTheyDrawSoASwitchRetextsThem) {
  ASSERT_EQ(rm.LoadLanguageText(kEnglish, "en"), 1);
  ASSERT_EQ(rm.LoadLanguageText(kChinese, "cn_zh"), 1);
  testing::TestWindow w(R"(<Window size="100,20"><Label name="l" text="${tips}"/></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  auto draw = [&] {
    RecordingCanvas canvas;
    w.GetPaintManager().Paint(canvas, {0, 0, 100, 20});
    return canvas.Texts();
  };
  EXPECT_EQ(draw(), std::vector<std::string>{"提示"});
  rm.SelectLanguage("en");
  EXPECT_EQ(draw(), std::vector<std::string>{"Tips"});
  EXPECT_EQ(w.GetPaintManager().FindControl("l")->GetText(), "${tips}") << "the key stays";
  Query query;
  rm.SetTextQueryInterface(&query);
  EXPECT_EQ(draw(), std::vector<std::string>{"queried"}) << "the query interface is asked first";
  rm.SetTextQueryInterface(nullptr);
}

// "{\n}" is a line break wherever a text is drawn: in a language text, in a
// text composed around keys, and in a plain text.
TEST_F(KitResources, TheLineBreakMarkerIsDrawnAsALineBreak) {
  ASSERT_EQ(
      rm.LoadLanguageText(
          R"(<Language><Text id="tips" value="Tips"/><Text id="two" value="a{\n}b"/></Language>)",
          "en"),
      1);
  const struct {
    const char* text;
    const char* drawn;
  } cases[] = {{"${tips}{\\n}${tips}", "Tips\nTips"},
               {"${two}", "a\nb"},
               {"one{\\n}two{\\n}", "one\ntwo\n"},
               {"{n} and {\\x} stay", "{n} and {\\x} stay"}};
  for (const auto& c : cases) {
    testing::TestWindow w(R"(<Window size="200,60"><Text name="t" text=""/></Window>)");
    ASSERT_TRUE(w.CreateHidden());
    w.GetPaintManager().FindControl("t")->SetText(c.text);
    RecordingCanvas canvas;
    w.GetPaintManager().Paint(canvas, {0, 0, 200, 60});
    EXPECT_EQ(canvas.Texts(), std::vector<std::string>{c.drawn}) << c.text;
  }
}

TEST_F(KitResources, SkinFromAPasswordArchiveThroughTheResourceList) {
  const auto zip = testing::MakeZip(
      {{"xml/res.xml", R"(<Res><Xml id="XML_MSG" path="xml\msg.xml"/></Res>)"},
       {"xml/msg.xml",
        R"(<Window size="120,40"><Label name="MessageText" text="${tips}"/></Window>)"},
       {"lan/lan_en.xml", kEnglish}},
      "skin-password-18ch");
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  ASSERT_TRUE(rm.SetResourceZip(zip, "skin-password-18ch"));
  ASSERT_TRUE(rm.LoadResource("XML\\RES.xml")) << "separators and case do not matter";
  EXPECT_EQ(rm.GetXmlPath("xml_msg"), "xml\\msg.xml");
  ASSERT_EQ(rm.LoadLanguage("lan\\lan_en.xml", "en"), 1);
  testing::TestWindow w("XML_MSG");
  ASSERT_TRUE(w.CreateHidden());
  ASSERT_NE(w.GetPaintManager().FindControl("MessageText"), nullptr);
  EXPECT_EQ(w.GetWindowRect().Width(), 120);
}

TEST_F(KitResources, WrongPasswordIsRefusedCleanly) {
  const auto zip = testing::MakeZip({{"a.txt", std::string(5000, 'a')}, {"b.txt", "bee"}}, "right");
  auto archive = ZipArchive::OpenMemory(zip, "wrong");
  ASSERT_NE(archive, nullptr) << "the directory is not encrypted";
  ASSERT_EQ(archive->Count(), 2u);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(archive->Read(0, out), ZipResult::kBadPassword);
  EXPECT_TRUE(out.empty());
  auto good = ZipArchive::OpenMemory(zip, "right");
  ASSERT_EQ(good->Read(*good->Find("B.TXT"), out), ZipResult::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), "bee");
  EXPECT_EQ(ZipArchive::OpenMemory({1, 2, 3}, "x"), nullptr);
}

// An archive read in place (the program's own) reads as a copied one, and
// the resource manager takes it without a copy.
TEST_F(KitResources, ArchivesReadInPlaceReadAsCopiedOnes) {
  const auto zip = testing::MakeZip({{"a.txt", std::string(5000, 'a')}, {"b.txt", "bee"}}, "pw");
  auto archive = ZipArchive::OpenInPlace(zip, "pw");
  ASSERT_NE(archive, nullptr);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(archive->Read(*archive->Find("a.txt"), out), ZipResult::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(5000, 'a'));
  const std::uint8_t garbage[] = {1, 2, 3};
  EXPECT_EQ(ZipArchive::OpenInPlace(garbage, "x"), nullptr);

  auto& rm = CResourceManager::GetInstance();
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  ASSERT_TRUE(rm.SetEmbeddedResourceZip(zip, "pw"));
  const auto bee = rm.ReadFile("B.TXT");
  ASSERT_TRUE(bee);
  EXPECT_EQ(std::string(bee->begin(), bee->end()), "bee");
  EXPECT_FALSE(rm.SetEmbeddedResourceZip(garbage, "x"));
  EXPECT_FALSE(rm.GetLastError().empty());
}

TEST_F(KitResources, OnlyRegularFilesAreOpenedAsArchives) {
  auto dir = platform::TempDir::Create("zip-test");
  ASSERT_TRUE(dir);
  const auto good = dir->path() / "skin.zip";
  const auto zip = testing::MakeZip({{"b.txt", "bee"}}, "");
  ASSERT_TRUE(!platform::WriteFileAtomically(
      good, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())));
  std::string error;
  auto archive = ZipArchive::OpenFile(good, "", &error);
  ASSERT_NE(archive, nullptr) << error;
  EXPECT_EQ(archive->Count(), 1u);
  // /dev/zero would fill memory and a FIFO without a writer would block:
  // both are refused before a byte is read, as is a folder.
  const auto fifo = dir->path() / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir->path() / "zero.zip";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& path : {fifo, zero, dir->path()}) {
    error.clear();
    EXPECT_EQ(ZipArchive::OpenFile(path, "", &error), nullptr) << path;
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  }
}

// One of the kernel's input counts of this process ("rchar:" the bytes read,
// "syscr:" the read calls made).
std::optional<long long> InputCount(std::string_view which) {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == which) return value;
  }
  return std::nullopt;
}

// The bytes this process has read so far (the kernel's count of read calls).
std::optional<long long> BytesReadByThisProcess() {
  return InputCount("rchar:");
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  ASSERT_FALSE(platform::WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// A large file that is no archive is refused from its last bytes, never read
// whole; an archive with bytes after its end record (a comment, or data
// appended) still opens.
TEST_F(KitResources, AFileWithoutAnArchiveEndIsRefusedFromItsLastBytes) {
  auto dir = platform::TempDir::Create("zip-test");
  ASSERT_TRUE(dir);
  const auto zip = testing::MakeZip({{"b.txt", "bee"}}, "");
  struct Case {
    const char* name;
    std::uint64_t sparse_size;         // a sparse file of this size...
    std::vector<std::uint8_t> at_end;  // ...ending in these bytes
    bool opens;
  } cases[] = {
      {"1 GiB of nothing", 1ull << 30, {}, false},
      {"1 GiB ending in text", 1ull << 30, {'n', 'o', ' ', 'z', 'i', 'p', '\n'}, false},
      {"1 GiB ending in a record whose directory lies past it",
       1ull << 30,
       {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 0x10, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir->path() / "big.zip";
    WriteBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.sparse_size - c.at_end.size())), 0);
    if (!c.at_end.empty()) {
      std::ofstream(path, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(c.at_end.data()),
                 static_cast<std::streamsize>(c.at_end.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(path), c.sparse_size);
    const auto before = BytesReadByThisProcess();
    std::string error;
    // A reader that takes archives of up to 4 GiB: the end check alone refuses.
    EXPECT_EQ(ZipArchive::OpenFile(path, "", &error, 1ull << 32), nullptr);
    EXPECT_NE(error.find("is no zip archive"), std::string::npos) << error;
    const auto after = BytesReadByThisProcess();
    if (before && after) {
      EXPECT_LT(*after - *before, 1 << 20) << "bytes read to refuse it";
    }
  }

  auto with_comment = zip;
  with_comment[with_comment.size() - 2] = 5;  // the end record's comment length
  for (char c : {'h', 'e', 'l', 'l', 'o'}) with_comment.push_back(static_cast<std::uint8_t>(c));
  auto with_data_after = zip;
  with_data_after.resize(zip.size() + 1000, 0xAA);
  for (const auto& bytes : {zip, with_comment, with_data_after}) {
    WriteBytes(dir->path() / "ok.zip", bytes);
    std::string error;
    auto archive = ZipArchive::OpenFile(dir->path() / "ok.zip", "", &error);
    ASSERT_NE(archive, nullptr) << error;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(archive->Read(0, out), ZipResult::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "bee");
  }
}

// A file that ends in a forged end record is never read whole: one larger
// than a package can be is refused unread, one within that size is refused
// after its end and the few bytes the record points at, and an archive at
// the end of a large file opens reading only its directory and the member
// asked for. A member above its reader's bound is refused before it is read.
TEST_F(KitResources, AnArchiveFileIsReadOnlyWhereItsDirectoryAndMembersAre) {
  auto dir = platform::TempDir::Create("zip-test");
  ASSERT_TRUE(dir);
  const std::vector<std::uint8_t> forged_end = {'P', 'K',  5, 6, 0, 0, 0, 0, 1, 0, 1,
                                                0,   0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto zip = testing::MakeZip({{"b.txt", "bee"}}, "");
  struct Case {
    const char* name;
    std::uint64_t hole;                // a sparse file of this many zero bytes...
    std::vector<std::uint8_t> at_end;  // ...followed by these
    const char* error;                 // nullptr: it opens and "b.txt" reads
  } cases[] = {
      {"1 GiB ending in a forged end record", (1ull << 30) - forged_end.size(), forged_end,
       "more than a firmware package or skin can be"},
      {"a package's size ending in a forged end record",
       ZipArchive::kMaxPackageSize - forged_end.size(), forged_end, "directory is damaged"},
      {"an archive after 48 MiB of other bytes", 48ull << 20, zip, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir->path() / "big.zip";
    WriteBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.hole)), 0);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(c.at_end.data()),
               static_cast<std::streamsize>(c.at_end.size()));
    const auto before = BytesReadByThisProcess();
    if (!before) GTEST_SKIP() << "this system does not count the bytes a process reads";
    std::string error;
    auto archive = ZipArchive::OpenFile(path, "", &error);
    std::vector<std::uint8_t> out;
    if (c.error) {
      EXPECT_EQ(archive, nullptr);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      ASSERT_NE(archive, nullptr) << error;
      EXPECT_EQ(archive->Read(0, out), ZipResult::kOk);
      EXPECT_EQ(std::string(out.begin(), out.end()), "bee");
      EXPECT_EQ(archive->Read(0, out, 2), ZipResult::kTooLarge);
      EXPECT_TRUE(out.empty());
    }
    const auto after = BytesReadByThisProcess();
    ASSERT_TRUE(after);
    EXPECT_LT(*after - *before, 1 << 20) << "bytes read";
  }
}

// An archive of `count` small stored members "m00000", "m00001"..., each
// holding its own name.
std::vector<std::uint8_t> ArchiveOfMembers(std::uint64_t count, bool zip64 = false) {
  tools::CraftedZip zip;
  char name[32];
  for (std::uint64_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "m%05llu", static_cast<unsigned long long>(i));
    zip.AddMember(name, name);
  }
  return zip.Finish(std::nullopt, zip64);
}

// Opening an archive file reads its directory a window at a time, not a
// field at a time: 5,000 members cost a few dozen read calls (minizip's
// field-by-field reads made about 93 a member).
TEST_F(KitResources, AnArchiveFilesDirectoryIsReadAWindowAtATime) {
  auto dir = platform::TempDir::Create("zip-test");
  ASSERT_TRUE(dir);
  const auto path = dir->path() / "many.zip";
  WriteBytes(path, ArchiveOfMembers(5000));
  const auto calls_before = InputCount("syscr:");
  if (!calls_before) GTEST_SKIP() << "this system does not count a process's read calls";
  std::string error;
  const auto archive = ZipArchive::OpenFile(path, "", &error);
  const auto calls_after = InputCount("syscr:");
  ASSERT_NE(archive, nullptr) << error;
  ASSERT_TRUE(calls_after);
  // The file is 0.5 MB: eight windows, plus the end record's searches and
  // the count file's own reads.
  EXPECT_LT(*calls_after - *calls_before, 100) << "read calls to open 5,000 members";
  ASSERT_EQ(archive->Count(), 5000u);
  std::vector<std::uint8_t> out;
  for (std::size_t index : {std::size_t{0}, std::size_t{2500}, std::size_t{4999}}) {
    ASSERT_EQ(archive->Read(index, out), ZipResult::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), archive->Entries()[index].name);
  }
}

// An archive is indexed as far as its end record counts, and that count is
// a count: 65,535 (the most a zip archive counts without zip64 records)
// opens whole. An archive that counts more is refused as too large from its
// count alone, never as damaged and without reading its directory.
TEST_F(KitResources, AnArchiveCountingMoreMembersThanAPackageHoldsIsRefusedFromItsCount) {
  auto dir = platform::TempDir::Create("zip-test");
  ASSERT_TRUE(dir);
  tools::CraftedZip small;
  small.AddMember("a.txt", "a");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t members;  // 0: refused
  } cases[] = {
      {"65,535 members", ArchiveOfMembers(0xFFFF), 0xFFFF},
      {"65,535 members in zip64 records", ArchiveOfMembers(0xFFFF, true), 0xFFFF},
      {"65,536 members in zip64 records", ArchiveOfMembers(0x10000, true), 0},
      {"one member counted as 700,000 in zip64 records", small.Finish(700000, true), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir->path() / "count.zip";
    WriteBytes(path, c.bytes);
    const auto before = BytesReadByThisProcess();
    std::string error;
    const auto archive = ZipArchive::OpenFile(path, "", &error);
    const auto after = BytesReadByThisProcess();
    if (c.members == 0) {
      EXPECT_EQ(archive, nullptr);
      EXPECT_NE(error.find("members, more than the 65535 a firmware package or skin can hold"),
                std::string::npos)
          << error;
      if (before && after) {
        EXPECT_LT(*after - *before, 1 << 20) << "bytes read to refuse it";
      }
      continue;
    }
    ASSERT_NE(archive, nullptr) << error;
    ASSERT_EQ(archive->Count(), c.members);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(archive->Read(c.members - 1, out), ZipResult::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "m65534");
  }
}

// Skin files read from a folder: regular files of a skin file's size only.
TEST_F(KitResources, SkinFilesFromAFolderAreRegularFilesOfASkinFilesSize) {
  auto dir = platform::TempDir::Create("skin-folder");
  ASSERT_TRUE(dir);
  const auto& folder = dir->path();
  WriteBytes(folder / "good.xml", {'<', 'a', '/', '>'});
  WriteBytes(folder / "huge.png", {});
  ASSERT_EQ(::truncate((folder / "huge.png").c_str(), 1ll << 30), 0);
  WriteBytes(folder / "over.png", {});
  ASSERT_EQ(::truncate((folder / "over.png").c_str(),
                       static_cast<off_t>(CResourceManager::kMaxSkinFileBytes + 1)),
            0);
  WriteBytes(folder / "empty.xml", {});
  std::filesystem::create_symlink("/proc/self/status", folder / "status.xml");
  std::filesystem::create_symlink("/dev/zero", folder / "zero.png");
  ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
  std::filesystem::create_symlink("good.xml", folder / "linked.xml");

  rm.SetResourceKind(CResourceManager::kResourceFile);
  rm.SetResourcePath(folder.string() + "/");
  struct Case {
    const char* name;
    bool read;
  } cases[] = {
      {"good.xml", true},    {"GOOD.XML", true},  {"linked.xml", true},
      {"huge.png", false},   {"over.png", false}, {"empty.xml", false},
      {"status.xml", false}, {"zero.png", false}, {"pipe.xml", false},
  };
  for (const Case& c : cases) {
    const auto bytes = rm.ReadFile(c.name);
    EXPECT_EQ(bytes.has_value(), c.read) << c.name;
    if (bytes && c.read) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "<a/>") << c.name;
    }
  }
}

// Rewrites a 32-bit field of the first central directory entry.
void PatchCentralEntry(std::vector<std::uint8_t>& zip, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) {
      for (int b = 0; b < 4; ++b) zip[i + offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
      return;
    }
  }
  FAIL() << "no central directory entry";
}

TEST_F(KitResources, DeclaredMemberSizesAreCheckedAgainstTheArchiveBeforeReading) {
  constexpr std::size_t kCompressedSize = 20, kUncompressedSize = 24;
  const struct {
    const char* what;
    std::size_t field;
    std::uint32_t value;
  } cases[] = {
      {"500 MB declared for a few bytes of data", kUncompressedSize, 500u << 20},
      {"stored data larger than the archive", kCompressedSize, 400u << 20},
  };
  for (const auto& c : cases) {
    for (const std::string password : {"", "right"}) {
      auto zip = testing::MakeZip({{"a.txt", std::string(5000, 'a')}}, password);
      PatchCentralEntry(zip, c.field, c.value);
      auto archive = ZipArchive::OpenMemory(zip, password);
      ASSERT_NE(archive, nullptr) << c.what;
      std::vector<std::uint8_t> out;
      EXPECT_EQ(archive->Read(0, out), ZipResult::kBadSize)
          << c.what << (password.empty() ? "" : ", encrypted")
          << ": not taken for a wrong password or read into a huge buffer";
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST_F(KitResources, UnsafeMemberNamesAreRefusedBeforeAnythingIsWritten) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("velmox_kit_zip_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto zip = testing::MakeZip({{"fw/ok.bin", "ok"}, {"fw/../../evil.txt", "evil"}});
  auto archive = ZipArchive::OpenMemory(zip, "");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->ExtractAll(dir / "out"), ZipResult::kUnsafeName);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "fw" / "ok.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
  EXPECT_EQ(archive->Extract(*archive->Find("fw/../../evil.txt"), dir / "evil.txt"),
            ZipResult::kUnsafeName);
  ASSERT_EQ(archive->Extract(*archive->Find("fw/ok.bin"), dir / "ok.bin"), ZipResult::kOk);
  EXPECT_EQ(std::filesystem::file_size(dir / "ok.bin"), 2u);
  std::filesystem::remove_all(dir);

  struct NameCase {
    const char* name;
    bool safe;
  };
  const NameCase names[] = {{"xml/res.xml", true}, {"a..b/c", true},    {"../x", false},
                            {"a/../../x", false},  {"a\\..\\x", false}, {"/etc/passwd", false},
                            {"\\x", false},        {"C:/x", false},     {"", false}};
  for (const auto& n : names) EXPECT_EQ(IsSafeMemberName(n.name), n.safe) << n.name;
}

TEST_F(KitResources, PathSpecsMatchLikeWindows) {
  EXPECT_TRUE(MatchPathSpec("*.jpg", "124.JPG"));
  EXPECT_TRUE(MatchPathSpec("a?c.*", "abc.txt"));
  EXPECT_FALSE(MatchPathSpec("*.jpg", "124.jpeg"));
  EXPECT_FALSE(MatchPathSpec("a?c", "ac"));
}

TEST_F(KitResources, BuiltInResourcesAreFoundByNameAndType) {
  auto data = FindResource("idr_kit_test", "ZIPRES");
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "velmox-embedded-fixture");
  EXPECT_FALSE(FindResource("IDR_KIT_TEST", "BIN"));
  EXPECT_FALSE(FindResource("IDR_MISSING", "ZIPRES"));
}

TEST_F(KitResources, ImagesDecodeAndBrokenBytesAreRefused) {
  // A 1x1 BMP (24-bit, bottom-up): blue 0x10, green 0x20, red 0x30.
  const std::vector<std::uint8_t> bmp = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,   0,    0,    0, 1, 0,
      0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,    0,    0,    0, 0, 0,
      0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0x10, 0x20, 0x30, 0};
  auto image = DecodeImage(bmp);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 1);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0xFF}));
  std::string error;
  EXPECT_EQ(DecodeImage(std::vector<std::uint8_t>{'B', 'M', 1, 2}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// The start of a PNG: signature and header chunk naming its size; the
// pixel data does not follow (a size check must not need it).
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, no interlace, CRC
  return png;
}

TEST_F(KitResources, OversizedImagesAreRefusedFromTheirHeader) {
  const struct {
    std::uint32_t width, height;
    bool too_large;
  } cases[] = {
      {16384, 16384, true},  // 1 GB of pixels from a small file
      {16384, 1, true},      // a side past the limit
      {5000, 5000, true},    // sides within the limit, too many pixels
      {8192, 1, false},      // allowed; refused only because no pixel data follows
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(DecodeImage(PngHeader(c.width, c.height), &error), nullptr);
    EXPECT_EQ(error.find("too large") != std::string::npos, c.too_large)
        << c.width << "x" << c.height << ": " << error;
    if (c.too_large) {
      EXPECT_NE(error.find(std::to_string(c.width) + "x" + std::to_string(c.height)),
                std::string::npos)
          << "the error names the size: " << error;
    }
  }
}

}  // namespace
}  // namespace velmox::kit
