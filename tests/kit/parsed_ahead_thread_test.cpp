// Start-up's worker parsing the main window's files while the window asks
// for them, as the program starts: whichever comes first, the window gets
// every file parsed, exactly once, and never waits for a parse that has not
// begun.
// Threaded: run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/layout_document.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

constexpr char kLayout[] =
    R"(<Window size="80,20"><VerticalLayout><Label name="first" text="${tips}"/>)"
    R"(<Label name="second"/></VerticalLayout></Window>)";
constexpr char kTexts[] = R"(<Language><Text id="tips" value="Tips"/></Language>)";

class ParsedAheadRace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_);
    std::filesystem::create_directories(dir_->path() / "xml");
    std::filesystem::create_directories(dir_->path() / "lan");
    ASSERT_FALSE(platform::WriteFileAtomically(dir_->path() / "xml/main.xml", kLayout));
    ASSERT_FALSE(platform::WriteFileAtomically(dir_->path() / "lan/en.xml", kTexts));
    rm.SetResourceKind(CResourceManager::kResourceFile);
    rm.SetResourcePath(dir_->path().string() + "/");
  }
  void TearDown() override { rm.Release(); }

  std::optional<platform::TempDir> dir_ = platform::TempDir::Create("parsed-ahead-race");
  CResourceManager& rm = CResourceManager::GetInstance();
  const std::vector<std::string> layouts_{"xml/main.xml"};
  const std::vector<std::string> languages_{"lan/en.xml"};
};

TEST_F(ParsedAheadRace, TheWindowGetsEveryFileOnceWhicheverThreadComesFirst) {
  for (int run = 0; run < 200; ++run) {
    rm.AnnouncePrefetch(layouts_, languages_);
    std::thread worker([this] {
      rm.PrefetchLayout("xml/main.xml");
      rm.PrefetchLanguage("lan/en.xml");
    });
    testing::TestWindow window("xml/main.xml");
    const bool built = window.CreateHidden() && window.GetPaintManager().FindControl("second");
    const int loaded = rm.LoadLanguage("lan/en.xml", "en");
    window.DestroyWindow();
    worker.join();
    ASSERT_TRUE(built) << "run " << run;
    ASSERT_EQ(loaded, 1) << "run " << run;
    ASSERT_EQ(rm.GetText("${tips}"), "Tips") << "run " << run;
    // A file the window parsed itself was not parsed again by the worker.
    ASSERT_EQ(rm.TakePrefetchedLayout("xml/main.xml"), nullptr) << "run " << run;
    rm.ReleaseTakenLayouts();
  }
}

}  // namespace
}  // namespace velmox::kit
