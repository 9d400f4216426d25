// The memory a read or a write of the settings file takes: one copy of the
// file, whatever the number of its lines, so a file near the largest a
// settings file can be costs no temporaries several times its size that
// the allocator hands back and faults in again on every read.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"
#include "tests/platform/allocation_cap.h"
#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;

// What a call may hold beyond the file's one copy: its names, the value,
// the temporary file's path, the log's line.
constexpr std::size_t kBeyondTheFile = 64 * 1024;
// Far above what any of the calls below needs; only keeps a runaway from
// taking the machine's memory.
constexpr std::size_t kCap = 256u << 20;

// A file of short keys in a few sections, `bytes` long at most.
std::string FileOfKeys(std::size_t bytes) {
  std::string content;
  for (int section = 0; content.size() < bytes; ++section) {
    const std::string header = "[section" + std::to_string(section) + "]\n";
    if (content.size() + header.size() > bytes) break;
    content += header;
    for (int key = 0; key < 8000; ++key) {
      const std::string line = "key" + std::to_string(key) + "=" + std::to_string(key * 7) + "\n";
      if (content.size() + line.size() > bytes) break;
      content += line;
    }
  }
  return content;
}

TEST(SettingsMemory, AReadHoldsOneCopyOfTheFile) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  // A small file, and one near the largest (a missing key or section is
  // looked for through the whole of it).
  for (const std::size_t bytes : {std::size_t{64} << 10, kMaxSettingsFileBytes - 64}) {
    const std::string content = FileOfKeys(bytes);
    testing::WriteAll(ini, content);
    struct Read {
      const char* name;
      const char* section;
      const char* key;
      const char* reads;
    } reads[] = {
        {"the first key", "section0", "key0", "0"},
        {"a key far into its section", "section0", "key4000", "28000"},
        {"a missing key", "section0", "missing", "<default>"},
        {"a missing section", "missing", "key0", "<default>"},
    };
    for (const Read& read : reads) {
      SCOPED_TRACE(std::string(read.name) + " of a file of " + std::to_string(content.size()) +
                   " bytes");
      std::string value;
      std::size_t peak = 0;
      {
        const testing::AllocationCap cap(kCap);
        value = GetPrivateProfileString(read.section, read.key, "<default>", ini);
        peak = cap.PeakGrowth();
      }
      EXPECT_EQ(value, read.reads);
      EXPECT_LE(peak, content.size() + kBeyondTheFile);
    }
  }
}

TEST(SettingsMemory, AWriteHoldsOneCopyOfTheFile) {
  auto dir = TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path ini = dir->path() / "velmox.ini";
  const std::string content = FileOfKeys(kMaxSettingsFileBytes - 4096);
  struct Write {
    const char* name;
    const char* section;
    std::optional<std::string_view> key, value;
  } writes[] = {
      {"a value replaced by a longer one", "section2", "key100", "a much longer value than before"},
      {"a key added to a section", "section2", "fresh", "1"},
      {"a section added at the end", "fresh", "key", "1"},
      {"a key removed", "section2", "key100", std::nullopt},
      {"a section removed", "section2", std::nullopt, std::nullopt},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    testing::WriteAll(ini, content);
    bool written = false;
    std::size_t peak = 0;
    {
      const testing::AllocationCap cap(kCap);
      written = WritePrivateProfileString(write.section, write.key, write.value, ini);
      peak = cap.PeakGrowth();
    }
    ASSERT_TRUE(written);
    EXPECT_NE(testing::ReadAll(ini), content);
    EXPECT_LE(peak, content.size() + kBeyondTheFile);
  }
}

}  // namespace
}  // namespace velmox::platform
