/*
 * Checks the on-disk cache of smoothed measurement points: how an entry is named, what its bytes
 * hold and which entries a load refuses. SetUp points XDG_CACHE_HOME at a fresh folder before the
 * cache functions run, so entries land there, and TearDown restores the variable. Tests store
 * points with WriteAutoEqCacheFile, reach the raw bytes through ReadEntry and WriteEntry, and let
 * LoadCachedSmoothing judge the result. The measurement path, its CRC and the record index
 * together select an entry.
 */
#include "measurement/smoothing_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velmox::measurement {
namespace {

namespace fs = std::filesystem;

// Every test gets its own cache home.
class SmoothingCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = platform::TempDir::Create("cache-test");
    ASSERT_TRUE(home_);
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned. A variable that was not set leaves saved_ empty, and TearDown then unsets it
    // instead of restoring an empty value.
    const char* old = std::getenv("XDG_CACHE_HOME");
    if (old) saved_ = old;
    ::setenv("XDG_CACHE_HOME", home_->path().c_str(), 1);
    measurement_ = home_->path() / "cabin.mdat";
    std::ofstream(measurement_) << "123456789";
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

  // Frequencies rise strictly, as a loadable entry needs: Points(3) gives 20, 40, 60 with levels
  // 70, 70.25, 70.5. These values are exact in binary, so they can be compared with EXPECT_EQ
  // after a round trip.
  static std::vector<MeasurementPoint> Points(int n) {
    std::vector<MeasurementPoint> points(n);
    for (int i = 0; i < n; ++i) points[i] = {20.0 * (i + 1), 70.0 + 0.25 * i};
    return points;
  }

  std::string ReadEntry(std::uint32_t crc, std::uint32_t index) {
    std::ifstream in(BuildAutoEqCachePath(measurement_, crc, index), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteEntry(std::uint32_t crc, std::uint32_t index, const std::string& bytes) {
    std::ofstream(BuildAutoEqCachePath(measurement_, crc, index), std::ios::binary) << bytes;
  }

  std::optional<platform::TempDir> home_;
  std::optional<std::string> saved_;
  fs::path measurement_;
};

TEST_F(SmoothingCacheTest, CrcAndKeyFollowTheirStandardDefinitions) {
  std::uint32_t crc = 0;
  ASSERT_TRUE(FileCrc32(measurement_, &crc));
  EXPECT_EQ(crc, 0xCBF43926u) << "CRC-32 of \"123456789\"";
  EXPECT_FALSE(FileCrc32(home_->path() / "missing", &crc));
  EXPECT_FALSE(FileCrc32("", &crc));

  // FNV-1a 64 over 61 00 2F 00 (UTF-16 "a/") then 78 56 34 12.
  EXPECT_EQ(HashAutoEqCacheKey("a/", 0x12345678), 0xc50ef53b4dba50f3ull);
  // Two spellings of one file are two keys.
  EXPECT_NE(HashAutoEqCacheKey("/data/Cabin.mdat", 1), HashAutoEqCacheKey("/data/cabin.mdat", 1));
  EXPECT_NE(HashAutoEqCacheKey("cabin.mdat", 1), HashAutoEqCacheKey("./cabin.mdat", 1));
}

TEST_F(SmoothingCacheTest, EntriesLiveInAPrivateFolderNamedByKeyAndIndex) {
  const fs::path entry = BuildAutoEqCachePath("a/", 0x12345678, 3);
  EXPECT_EQ(entry, home_->path() / "velmox_auto_eq_cache" / "c50ef53b4dba50f3_3.bin");
  struct stat info {};
  // lstat describes a link itself rather than its target, and the mask below drops the file type
  // bits. No entry has been written yet, so building the path must already have created the
  // folder.
  ASSERT_EQ(::lstat(entry.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder name taken by a link (someone else's folder, for instance)
  // is not used.
  const fs::path elsewhere = home_->path() / "elsewhere";
  fs::create_directory(elsewhere);
  // remove takes away a folder only when it is empty, which holds because building a path creates
  // the folder but no entry file.
  fs::remove(entry.parent_path());
  fs::create_directory_symlink(elsewhere, entry.parent_path());
  EXPECT_TRUE(BuildAutoEqCachePath("a/", 1, 0).empty());
  EXPECT_FALSE(WriteAutoEqCacheFile(measurement_, 1, 0, Points(3)));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SmoothingCacheTest, AWrittenEntryReadsBackForItsOwnFileAndRecordOnly) {
  const auto points = Points(40);
  ASSERT_TRUE(WriteAutoEqCacheFile(measurement_, 0xCBF43926u, 2, points));
  const std::string bytes = ReadEntry(0xCBF43926u, 2);
  // A 32-byte header and 16 bytes a point: 32 + 40 * 16 = 672.
  ASSERT_EQ(bytes.size(), 32u + 40 * 16);
  EXPECT_EQ(bytes.substr(0, 4), "SEQA");

  std::vector<MeasurementPoint> loaded;
  ASSERT_TRUE(LoadCachedSmoothing(measurement_, 0xCBF43926u, 2, &loaded));
  ASSERT_EQ(loaded.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(loaded[i].frequency, points[i].frequency);
    EXPECT_EQ(loaded[i].value, points[i].value);
  }
  EXPECT_FALSE(LoadCachedSmoothing(measurement_, 0xCBF43926u, 1, &loaded)) << "other record";
  // A refused load empties the output, which still held the 40 points of the successful one.
  EXPECT_TRUE(loaded.empty());
  EXPECT_FALSE(LoadCachedSmoothing(measurement_, 0xCBF43927u, 2, &loaded)) << "changed file";
  EXPECT_FALSE(LoadCachedSmoothing(home_->path() / "." / "cabin.mdat", 0xCBF43926u, 2, &loaded))
      << "another spelling of the path";

  // The entry renamed to another record index is not that record's.
  fs::rename(BuildAutoEqCachePath(measurement_, 0xCBF43926u, 2),
             BuildAutoEqCachePath(measurement_, 0xCBF43926u, 5));
  // The name now matches index 5, so the refusal must come from what the entry itself records.
  EXPECT_FALSE(LoadCachedSmoothing(measurement_, 0xCBF43926u, 5, &loaded));

  EXPECT_FALSE(WriteAutoEqCacheFile(measurement_, 1, 0, {}));
  EXPECT_FALSE(WriteAutoEqCacheFile("", 1, 0, points));
}

TEST_F(SmoothingCacheTest, DamagedEntriesAreIgnoredAndRewritten) {
  const std::uint32_t crc = 77;
  ASSERT_TRUE(WriteAutoEqCacheFile(measurement_, crc, 0, Points(4)));
  const std::string good = ReadEntry(crc, 0);
  // Overwrites four bytes in little-endian order: 78 at offset 8 becomes 4E 00 00 00.
  const auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Each case damages a valid 96-byte entry, 32 + 4 * 16. The edits show the layout: version at
  // offset 4, CRC at 8, count at 24, points from 32, each a frequency followed by a level. The
  // last case copies the first frequency over the second, so 20, 20 is refused: frequencies must
  // rise strictly.
  const Case cases[] = {
      {"truncated after the header", [](std::string& s) { s.resize(32); }},
      {"one point short", [](std::string& s) { s.resize(s.size() - 1); }},
      {"short header", [](std::string& s) { s.resize(31); }},
      {"count 0", [&](std::string& s) { put32(s, 24, 0); }},
      {"count 10,000,001", [&](std::string& s) { put32(s, 24, 10000001); }},
      {"count far past the file", [&](std::string& s) { put32(s, 24, 10000000); }},
      {"magic", [](std::string& s) { s[0] = 'X'; }},
      {"version 2", [&](std::string& s) { put32(s, 4, 2); }},
      {"stored CRC", [&](std::string& s) { put32(s, 8, 78); }},
      {"stored key", [](std::string& s) { s[20] ^= 1; }},
      {"NaN level",
       [](std::string& s) { s.replace(32 + 8, 8, std::string("\0\0\0\0\0\0\xf8\x7f", 8)); }},
      {"falling frequencies", [](std::string& s) { s.replace(32 + 16, 8, s.substr(32, 8)); }},
  };
  std::vector<MeasurementPoint> loaded;
  for (const auto& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    WriteEntry(crc, 0, bytes);
    EXPECT_FALSE(LoadCachedSmoothing(measurement_, crc, 0, &loaded)) << c.name;
    EXPECT_TRUE(loaded.empty()) << c.name;
  }
  std::string padded = good + "extra bytes";
  WriteEntry(crc, 0, padded);
  EXPECT_TRUE(LoadCachedSmoothing(measurement_, crc, 0, &loaded)) << "bytes past the points";

  // After the damage the entry is simply written again.
  WriteEntry(crc, 0, good.substr(0, 32));
  ASSERT_TRUE(WriteAutoEqCacheFile(measurement_, crc, 0, Points(4)));
  EXPECT_TRUE(LoadCachedSmoothing(measurement_, crc, 0, &loaded));
  EXPECT_EQ(loaded.size(), 4u);
}

TEST_F(SmoothingCacheTest, AnEntryThatIsALinkIsNotFollowed) {
  const fs::path target = home_->path() / "planted.bin";
  // The entry moved to the target is valid for this CRC and index, so the link is the only reason
  // left for the load to fail.
  ASSERT_TRUE(WriteAutoEqCacheFile(measurement_, 5, 0, Points(3)));
  fs::rename(BuildAutoEqCachePath(measurement_, 5, 0), target);
  fs::create_symlink(target, BuildAutoEqCachePath(measurement_, 5, 0));
  std::vector<MeasurementPoint> loaded;
  EXPECT_FALSE(LoadCachedSmoothing(measurement_, 5, 0, &loaded));
}

}  // namespace
}  // namespace velmox::measurement
