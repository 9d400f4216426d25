// Start-up's services for the device layer: after installing them, the
// device layer reads password-protected zip archives; before, it cannot.
#include "app/device_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/download_tool.h"
#include "kit/tools/zip_writer.h"
#include "platform/files.h"

namespace velmox::app {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the bytes are compared unchanged; a file that cannot be opened gives an empty
// string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DeviceServices, TheDeviceLayerReadsProtectedArchivesOnlyOnceInstalled) {
  auto dir = platform::TempDir::Create("app-zip");
  ASSERT_TRUE(dir);
  const fs::path archive = dir->path() / "tool.zip";
  ASSERT_TRUE(
      kit::tools::WriteZip(archive, {{"bin/tool.exe", "MZ tool"}, {"readme.txt", "r"}}, "secret"));
  const auto wanted = [](const std::string& name) { return name.ends_with(".exe"); };

  // The extractor is shared by the whole process, so it is cleared first: the refusal below must
  // not depend on what ran earlier.
  device::SetArchiveExtractor(nullptr);
  EXPECT_FALSE(device::ExtractZip(archive, "secret", dir->path() / "before", wanted, true));

  InstallDeviceServices();
  const fs::path out = dir->path() / "after";
  fs::create_directories(out);
  ASSERT_TRUE(device::ExtractZip(archive, "secret", out, wanted, true));
  // The entry was stored as bin/tool.exe but is found directly in the output folder, while
  // readme.txt, which the filter turns down, is not written.
  EXPECT_EQ(Read(out / "tool.exe"), "MZ tool");
  EXPECT_FALSE(fs::exists(out / "readme.txt"));
  // Leaves no extractor behind for tests that follow.
  device::SetArchiveExtractor(nullptr);
}

}  // namespace
}  // namespace velmox::app
