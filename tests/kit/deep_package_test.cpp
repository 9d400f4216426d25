// Packages whose names nest their files thousands of folders deep, a few
// kilobytes each, are refused before anything of them is written, in
// memory that grows with the package, not with the square of its names'
// depth; names nested as deep as a package may nest are extracted whole.
// The heap is capped (AllocationCap): a reader that needs more fails at the
// cap instead of taking the machine's memory.
#include <gtest/gtest.h>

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
#include "kit/tools/deep_packages.h"
#include "kit/zip_archive.h"
#include "platform/files.h"
#include "tests/kit/package_extraction.h"
#include "tests/platform/allocation_cap.h"

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;
using platform::testing::AllocationCap;
using testing::ExtractionPath;
using testing::ExtractionPaths;
using testing::FilesUnder;
using testing::WriteBytes;

// The heap an extraction of these packages (131 KB at most) may take.
constexpr std::size_t kHeapBound = 8u << 20;

// The reported deep packages, each through each way: refused, with nothing
// of them written, no allocation refused at the cap and no exception.
TEST(DeepPackage, ADeepPackageIsRefusedInMemoryBoundedByItsSize) {
  auto dir = platform::TempDir::Create("deep-package");
  ASSERT_TRUE(dir);
  for (const auto& package : tools::DeepPackages()) {
    const fs::path path = dir->path() / "package.zip";
    WriteBytes(path, package.bytes);
    for (const ExtractionPath& way : ExtractionPaths()) {
      SCOPED_TRACE(std::string(package.what) + ", " + way.what);
      const fs::path into = dir->path() / "into";
      fs::remove_all(into);
      fs::create_directories(into);
      bool extracted = true;
      std::string why;
      std::size_t growth = 0;
      std::size_t refusals = 0;
      try {
        const AllocationCap cap(kHeapBound);
        extracted = way.extract(path, into, why);
        growth = cap.PeakGrowth();
        refusals = cap.Refusals();
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "the extraction needed more than " << (kHeapBound >> 20) << " MiB of heap";
        continue;
      }
      EXPECT_FALSE(extracted);
      EXPECT_EQ(refusals, 0u) << "allocations refused at the cap";
      EXPECT_LT(growth, kHeapBound);
      EXPECT_TRUE(fs::is_empty(into)) << "nothing of it is written";
      EXPECT_TRUE(why.find("longer than a path may be") != std::string::npos ||
                  why.find("more folders deep") != std::string::npos)
          << why;
    }
  }
}

// A member whose file lies as many folders deep as a package may nest is
// extracted whole; one folder more refuses the package before anything of
// it is written, as does a folder or file name longer than a name may be.
TEST(DeepPackage, MembersAreNestedAtMostAsDeepAsAPackageMayNest) {
  auto dir = platform::TempDir::Create("deep-bound");
  ASSERT_TRUE(dir);
  const std::string deepest = tools::NestedName(kMaxMemberFolders, "deepest.bin");
  const struct {
    const char* what;
    std::string name;
    bool extracted;
  } cases[] = {
      {"as deep as a package may nest", deepest, true},
      {"one folder deeper", tools::NestedName(kMaxMemberFolders + 1, "deeper.bin"), false},
      {"empty parts do not nest", std::string("a//b///") + "c.bin", true},
      {"a file name of 255 bytes", std::string(255, 'f'), true},
      {"a file name of 256 bytes", std::string(256, 'f'), false},
      {"a folder name of 256 bytes", std::string(256, 'd') + "/x.bin", false},
  };
  for (const auto& c : cases) {
    tools::CraftedZip zip;
    zip.AddMember("CS4953.bin", "isd");
    zip.AddMember(c.name, "member");
    const fs::path path = dir->path() / "package.zip";
    WriteBytes(path, zip.Finish());
    for (const ExtractionPath& way : ExtractionPaths()) {
      SCOPED_TRACE(std::string(c.what) + ", " + way.what);
      const fs::path into = dir->path() / "into";
      fs::remove_all(into);
      fs::create_directories(into);
      std::string why;
      EXPECT_EQ(way.extract(path, into, why), c.extracted) << why;
      if (c.extracted) {
        EXPECT_EQ(FilesUnder(into),
                  (std::map<std::string, std::string>{
                      {"CS4953.bin", "isd"},
                      {fs::path(c.name).lexically_normal().generic_string(), "member"}}));
      } else {
        EXPECT_TRUE(fs::is_empty(into)) << "nothing of it is written";
      }
    }
  }
}

// The rule over packages no one picked: names of random depth (up to 40
// folders) and random part lengths (up to 300 bytes) below the extraction
// folder. A package is extracted whole exactly when each of its names nests
// at most kMaxMemberFolders folders, each part fits a file name and the
// path fits a path; else nothing of it is written. The heap stays bounded
// throughout.
TEST(DeepPackage, RandomNamesAreExtractedWholeOrRefusedWhole) {
  auto dir = platform::TempDir::Create("deep-random");
  ASSERT_TRUE(dir);
  const fs::path into = dir->path() / "into";
  std::mt19937 random(20240613);
  for (int round = 0; round < 60; ++round) {
    tools::CraftedZip zip;
    std::map<std::string, std::string> expected;
    bool fits = true;
    const int members = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < members;) {
      const std::size_t folders = random() % 41;
      std::string name;
      bool parts_fit = true;
      for (std::size_t f = 0; f <= folders; ++f) {
        // Lengths mostly short, now and then past a file name's 255 bytes.
        const std::size_t length = 1 + (random() % 8 == 0 ? random() % 300 : random() % 12);
        std::string part(length, static_cast<char>('a' + random() % 26));
        if (f == folders) part = std::to_string(m) + part;  // files apart
        parts_fit = parts_fit && part.size() <= 255;
        name += part;
        if (f < folders) name += "/";
      }
      // A path within a few bytes of the limit may or may not leave room
      // for the file's partial name beside it: such names are drawn again.
      const std::size_t path = into.native().size() + 1 + name.size();
      if (path >= PATH_MAX - 64 && path < PATH_MAX) continue;
      fits = fits && folders <= kMaxMemberFolders && parts_fit && path < PATH_MAX;
      const std::string content = "member " + std::to_string(m);
      zip.AddMember(name, content);
      expected[name] = content;
      ++m;
    }
    const fs::path path = dir->path() / "package.zip";
    WriteBytes(path, zip.Finish());
    for (const ExtractionPath& way : ExtractionPaths()) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + way.what);
      fs::remove_all(into);
      fs::create_directories(into);
      std::string why;
      bool extracted = false;
      try {
        const AllocationCap cap(kHeapBound);
        extracted = way.extract(path, into, why);
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "more than " << (kHeapBound >> 20) << " MiB of heap";
        continue;
      }
      EXPECT_EQ(extracted, fits) << why;
      if (extracted) {
        EXPECT_EQ(FilesUnder(into), expected);
      } else {
        EXPECT_TRUE(fs::is_empty(into)) << "nothing of it is written";
      }
    }
  }
}

// The reason a member refuses its package names the member by the start and
// the end of its name, however long the name: a name 32,767 folders deep
// (65,535 bytes, the most a zip holds) is told in a few hundred bytes, as is
// a long name that leaves the folder.
TEST(DeepPackage, ARefusedMemberIsNamedByTheStartAndEndOfItsName) {
  auto dir = platform::TempDir::Create("deep-reason");
  ASSERT_TRUE(dir);
  const std::string deepest = tools::NestedName(32767);
  const std::string leaving = "../" + tools::NestedName(20000, "\u4E2D\u6587.bin");
  const struct {
    const char* what;
    std::string name;
    const char* reason;
  } cases[] = {
      {"32,767 folders deep", deepest, "longer than a path may be"},
      {"a long name leaving the folder", leaving, "leaves"},
      {"a name as deep as a path may be", tools::NestedName(2040), "longer than a path may be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tools::CraftedZip zip;
    zip.AddMember("CS4953.bin", "isd");
    zip.AddMember(c.name, "deep");
    const fs::path path = dir->path() / "package.zip";
    WriteBytes(path, zip.Finish());
    const fs::path into = dir->path() / "into";
    fs::create_directories(into);
    std::string why;
    EXPECT_FALSE(ExtractArchiveMembers(
        path, "", into, [](const std::string&) { return true; }, false, why));
    EXPECT_LE(why.size(), 300u) << why.substr(0, 300);
    const std::size_t colon = why.find(": ");
    ASSERT_NE(colon, std::string::npos) << why.substr(0, 300);
    const std::string shown = why.substr(0, colon);
    const std::size_t mark = shown.find("\u2026");
    ASSERT_NE(mark, std::string::npos) << shown;
    EXPECT_GE(mark, 40u) << "the name's start: " << shown;
    EXPECT_TRUE(c.name.starts_with(shown.substr(0, mark))) << shown;
    EXPECT_GE(shown.size() - mark - 3, 80u) << "the name's end: " << shown;
    EXPECT_TRUE(c.name.ends_with(shown.substr(mark + 3))) << shown;
    EXPECT_NE(why.find(c.reason, colon), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace velmox::kit
