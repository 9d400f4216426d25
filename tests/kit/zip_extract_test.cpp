// Zip archives opened and extracted as files: an archive whose comment is as
// long as a zip allows, members written to their files a chunk at a time
// (never held whole), a full disk noticed at the write that fails, a package
// whose declared sizes would wrap their sum, members named as another's
// temporary file, and names longer than a kilobyte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kit/archive_members.h"
#include "kit/tools/crafted_zip.h"
#include "kit/zip_archive.h"
#include "kit_test_support.h"
#include "package_extraction.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;
using testing::ExtractionPath;
using testing::ExtractionPaths;
using testing::FilesUnder;
using testing::ReadText;
using testing::WriteBytes;

// `zip` (whose end record has no comment) with a comment of `size` bytes.
std::vector<std::uint8_t> WithComment(std::vector<std::uint8_t> zip, std::size_t size) {
  zip[zip.size() - 2] = static_cast<std::uint8_t>(size);
  zip[zip.size() - 1] = static_cast<std::uint8_t>(size >> 8);
  zip.resize(zip.size() + size, 'c');
  return zip;
}

// An archive opens whatever the length of its comment, up to the 65,535
// bytes its end record can count, from memory and from a file alike, and
// with its directory in zip64 records too.
TEST(ZipArchiveComment, AnArchiveOpensWithACommentOfAnyLength) {
  auto dir = platform::TempDir::Create("zip-comment");
  ASSERT_TRUE(dir);
  const struct {
    std::size_t comment;
    bool zip64;
  } cases[] = {
      {0, false},    {65513, false}, {65514, false}, {65535, false},
      {65493, true}, {65494, true},  {65535, true},
  };
  for (const auto& c : cases) {
    tools::CraftedZip zip;
    zip.AddMember("a.txt", "first");
    zip.AddMember("fw/b.bin", std::string(3000, 'b'), true);
    const auto bytes = WithComment(zip.Finish(std::nullopt, c.zip64), c.comment);
    const fs::path path = dir->path() / "commented.zip";
    WriteBytes(path, bytes);
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(std::to_string(c.comment) + "-byte comment" + (c.zip64 ? ", zip64" : "") +
                   (from_file ? ", from a file" : ", from memory"));
      std::string error;
      const auto archive = from_file ? ZipArchive::OpenFile(path, "", &error)
                                     : ZipArchive::OpenMemory(bytes, "", &error);
      if (archive == nullptr) {
        ADD_FAILURE() << "refused: " << error;
        continue;
      }
      ASSERT_EQ(archive->Count(), 2u);
      std::vector<std::uint8_t> out;
      EXPECT_EQ(archive->Read(1, out), ZipResult::kOk);
      EXPECT_EQ(std::string(out.begin(), out.end()), std::string(3000, 'b'));
    }
  }
}

// One of this process's memory figures from /proc/self/status, in bytes.
std::optional<std::uint64_t> StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      std::uint64_t kb = 0;
      if (status >> kb) return kb * 1024;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The peak of this process's resident memory while `work` runs, above what
// it held before: the kernel's high-water mark, reset first. nullopt where
// the kernel keeps no such mark.
template <typename Work>
std::optional<std::uint64_t> PeakGrowth(Work work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the high-water mark starts again from the current size
    reset.flush();
    if (!reset) return std::nullopt;
  }
  const auto before = StatusBytes("VmRSS:");
  work();
  const auto peak = StatusBytes("VmHWM:");
  if (!before || !peak) return std::nullopt;
  return *peak > *before ? *peak - *before : 0;
}

// A large member is written to its file a chunk at a time: extracting it
// holds a small part of it in memory, encrypted or not, and the file holds
// it whole.
TEST(ZipExtract, ALargeMemberIsWrittenInChunksNotHeldWhole) {
  auto dir = platform::TempDir::Create("zip-stream");
  ASSERT_TRUE(dir);
  constexpr std::uint64_t kBound = 16u << 20;
  std::string content(32u << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  const struct {
    const char* what;
    const char* password;
  } cases[] = {{"stored", nullptr}, {"encrypted and deflated", "pw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive_path = dir->path() / "big.zip";
    if (c.password) {
      WriteBytes(archive_path, testing::MakeZip({{"big.bin", content}}, c.password));
    } else {
      tools::CraftedZip zip;
      zip.AddMember("big.bin", content);
      WriteBytes(archive_path, zip.Finish());
    }
    const auto archive = ZipArchive::OpenFile(archive_path, c.password ? c.password : "");
    ASSERT_NE(archive, nullptr);
    const fs::path target = dir->path() / "out" / "big.bin";
    ZipResult result = ZipResult::kCorrupt;
    const auto growth = PeakGrowth([&] { result = archive->Extract(0, target); });
    if (!growth) GTEST_SKIP() << "this kernel does not reset the memory high-water mark";
    ASSERT_EQ(result, ZipResult::kOk);
    EXPECT_LT(*growth, kBound) << "bytes of memory taken to extract 32 MiB";
    EXPECT_TRUE(ReadText(target) == content) << "the file holds the member whole";
  }
}

// A disk that fills while a member is written (here: the process's file
// size limit of 1 MiB) stops the extraction at the write that fails, before
// the rest of the member is read: a 4 MiB member whose checksum is wrong
// gives "no space", not "damaged", and neither the file nor its temporary
// is left. Run in a child process, which alone has the limit.
TEST(ZipExtract, AFullDiskIsNoticedAtTheWriteThatFails) {
  auto dir = platform::TempDir::Create("zip-full");
  ASSERT_TRUE(dir);
  std::string content(4u << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  for (const bool deflated : {false, true}) {
    SCOPED_TRACE(deflated ? "deflated" : "stored");
    tools::CraftedZip zip;
    zip.AddEntry("big.bin", zip.WriteData("big.bin", content, deflated, 0x12345678));
    const fs::path archive_path = dir->path() / "package.zip";
    WriteBytes(archive_path, zip.Finish());
    const fs::path target = dir->path() / "big.bin";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
      const rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      const auto archive = ZipArchive::OpenFile(archive_path, "");
      _exit(archive ? static_cast<int>(archive->Extract(0, target)) : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ZipResult::kNoSpace))
        << "no space, found before the member's end";
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir->path()), fs::directory_iterator()), 1)
        << "only the package is left";
  }
}

// A package's declared sizes are weighed against the bound before they are
// summed: zip64 sizes near 2^64 that would wrap the sum back under the bound
// refuse the package for its size, before anything is written. (A minizip
// that leaves zip64 sizes unread takes them for 4 GiB: refused all the same.)
TEST(ArchiveMembers, DeclaredSizesThatWouldWrapTheirSumAreRefused) {
  auto dir = platform::TempDir::Create("zip-wrap");
  ASSERT_TRUE(dir);
  const struct {
    const char* what;
    std::vector<std::uint64_t> declared;  // by the members after one of 3 bytes
  } cases[] = {
      {"a sum wrapped to 1 byte", {~std::uint64_t{0} - 1}},
      {"a sum wrapped to 0, then a member of the whole bound",
       {~std::uint64_t{0} - 2, kMaxExtractedBytes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tools::CraftedZip zip;
    zip.AddMember("CS4953.bin", "isd");
    for (std::size_t i = 0; i < c.declared.size(); ++i) {
      const std::string name = "part" + std::to_string(i) + ".bin";
      zip.AddEntry(name, zip.WriteHeader(
                             name, {.method = 8, .compressed = 1, .uncompressed = c.declared[i]}));
    }
    const fs::path package = dir->path() / "package.zip";
    WriteBytes(package, zip.Finish());
    const fs::path into = dir->path() / "into";
    fs::create_directories(into);
    std::string why;
    EXPECT_FALSE(ExtractArchiveMembers(
        package, "", into, [](const std::string&) { return true; }, false, why));
    EXPECT_NE(why.find("its files hold more than 64 MiB"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(into));
  }
}

// Extracts `package` into `into`, emptied first, the way `path` does:
// whether it reported the package whole.
bool ExtractAfresh(const ExtractionPath& path, const fs::path& package, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  std::string why;
  return path.extract(package, into, why);
}

// A member is written under a temporary name of its own, never one a member
// of the package can have: a member "x.part" followed by a member "x" leaves
// both files, each with its own bytes, stored or deflated.
TEST(ZipExtract, AMemberNamedAsAnothersTemporaryFileKeepsItsBytes) {
  auto dir = platform::TempDir::Create("zip-part");
  ASSERT_TRUE(dir);
  tools::CraftedZip zip;
  zip.AddMember("app.bin.part", "the member named app.bin.part");
  zip.AddMember("app.bin", "the member app.bin");
  zip.AddMember("fw/dsp.bin.part", std::string(300, 'p'), true);
  zip.AddMember("fw/dsp.bin", std::string(300, 'd'), true);
  const fs::path package = dir->path() / "package.zip";
  WriteBytes(package, zip.Finish());
  const std::map<std::string, std::string> expected = {
      {"app.bin.part", "the member named app.bin.part"},
      {"app.bin", "the member app.bin"},
      {"fw/dsp.bin.part", std::string(300, 'p')},
      {"fw/dsp.bin", std::string(300, 'd')},
  };
  const fs::path into = dir->path() / "into";
  for (const ExtractionPath& path : ExtractionPaths()) {
    SCOPED_TRACE(path.what);
    EXPECT_TRUE(ExtractAfresh(path, package, into));
    EXPECT_EQ(FilesUnder(into), expected);
  }
  std::string why;
  const fs::path flat = dir->path() / "flat";
  fs::create_directories(flat);
  EXPECT_TRUE(ExtractArchiveMembers(
      package, "", flat, [](const std::string&) { return true; }, true, why))
      << why;
  EXPECT_EQ(FilesUnder(flat), (std::map<std::string, std::string>{
                                  {"app.bin.part", "the member named app.bin.part"},
                                  {"app.bin", "the member app.bin"},
                                  {"dsp.bin.part", std::string(300, 'p')},
                                  {"dsp.bin", std::string(300, 'd')},
                              }));
}

// `count` folders of 100 bytes each ("ddd.../ddd.../").
std::string Folders(std::size_t count, char letter = 'd') {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += std::string(100, letter) + "/";
  return path;
}

// A member's name is read whole, however long (a zip allows 65,535 bytes):
// two names alike in their first 1,024 bytes are two files, each with its
// own bytes, and the archive lists both names whole.
TEST(ZipExtract, NamesAlikeInTheirFirstKilobyteAreTwoFiles) {
  auto dir = platform::TempDir::Create("zip-long");
  ASSERT_TRUE(dir);
  // 1,010 bytes of folders, then file names alike for 20 more bytes.
  const std::string one = Folders(10) + std::string(20, 'n') + "-one.bin";
  const std::string two = Folders(10) + std::string(20, 'n') + "-two.bin";
  tools::CraftedZip zip;
  zip.AddMember(one, "first");
  zip.AddMember(two, "second", true);
  const auto bytes = zip.Finish();
  const auto archive = ZipArchive::OpenMemory(bytes, "");
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->Count(), 2u);
  EXPECT_EQ(archive->Entries()[0].name, one);
  EXPECT_EQ(archive->Entries()[1].name, two);
  const fs::path package = dir->path() / "package.zip";
  WriteBytes(package, bytes);
  const fs::path into = dir->path() / "into";
  for (const ExtractionPath& path : ExtractionPaths()) {
    SCOPED_TRACE(path.what);
    EXPECT_TRUE(ExtractAfresh(path, package, into));
    EXPECT_EQ(FilesUnder(into),
              (std::map<std::string, std::string>{{one, "first"}, {two, "second"}}));
  }
}

// A name of 6,005 bytes whose first 1,024 end at a "/" names a file, not a
// folder: it is longer than any path may be here, so the package is refused
// and nothing of it is kept, rather than extracted with the member left out.
TEST(ZipExtract, ANameLongerThanAPathMayBeRefusesThePackage) {
  auto dir = platform::TempDir::Create("zip-too-long");
  ASSERT_TRUE(dir);
  // Eight folders of 127 bytes and their "/" make the first 1,024 bytes.
  std::string name;
  for (int i = 0; i < 8; ++i) name += std::string(127, 'f') + "/";
  name += Folders(48, 'g');
  name += std::string(6005 - name.size(), 'n');
  ASSERT_EQ(name.size(), 6005u);
  ASSERT_EQ(name[1023], '/');
  tools::CraftedZip zip;
  zip.AddMember("CS4953.bin", "isd");
  zip.AddMember(name, "left out?");
  const fs::path package = dir->path() / "package.zip";
  WriteBytes(package, zip.Finish());
  const fs::path into = dir->path() / "into";
  for (const ExtractionPath& path : ExtractionPaths()) {
    SCOPED_TRACE(path.what);
    EXPECT_FALSE(ExtractAfresh(path, package, into)) << "success with a member left out";
  }
  fs::remove_all(into);
  fs::create_directories(into);
  std::string why;
  EXPECT_FALSE(ExtractArchiveMembers(
      package, "", into, [](const std::string&) { return true; }, false, why));
  // The log names the member by the start and the end of its name.
  const std::string shown = why.substr(0, why.find(": "));
  EXPECT_TRUE(shown.starts_with(name.substr(0, 40))) << why;
  EXPECT_TRUE(shown.ends_with(name.substr(name.size() - 80))) << why;
  EXPECT_TRUE(fs::is_empty(into)) << "nothing of the package is kept";
}

// A member's declared size is only its archive's claim: a small archive
// whose directory claims a 96 MiB member makes the reader hold room for the
// bytes that came, not for the claim. Stored: 5 bytes that cannot be 96 MiB.
// Deflated: 100 KB of data, from which deflate could make 96 MiB, that
// inflate to 100 KB.
TEST(ZipRead, AMemberTakesRoomForItsBytesNotForItsDeclaredSize) {
  constexpr std::uint64_t kClaim = 96ull << 20;
  std::string noise(100 << 10, '\0');
  std::mt19937 random(11);
  for (char& b : noise) b = static_cast<char>(random());
  const std::pair<std::string, bool> members[] = {{"hello", false}, {noise, true}};
  for (const auto& [content, deflated] : members) {
    SCOPED_TRACE(deflated ? "deflated" : "stored");
    tools::CraftedZip zip;
    tools::CraftedZip::Data data = zip.WriteData("claims.bin", content, deflated);
    data.uncompressed = kClaim;
    zip.AddEntry("claims.bin", data);
    const auto archive = ZipArchive::OpenMemory(zip.Finish(), "");
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->Entries()[0].size, kClaim);
    std::vector<std::uint8_t> out;
    EXPECT_NE(archive->Read(0, out), ZipResult::kOk);
    EXPECT_TRUE(out.empty());
    EXPECT_LE(out.capacity(), std::size_t{2} << 20) << "room was taken for the claim";
  }
}

}  // namespace
}  // namespace velmox::kit
