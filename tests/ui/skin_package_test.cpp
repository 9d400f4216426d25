// Skin package set-up: the single archive, base plus delta with the delete
// manifest, the private work folder and the development merge.
#include "ui/skin_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/resource_manager.h"
#include "kit/tools/crafted_zip.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

namespace fs = std::filesystem;
using kit::CResourceManager;

// Creates the parent folders first, since std::ofstream opens no file in a missing folder. An
// existing file is truncated, so a second call on the same path replaces the text.
void Write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Zeroes the whole field before copying, so no tail of a longer earlier value stays behind the new
// one. An empty value clears the field. The value must be shorter than 128 units to leave a
// closing zero.
void SetField(char16_t (&field)[128], std::u16string_view value) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(value.begin(), value.end(), field);
}

class SkinPackage : public ::testing::Test {
 protected:
  SkinPackage() : dir_(*platform::TempDir::Create("ui-skin")), root_(dir_.path() / "work") {}
  fs::path Work() const { return dir_.path() / "work"; }
  // Must stay declared before root_: members are built in this order, and root_ takes its path
  // from dir_. They are destroyed in reverse, so the folder outlives the work root set inside it.
  platform::TempDir dir_;
  ScopedSkinWorkRoot root_;
};

TEST_F(SkinPackage, TheWorkFolderIsPrivateAndARedirectedOneIsRefused) {
  const auto root = SkinWorkRoot();
  ASSERT_TRUE(root);
  struct stat st {};
  // lstat does not follow a symbolic link, so the mode checked next belongs to the entry at this
  // path and not to a link's target.
  ASSERT_EQ(::lstat(root->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::create_directory(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "link");
  // The link leads to a real folder, so the refusal below comes from the link and not from a
  // missing target.
  ScopedSkinWorkRoot linked(dir_.path() / "link");
  EXPECT_FALSE(SkinWorkRoot()) << "a symbolic link is never used as the work folder";
  EXPECT_FALSE(MergedSkinFolder(124));
}

TEST_F(SkinPackage, ManifestEntriesAreActedOnOnlyWhenSafe) {
  const fs::path skin = Work() / "skin";
  const fs::path outside = dir_.path() / "outside.txt";
  const struct {
    const char* entry;   // as written in the manifest
    const char* target;  // the file the entry would reach, relative to the skin
    bool deleted;
  } cases[] = {
      {"img/a.png", "img/a.png", true},       // forward slashes
      {"img\\b.png", "img/b.png", true},      // backslashes
      {"  img/c.png \t", "img/c.png", true},  // trimmed
      {"folder", "folder/inner.txt", true},   // a whole folder
      {"#img/d.png", "img/d.png", false},     // a comment
      {"\\img\\e.png", "img/e.png", false},   // starts with a separator
      {"/img/f.png", "img/f.png", false},
      {"img/../img/g.png", "img/g.png", false},         // ".."
      {"C:img/h.png", "img/h.png", false},              // ":"
      {"through/secret.txt", "../outside.txt", false},  // through a symbolic link
  };
  // If the mark were kept as part of the first entry, that entry would not match img/a.png and the
  // first row would fail.
  std::string manifest = "\xEF\xBB\xBF";  // a byte-order mark before the first entry
  for (const auto& c : cases) {
    Write(skin / c.target, "x");
    // The entries end in a carriage return as well as a line feed, so the return must be dropped
    // before the name is looked up.
    manifest += std::string(c.entry) + "\r\n";
  }
  // Blank lines must be skipped: an empty entry joined to the skin path would name the skin folder
  // itself, and the rows expected to stay would be lost.
  manifest += "\n\n";
  Write(outside, "keep");
  // The link points at the temporary folder, so the entry through/secret.txt would reach the
  // secret.txt written there, outside the skin.
  fs::create_directory_symlink(dir_.path(), skin / "through");
  Write(dir_.path() / "secret.txt", "keep");
  Write(skin / kDeleteManifest, manifest);
  ASSERT_TRUE(ApplyDeleteManifest(skin));
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(skin / c.target), !c.deleted) << c.entry;
  }
  EXPECT_TRUE(fs::exists(dir_.path() / "secret.txt"));
  // A folder without a manifest is a success with nothing to delete.
  EXPECT_TRUE(ApplyDeleteManifest(dir_.path() / "no-manifest-here"));
}

TEST_F(SkinPackage, BasePlusDeltaMergesWithTheDeltaWinningAndTheManifestApplied) {
  testing::RegisterZipResource(
      "IDR_MERGE_BASE",
      testing::MakeZip({{"xml/res.xml", R"(<Res><Xml id="XML_MSG" path="xml\msg.xml"/></Res>)"},
                        {"xml/msg.xml", "base"},
                        {"old.png", "old"},
                        {"fw/base.bin", "fw"}}));
  // The manifest travels in the delta but acts on files from the base: old.png goes, while the
  // line for fw/base.bin is a comment and leaves that file in place.
  testing::RegisterZipResource(
      "IDR_MERGE_DELTA", testing::MakeZip({{"xml/msg.xml", "delta"},
                                           {"delete_manifest.txt", "old.png\n# fw/base.bin\n"}}));
  model::ModelConfig model = model::CompiledInModel();
  model.mSkinZipMode = model::kSkinZipModeBaseDelta;
  SetField(model.mSkinBaseZipIDR, u"IDR_MERGE_BASE");
  SetField(model.mSkinDeltaZipIDR, u"IDR_MERGE_DELTA");
  // Planted before set-up, in the same folder the merge will use, to show that leftovers do not
  // mix with the new skin.
  Write(*MergedSkinFolder(model.mSwModelID) / "stale.txt", "from an earlier run");

  ASSERT_TRUE(SetupSkinResource(model));
  const fs::path merged = *MergedSkinFolder(model.mSwModelID);
  auto& rm = CResourceManager::GetInstance();
  // Set-up also returns true when it falls back to the single archive, so the resource kind is
  // what shows that the merged folder is in use.
  EXPECT_EQ(rm.GetResourceKind(), CResourceManager::kResourceFile);
  EXPECT_EQ(Read(merged / "xml/msg.xml"), "delta");
  EXPECT_FALSE(fs::exists(merged / "old.png"));
  EXPECT_TRUE(fs::exists(merged / "fw/base.bin"));
  EXPECT_FALSE(fs::exists(merged / "stale.txt")) << "the folder is emptied first";
  EXPECT_EQ(rm.GetXmlPath("XML_MSG"), "xml\\msg.xml");
  const auto text = rm.ReadFile("xml/msg.xml");
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "delta");
}

TEST_F(SkinPackage, AnIncompleteOrFailingMergeFallsBackToTheSingleArchive) {
  testing::RegisterZipResource("IDR_MERGE_NO_LIST", testing::MakeZip({{"a.png", "a"}}));
  const struct {
    std::int32_t mode;
    std::u16string_view base;
    std::u16string_view delta;
  } cases[] = {
      {model::kSkinZipModeBaseDelta, u"IDR_MERGE_NO_LIST", u""},                   // no delta
      {model::kSkinZipModeBaseDelta, u"IDR_MERGE_NO_LIST", u"IDR_MISSING"},        // delta missing
      {model::kSkinZipModeBaseDelta, u"IDR_MERGE_NO_LIST", u"IDR_MERGE_NO_LIST"},  // no res.xml
      {model::kSkinZipModeFull, u"IDR_MERGE_NO_LIST", u"IDR_MERGE_NO_LIST"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps the compiled-in single archive name, which is what the
    // fallback loads.
    model::ModelConfig model = model::CompiledInModel();
    model.mSkinZipMode = c.mode;
    SetField(model.mSkinBaseZipIDR, c.base);
    SetField(model.mSkinDeltaZipIDR, c.delta);
    ASSERT_TRUE(SetupSkinResource(model));
    EXPECT_EQ(CResourceManager::GetInstance().GetResourceKind(),
              CResourceManager::kResourceZipMemory);
    // The archive offered for merging has no resource list, so a path for XML_MSG can come only
    // from the single archive.
    EXPECT_FALSE(CResourceManager::GetInstance().GetXmlPath("XML_MSG").empty());
  }
  // With an error code, exists returns false on failure instead of throwing. The folder itself may
  // remain; the check fails only if it holds an xml entry.
  std::error_code ec;
  EXPECT_FALSE(fs::exists(Work() / "velmox_skin_124", ec) &&
               fs::exists(Work() / "velmox_skin_124" / "xml", ec))
      << "no merged skin is left in use";
}

TEST_F(SkinPackage, ASingleArchiveNeedsNoFolder) {
  ASSERT_TRUE(SetupSkinResource(model::CompiledInModel()));
  EXPECT_EQ(CResourceManager::GetInstance().GetResourceKind(),
            CResourceManager::kResourceZipMemory);
  // The fixture names this folder without creating it, so its presence here would mean that set-up
  // had written to disk.
  EXPECT_FALSE(fs::exists(Work())) << "nothing is written for a single archive";
  EXPECT_NE(CurrentSkinArchiveHash(), 0u);
}

TEST_F(SkinPackage, AnArchiveWithAnUnsafeMemberIsNotExtractedAtAll) {
  // The harmless member comes first: an extractor that checked names while writing would already
  // have left a.txt behind when it met the second.
  testing::RegisterZipResource("IDR_UNSAFE",
                               testing::MakeZip({{"a.txt", "a"}, {"../escape.txt", "x"}}));
  const fs::path folder = Work() / "unsafe";
  ASSERT_TRUE(PrepareEmptyDirectory(folder));
  EXPECT_FALSE(ExtractZipResource("IDR_UNSAFE", folder, ""));
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  EXPECT_FALSE(fs::exists(Work() / "escape.txt"));
  EXPECT_FALSE(ExtractZipResource("", folder, ""));
  EXPECT_FALSE(ExtractZipResource("IDR_NOT_THERE", folder, ""));
}

// A skin member named as another's temporary file ("x.part" before "x")
// keeps its own bytes: each member is written under a temporary name no
// member can have.
TEST_F(SkinPackage, AMemberNamedAsAnothersTemporaryFileKeepsItsBytes) {
  kit::tools::CraftedZip zip;
  // Placed ahead of main.xml, so a temporary file called main.xml.part would overwrite this member
  // when the next one is written.
  zip.AddMember("xml/main.xml.part", "<the member named main.xml.part/>");
  zip.AddMember("xml/main.xml", "<the member main.xml/>", true);
  testing::RegisterZipResource("IDR_PART_NAMES", zip.Finish());
  const fs::path folder = Work() / "parts";
  ASSERT_TRUE(PrepareEmptyDirectory(folder));
  ASSERT_TRUE(ExtractZipResource("IDR_PART_NAMES", folder, ""));
  EXPECT_EQ(Read(folder / "xml" / "main.xml.part"), "<the member named main.xml.part/>");
  EXPECT_EQ(Read(folder / "xml" / "main.xml"), "<the member main.xml/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "xml"), fs::directory_iterator()), 2)
      << "no temporary file is left";
}

TEST_F(SkinPackage, DevelopmentSkinInheritsItsBaseFolder) {
  const fs::path base = dir_.path() / "skins" / "Base";
  const fs::path skin = dir_.path() / "skins" / "Model";
  Write(base / "xml/res.xml", "base list");
  Write(base / "common.png", "base");
  Write(base / "FW/base.bin", "not copied");
  Write(skin / "common.png", "model");
  Write(skin / "fw/model.bin", "model fw");
  Write(skin / kDebugSkinBase, "  \tBase\r\nignored words");
  // The appended empty part gives the path a trailing separator. Its parent_path would then be the
  // Model folder itself, yet Base must still be found beside Model.
  const auto found = ReadDebugSkinBase(skin / "");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir_.path() / "skins" / "Base");
  const auto merged = TryPreMergeDebugSkin(skin, 124);
  ASSERT_TRUE(merged);
  EXPECT_EQ(Read(*merged / "common.png"), "model");
  EXPECT_EQ(Read(*merged / "xml/res.xml"), "base list");
  // The model's own fw folder is present in the merge, so this check relies on a file system that
  // tells upper from lower case.
  EXPECT_FALSE(fs::exists(*merged / "FW")) << "the base's firmware folder is skipped";
  EXPECT_EQ(Read(*merged / "fw/model.bin"), "model fw");

  // The base must be a plain name of an existing sibling folder. Joining an absolute path such as
  // /etc discards the left side, so it would leave the skins folder altogether.
  for (const char* word : {"../Base", "Missing", "/etc"}) {
    Write(skin / kDebugSkinBase, word);
    EXPECT_FALSE(ReadDebugSkinBase(skin)) << word;
  }
}

}  // namespace
}  // namespace velmox::ui
