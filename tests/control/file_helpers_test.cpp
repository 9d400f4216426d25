// The file helpers against a fake archive and fake resources in a private
// temporary folder.
#include "control/file_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "platform/files.h"

namespace velmox::control {
namespace {

class FakeResources : public ResourceSource {
 public:
  std::map<std::string, std::vector<std::uint8_t>> items;
  // The key joins type and name, so "tool" of type "BIN" is looked up as "BIN/tool". An empty
  // vector still comes back as a present, zero-length span, which keeps the empty resource apart
  // from the missing one. The span points into items, so it holds only while that entry is left
  // alone.
  std::optional<std::span<const std::uint8_t>> Find(std::string_view name,
                                                    std::string_view type) const override {
    auto it = items.find(std::string(type) + "/" + std::string(name));
    if (it == items.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  }
};

class FakeArchive : public ArchiveReader {
 public:
  struct Member {
    std::string name;
    bool folder;
    std::string data;
  };
  std::vector<Member> members;
  int Count() const override { return static_cast<int>(members.size()); }
  // The index is not checked: i must lie in 0 to Count() - 1.
  bool Entry(int i, std::string& name, bool& folder) const override {
    name = members[i].name;
    folder = members[i].folder;
    return true;
  }
  // Opening the stream truncates a file already there, so the new data replaces the old whole. 0
  // comes back even when the stream could not open, so the tests read the files back.
  int Extract(int i, const std::filesystem::path& target) override {
    std::ofstream(target, std::ios::binary) << members[i].data;
    return 0;
  }
  int Close() override { return 0; }
};

// A file that cannot be opened reads as an empty string, so a missing file has to be tested with
// FileExists instead.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMP");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (old) previous_ = old;
    ::setenv("TMP", dir_->path().c_str(), 1);
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("TMP", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
  }
  // Built before SetUp runs, so this folder is created while TMP still has its earlier value.
  std::optional<platform::TempDir> dir_ = platform::TempDir::Create("file-helpers");
  // Stays empty when TMP was not set, which tells TearDown to unset it rather than set it to "".
  std::optional<std::string> previous_;
};

TEST_F(FileHelpersTest, resource_results_fill_the_path_even_on_failure) {
  FakeResources resources;
  resources.items["BIN/tool"] = {1, 2, 3};
  resources.items["BIN/empty"] = {};
  std::filesystem::path out;
  EXPECT_EQ(DumpResourceToTempFile(resources, "tool.zip", out, "tool", "BIN"), kDumpWritten);
  EXPECT_EQ(Read(out), std::string("\x01\x02\x03"));
  // out still holds the path of tool.zip here, so the next check shows that this call replaced it.
  EXPECT_EQ(DumpResourceToTempFile(resources, "empty.bin", out, "empty", "BIN"), kDumpEmpty);
  EXPECT_EQ(out, dir_->path() / "empty.bin");
  EXPECT_FALSE(FileExists(out)) << "a resource of size 0 creates no file";
  EXPECT_EQ(DumpResourceToTempFile(resources, "x.bin", out, "missing", "BIN"), kDumpNoResource);
}

TEST_F(FileHelpersTest, members_matching_the_pattern_land_flat_in_the_folder) {
  FakeArchive archive;
  // doc/a.bin comes after fw/a.bin and shares its base name: if the pattern let it through, it
  // would overwrite "A" with "doc".
  archive.members = {{"fw/", true, ""},
                     {"fw/a.bin", false, "A"},
                     {"doc/a.bin", false, "doc"},
                     {"fw/sub/b.bin", false, "B"},
                     {"fw/..", false, "escape"}};
  std::filesystem::path out;
  ASSERT_EQ(ExtractZipToTempDir(archive, "skin", out, "fw/*.bin"), 0);
  EXPECT_EQ(Read(out / "a.bin"), "A") << "doc/a.bin does not match fw/*.bin";
  EXPECT_EQ(Read(out / "b.bin"), "B") << "the wildcard spans folders";
  // The iterator does not descend, so a "sub" folder made in out would count as a third entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);
}

TEST_F(FileHelpersTest, extraction_overwrites_same_names_and_keeps_others) {
  // The folder has the name passed to the extraction below, so the files placed here are already
  // in its target.
  std::filesystem::path out = dir_->path() / "pics";
  std::filesystem::create_directories(out);
  std::ofstream(out / "old.jpg") << "old";
  std::ofstream(out / "a.jpg") << "stale";
  FakeArchive archive;
  archive.members = {{"a.jpg", false, "new"}};
  ASSERT_EQ(ExtractZipToTempDir(archive, "pics", out, ""), 0);
  EXPECT_EQ(Read(out / "a.jpg"), "new");
  EXPECT_EQ(Read(out / "old.jpg"), "old");
}

TEST_F(FileHelpersTest, deleting_a_tree_removes_everything_and_a_missing_one_is_fine) {
  const auto root = dir_->path() / "tree";
  std::filesystem::create_directories(root / "a" / "b");
  std::ofstream(root / "a" / "b" / "f") << "x";
  EXPECT_TRUE(FileExists(root)) << "a folder exists too";
  DeleteDirectoryTree(root);
  EXPECT_FALSE(FileExists(root));
  // The root is already gone here and the next path is empty; both calls pass by returning without
  // an exception.
  DeleteDirectoryTree(root);
  DeleteDirectoryTree({});
}

}  // namespace
}  // namespace velmox::control
