// Composing the download tool's folder from a package whose names nest
// their files thousands of folders deep: the package is refused as one that
// cannot be a firmware package, in heap bounded by its size (capped by
// AllocationCap, so a composer that needs more fails at the cap), and no
// tool folder is left in the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "device/download_tool.h"
#include "kit/archive_members.h"
#include "kit/tools/deep_packages.h"
#include "kit/tools/zip_writer.h"
#include "platform/files.h"
#include "tests/platform/allocation_cap.h"
#include "tests/platform/test_files.h"

namespace velmox::device {
namespace {

namespace fs = std::filesystem;
using platform::testing::AllocationCap;

constexpr std::size_t kHeapBound = 8u << 20;

TEST(DeepPackageCompose, ADeepPackageIsRefusedInBoundedMemoryAndLeavesNoToolFolder) {
  SetArchiveExtractor(kit::ExtractArchiveMembers);
  auto dir = platform::TempDir::Create("deep-compose");
  ASSERT_TRUE(dir);
  const fs::path tool = dir->path() / "tool.zip";
  ASSERT_TRUE(kit::tools::WriteZip(
      tool, {{"download.bat", "@echo off\r\n"}, {"isd_download.exe", "MZ"}},
      kDefaultToolArchivePassword));
  const fs::path temp = dir->path() / "tmp";
  fs::create_directories(temp);
  const platform::testing::ScopedEnv use_temp("TMPDIR", temp.c_str());
  for (const auto& package : kit::tools::DeepPackages()) {
    SCOPED_TRACE(package.what);
    const fs::path path = dir->path() / "package.zip";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(package.bytes.data()),
               static_cast<std::streamsize>(package.bytes.size()));
    ComposedToolFolder out;
    int result = kComposeReady;
    std::size_t growth = 0;
    std::size_t refusals = 0;
    try {
      const AllocationCap cap(kHeapBound);
      result = ComposeUpgradeFolder(tool, path, kDefaultToolArchivePassword, out);
      growth = cap.PeakGrowth();
      refusals = cap.Refusals();
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "composing needed more than " << (kHeapBound >> 20) << " MiB of heap";
    }
    EXPECT_EQ(result, kComposePackageRefused);
    EXPECT_EQ(refusals, 0u) << "allocations refused at the cap";
    EXPECT_LT(growth, kHeapBound);
    EXPECT_FALSE(out.folder.has_value());
    EXPECT_TRUE(fs::is_empty(temp)) << "the tool folder is removed";
    out = ComposedToolFolder{};
  }
  SetArchiveExtractor(nullptr);
}

}  // namespace
}  // namespace velmox::device
