// Files parsed ahead: a worker reads and parses layouts and language files
// while the program starts, and the window that needs one takes it parsed,
// once; an announced file the worker has not begun is the window's to parse
// at once, and the worker then skips it; a change of the skin source drops
// what was parsed ahead. (The worker and the window at the same time:
// parsed_ahead_thread_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/layout_document.h"
#include "kit/resource_manager.h"
#include "kit/zip_archive.h"
#include "kit_test_support.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

constexpr char kLayout[] = R"(<Window size="80,20"><Label name="first" text="${tips}"/></Window>)";
constexpr char kLaterLayout[] =
    R"(<Window size="80,20"><Label name="second" text="${tips}"/></Window>)";
constexpr char kTexts[] = R"(<Language><Text id="tips" value="Tips"/></Language>)";
constexpr char kLaterTexts[] = R"(<Language><Text id="tips" value="Later"/></Language>)";

// A skin of plain files in a private folder.
class ParsedAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_);
    std::filesystem::create_directories(dir_->path() / "xml");
    std::filesystem::create_directories(dir_->path() / "lan");
    Write("xml/main.xml", kLayout);
    Write("lan/en.xml", kTexts);
    rm.SetResourceKind(CResourceManager::kResourceFile);
    rm.SetResourcePath(dir_->path().string() + "/");
  }
  void TearDown() override { rm.Release(); }
  void Write(const std::string& name, std::string_view text) {
    ASSERT_FALSE(platform::WriteFileAtomically(dir_->path() / name, text)) << name;
  }
  // Builds a hidden window from `layout`; the names of the labels it holds.
  static bool Builds(const std::string& layout, const char* label) {
    testing::TestWindow window(layout);
    if (!window.CreateHidden()) return false;
    const bool found = window.GetPaintManager().FindControl(label) != nullptr;
    window.DestroyWindow();
    return found;
  }

  std::optional<platform::TempDir> dir_ = platform::TempDir::Create("parsed-ahead");
  CResourceManager& rm = CResourceManager::GetInstance();
};

TEST_F(ParsedAhead, AWindowBuildsFromTheLayoutParsedAheadWhichIsHandedOverOnce) {
  rm.PrefetchLayout("xml/main.xml");
  Write("xml/main.xml", kLaterLayout);  // what a second read would find
  EXPECT_TRUE(Builds("xml/main.xml", "first")) << "built from the layout parsed ahead";
  EXPECT_EQ(rm.TakePrefetchedLayout("xml/main.xml"), nullptr) << "handed over once";
  EXPECT_TRUE(Builds("xml/main.xml", "second")) << "then read again";
}

TEST_F(ParsedAhead, ALayoutHandedOverIsFreedWhenStartUpReleasesItOrTheSkinChanges) {
  rm.PrefetchLayout("xml/main.xml");
  std::weak_ptr<const LayoutDocument> first = rm.TakePrefetchedLayout("xml/main.xml");
  EXPECT_FALSE(first.expired()) << "kept after the window let go of it";
  rm.ReleaseTakenLayouts();
  EXPECT_TRUE(first.expired());

  rm.PrefetchLayout("xml/main.xml");
  std::weak_ptr<const LayoutDocument> second = rm.TakePrefetchedLayout("xml/main.xml");
  rm.SetResourcePath(dir_->path().string() + "/");
  EXPECT_TRUE(second.expired()) << "a change of the skin source frees it too";
}

TEST_F(ParsedAhead, MissingAndBrokenLayoutsAreNotKeptSoTheWindowReportsThem) {
  Write("xml/broken.xml", "<Window><Label");
  for (const char* name : {"xml/broken.xml", "xml/none.xml"}) {
    rm.PrefetchLayout(name);
    EXPECT_EQ(rm.TakePrefetchedLayout(name), nullptr) << name;
  }
  testing::TestWindow broken("xml/broken.xml");
  broken.CreateHidden();
  EXPECT_FALSE(broken.IsSkinLoaded());
  EXPECT_NE(broken.GetSkinError().find("does not build"), std::string::npos)
      << broken.GetSkinError();
  broken.DestroyWindow();
}

TEST_F(ParsedAhead, ALanguageLoadTakesTheTextsParsedAhead) {
  rm.PrefetchLanguage("lan/en.xml");
  Write("lan/en.xml", kLaterTexts);
  ASSERT_EQ(rm.LoadLanguage("lan/en.xml", "en"), 1);
  EXPECT_EQ(rm.GetText("${tips}"), "Tips") << "the texts parsed ahead";
  ASSERT_EQ(rm.LoadLanguage("lan/en.xml", "en"), 1);
  EXPECT_EQ(rm.GetText("${tips}"), "Later") << "a second load reads the file";
  rm.PrefetchLanguage("lan/none.xml");
  EXPECT_EQ(rm.LoadLanguage("lan/none.xml", "ru"), 0) << "a missing file still fails";
}

// The window never waits for a file whose parse has not begun: it reads the
// file itself, and the worker, coming to it later, leaves it alone.
TEST_F(ParsedAhead, AnAnnouncedFileNotBegunIsTheWindowsToParseAndTheWorkerSkipsIt) {
  const std::vector<std::string> layouts{"xml/main.xml"};
  const std::vector<std::string> languages{"lan/en.xml"};
  rm.AnnouncePrefetch(layouts, languages);
  EXPECT_TRUE(Builds("xml/main.xml", "first")) << "the window read the layout itself";
  ASSERT_EQ(rm.LoadLanguage("lan/en.xml", "en"), 1);
  EXPECT_EQ(rm.GetText("${tips}"), "Tips");

  Write("xml/main.xml", kLaterLayout);
  Write("lan/en.xml", kLaterTexts);
  rm.PrefetchLayout("xml/main.xml");
  rm.PrefetchLanguage("lan/en.xml");
  EXPECT_EQ(rm.TakePrefetchedLayout("xml/main.xml"), nullptr) << "nothing parsed for nobody";
  ASSERT_EQ(rm.LoadLanguage("lan/en.xml", "en"), 1);
  EXPECT_EQ(rm.GetText("${tips}"), "Later")
      << "the file read afresh, not texts kept from the worker";
}

TEST_F(ParsedAhead, AChangeOfTheSkinSourceDropsWhatWasParsedAhead) {
  rm.PrefetchLayout("xml/main.xml");
  rm.PrefetchLanguage("lan/en.xml");
  rm.SetResourcePath(dir_->path().string() + "/");
  EXPECT_EQ(rm.TakePrefetchedLayout("xml/main.xml"), nullptr);
  Write("lan/en.xml", kLaterTexts);
  ASSERT_EQ(rm.LoadLanguage("lan/en.xml", "en"), 1);
  EXPECT_EQ(rm.GetText("${tips}"), "Later") << "read from the new source";
}

// Start-up's worker and the window read the skin archive at the same time.
TEST(ZipArchiveReads, ReadsFromTwoThreadsTakeTurns) {
  std::map<std::string, std::string> members;
  for (int i = 0; i < 8; ++i) {
    members["m" + std::to_string(i) + ".txt"] = std::string(3000 + i * 977, 'a' + i);
  }
  for (const char* password : {"", "pw"}) {
    const auto bytes = testing::MakeZip(members, password);
    auto archive = ZipArchive::OpenMemory(bytes, password);
    ASSERT_NE(archive, nullptr);
    std::atomic<int> wrong{0};
    auto reader = [&] {
      std::vector<std::uint8_t> out;
      for (int round = 0; round < 50; ++round) {
        for (const auto& [name, text] : members) {
          const auto index = archive->Find(name);
          if (!index || archive->Read(*index, out) != ZipResult::kOk ||
              std::string(out.begin(), out.end()) != text) {
            ++wrong;
          }
        }
      }
    };
    std::thread other(reader);
    reader();
    other.join();
    EXPECT_EQ(wrong, 0) << "password \"" << password << "\"";
  }
}

}  // namespace
}  // namespace velmox::kit
