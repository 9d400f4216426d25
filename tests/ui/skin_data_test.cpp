// Skin data files: which members are data, the cache marker with the
// archive's content hash, extraction and reuse, and model pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "ui/skin_data_files.h"
#include "ui/skin_package.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

namespace fs = std::filesystem;

// Tests how data files get from the skin archive to disk and back to a reader. A name filter picks
// the members, extraction writes them to a work folder with a marker holding a layout version and
// the archive's hash, and a later run compares that marker to decide between reuse and a new
// extraction. Each fixture test works under its own temporary root, and UseArchive must come
// before extraction because it makes the archive current. The last test covers the separate lookup
// of model pictures.
TEST(SkinDataEntry, SelectsJsonAnywhereSceneFilesUnderVehicleAndAllOfFw) {
  // Case and the kind of slash do not matter. A .json file counts in any folder but needs a name
  // before the dot, while "vehicle/.spf" passes without one. For fw the separator is part of the
  // rule, so neither "fwx/a.bin" nor a bare "fw" is data.
  const struct {
    const char* name;
    bool data;
  } cases[] = {
      {"vehicle/a2b_vehicles.json", true},
      {"deep/x/list.JSON", true},
      {".json", false},
      {"vehicle/scene.spf", true},
      {"VEHICLE\\Scene.SPF", true},
      {"other/scene.spf", false},
      {"vehicle/.spf", true},
      {"vehicle/readme.txt", false},
      {"fw/a.bin", true},
      {"FW/IMAGE.BIN", true},
      {"fw\\x", true},
      {"fwx/a.bin", false},
      {"xml/msg.xml", false},
      {"fw", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSkinDataEntry(c.name), c.data) << c.name;
}

TEST(SkinDataMarker, ReadsVersionAndHash) {
  const struct {
    const char* text;
    int version;
    // Hexadecimal in the file, so 00000000000000ff reads as 255. An absent hash is kept apart from
    // a hash of zero.
    std::optional<std::uint64_t> hash;
  } cases[] = {
      {"version=3\nhash=00000000000000ff\n", 3, 0xff},
      {"OK\n", 1, std::nullopt},
      {"version=2\n", 2, std::nullopt},
      {"version=0\n", 0, std::nullopt},
      {"garbage", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // A bare "OK" counts as version 1; text that is not understood gives version 0 and no hash,
    // not an error.
    const SkinDataMarker m = ParseSkinDataMarker(c.text);
    EXPECT_EQ(m.version, c.version) << c.text;
    EXPECT_EQ(m.hash, c.hash) << c.text;
  }
}

class SkinDataFilesTest : public ::testing::Test {
 protected:
  // The work root lies inside the temporary folder, so dir_ must be declared before root_.
  // Destruction runs the other way and lifts the root before the folder goes.
  SkinDataFilesTest() : dir_(*platform::TempDir::Create("ui-data")), root_(dir_.path() / "work") {}
  // Registers a zip under a resource name and points a copy of the compiled-in model at it.
  // Everything but the archive name stays the same, so two archives used in one test share one
  // data folder.
  void UseArchive(const std::string& name, const std::map<std::string, std::string>& files) {
    testing::RegisterZipResource(name, testing::MakeZip(files));
    model::ModelConfig model = model::CompiledInModel();
    // Clears the whole array first, so no tail of a longer name stays behind the new one.
    std::fill(std::begin(model.mSkinZipIDR), std::end(model.mSkinZipIDR), u'\0');
    // Widens byte by byte, which is right for ASCII names only; the name must also fit the array.
    for (std::size_t i = 0; i < name.size(); ++i) model.mSkinZipIDR[i] = name[i];
    ASSERT_TRUE(SetupSkinResource(model));
  }
  // Asked anew each time, because the folder depends on the model and the work root in force.
  fs::path Folder() const { return *ArchiveSkinData::DataFolder(); }
  platform::TempDir dir_;
  ScopedSkinWorkRoot root_;
  ArchiveSkinData data_;
};

// Three of the five members are data. xml/res.xml and other/skip.spf are there to be left out.
const std::map<std::string, std::string> kSkinV1 = {
    {"xml/res.xml", "<Res/>"},        {"vehicle/a2b_vehicles.json", R"({"vehicles":[]})"},
    {"vehicle/default.spf", "scene"}, {"fw/FIRMWARE.BIN", "v1"},
    {"other/skip.spf", "no"},
};

TEST_F(SkinDataFilesTest, ExtractsDataMembersWritesTheMarkerAndResolvesNames) {
  UseArchive("IDR_DATA_V1", kSkinV1);
  // Before extraction there is no root, so an empty path means "not ready yet".
  EXPECT_TRUE(data_.GetSkinDataRoot().empty());
  ASSERT_TRUE(data_.EnsureOnDisk());
  EXPECT_EQ(data_.GetSkinDataRoot(), Folder());
  EXPECT_TRUE(fs::exists(Folder() / "fw/FIRMWARE.BIN"));
  EXPECT_TRUE(fs::exists(Folder() / "vehicle/default.spf"));
  EXPECT_FALSE(fs::exists(Folder() / "other/skip.spf"));
  EXPECT_FALSE(fs::exists(Folder() / "xml/res.xml"));
  // The stream lives inside the lambda, so the marker file is closed again before the test goes
  // on.
  const SkinDataMarker marker = ParseSkinDataMarker([&] {
    std::ifstream in(Folder() / kSkinDataMarker);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }());
  EXPECT_EQ(marker.version, 3);
  EXPECT_EQ(marker.hash, CurrentSkinArchiveHash());

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(data_.ReadSkinDataFile("vehicle/a2b_vehicles.json", bytes));
  // The reader adds a zero byte after the contents, so text code can use the buffer directly; the
  // comparison leaves that byte out.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), R"({"vehicles":[]})");
  EXPECT_EQ(bytes.back(), 0);
  // Names must stay inside the data folder: a step upwards and an absolute path are both refused.
  EXPECT_FALSE(data_.ReadSkinDataFile("../outside", bytes));
  EXPECT_FALSE(data_.ResolveSkinDataPath("/etc/passwd"));
}

TEST_F(SkinDataFilesTest, AChangedArchiveOrAStaleMarkerIsExtractedAgain) {
  UseArchive("IDR_DATA_A", kSkinV1);
  ASSERT_TRUE(data_.EnsureOnDisk());
  // A later run of the same archive reuses the folder as it is.
  std::ofstream(Folder() / "fw/FIRMWARE.BIN") << "edited";
  // A new object stands for a new start of the program, since data_ has already done its
  // extraction.
  ArchiveSkinData next_run;
  ASSERT_TRUE(next_run.EnsureOnDisk());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(next_run.ReadSkinDataFile("fw/FIRMWARE.BIN", bytes));
  // The edit serves as a tracer: it survives when the folder is reused and disappears when the
  // archive is extracted again.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), "edited");

  // Same model, same layout version, new archive contents: extracted again.
  auto v2 = kSkinV1;
  v2["fw/FIRMWARE.BIN"] = "v2";
  // Folder and layout version stay the same, so the content hash in the marker is what gives the
  // change away.
  UseArchive("IDR_DATA_B", v2);
  ArchiveSkinData third_run;
  ASSERT_TRUE(third_run.EnsureOnDisk());
  ASSERT_TRUE(third_run.ReadSkinDataFile("fw/FIRMWARE.BIN", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), "v2");

  for (const char* stale : {"ok\n", "version=2\n"}) {
    // The temporary stream closes at the end of the statement, so the stale marker is on disk
    // before the next run reads it.
    std::ofstream(Folder() / kSkinDataMarker) << stale;
    std::ofstream(Folder() / "fw/FIRMWARE.BIN") << "edited";
    ArchiveSkinData run;
    ASSERT_TRUE(run.EnsureOnDisk()) << stale;
    ASSERT_TRUE(run.ReadSkinDataFile("fw/FIRMWARE.BIN", bytes));
    // The archive still holds "v2", so its return shows that the marker alone forced the
    // extraction.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), "v2") << stale;
  }
}

TEST_F(SkinDataFilesTest, AnArchiveWithoutDataSetsTheRootButReportsNothingExtracted) {
  UseArchive("IDR_DATA_NONE", {{"xml/res.xml", "<Res/>"}});
  // False here means that no member was data, not that the work failed: the root is set and the
  // marker is written all the same.
  EXPECT_FALSE(data_.ExtractSkinData(false));
  EXPECT_EQ(data_.GetSkinDataRoot(), Folder());
  EXPECT_TRUE(fs::exists(Folder() / kSkinDataMarker));
}

TEST_F(SkinDataFilesTest, PlainFolderSkinsNeedNoExtraction) {
  // With a plain folder as the source, the data files can be read where they lie, so both calls
  // below succeed without creating the work folder.
  kit::CResourceManager::GetInstance().SetResourceKind(kit::CResourceManager::kResourceFile);
  EXPECT_TRUE(data_.EnsureOnDisk());
  EXPECT_TRUE(data_.ForceRefreshExtract());
  EXPECT_FALSE(fs::exists(Folder()));
  const auto path = data_.ResolveSkinDataPath("vehicle/a2b_vehicles.json");
  ASSERT_TRUE(path);
  EXPECT_NE(path->string().find("skin"), std::string::npos) << *path;
}

TEST(ModelPicturesTest, TheEmptyPictureArchiveGivesAFolderWithoutPictures) {
  auto dir = platform::TempDir::Create("ui-pics");
  ScopedSkinWorkRoot root(dir->path() / "work");
  fs::path path;
  // Reports that there is no picture but still fills in the path, so the result must be checked
  // before the path is used. The file name is the number with ".jpg".
  EXPECT_FALSE(ModelPictures::Instance().GetPicturePath(124, path));
  EXPECT_EQ(path.filename(), "124.jpg");
}

}  // namespace
}  // namespace velmox::ui
