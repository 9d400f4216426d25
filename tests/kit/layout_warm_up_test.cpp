// Layouts parsed ahead of their windows: a background thread fills the
// parsed-layout cache (each layout with the fragments it includes), and the
// window that opens later builds from what it parsed; a window opened while
// its layout is being parsed waits for that parse instead of parsing again;
// a failed parse leaves the window to parse and report it; a change of the
// skin drops a parse that began before it. Threaded: run under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kit/layout_document.h"
#include "kit/layout_warm_up.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

constexpr char kRow[] = R"(<HorizontalLayout height="20"><Label name="cell"/></HorizontalLayout>)";

std::string Layout(const std::string& name) {
  return R"(<Window size="200,100"><VerticalLayout><Label name=")" + name +
         R"("/><Include source="xml/row.xml" count="3"/></VerticalLayout></Window>)";
}

// A skin archive in memory with a few windows' layouts sharing a fragment.
class LayoutWarmUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ParsedLayouts::Clear();
    const auto zip = testing::MakeZip({{"xml/one.xml", Layout("one")},
                                       {"xml/two.xml", Layout("two")},
                                       {"xml/three.xml", Layout("three")},
                                       {"xml/row.xml", kRow}},
                                      "");
    rm.SetResourceKind(CResourceManager::kResourceZipMemory);
    ASSERT_TRUE(rm.SetResourceZip(zip, ""));
  }
  void TearDown() override { rm.Release(); }
  static bool Builds(const std::string& layout, const char* label) {
    testing::TestWindow window(layout);
    const bool built = window.CreateHidden() && window.GetPaintManager().FindControl(label) &&
                       window.GetPaintManager().FindControl("cell");
    window.DestroyWindow();
    return built;
  }

  CResourceManager& rm = CResourceManager::GetInstance();
};

TEST_F(LayoutWarmUpTest, TheCacheIsFilledAheadAndTheWindowsBuildFromIt) {
  EXPECT_EQ(ParsedLayouts::Find("xml/one.xml"), nullptr);
  LayoutWarmUp warm_up;
  warm_up.Start({"xml/one.xml", "xml/two.xml", "xml/missing.xml", "xml/three.xml"});
  warm_up.Wait();
  EXPECT_TRUE(warm_up.finished());
  std::vector<std::shared_ptr<const LayoutDocument>> ahead;
  for (const char* name : {"xml/one.xml", "xml/two.xml", "xml/three.xml", "xml/row.xml"}) {
    ahead.push_back(ParsedLayouts::Find(name));
    EXPECT_NE(ahead.back(), nullptr) << name << " parsed ahead";
  }
  EXPECT_EQ(ParsedLayouts::Find("xml/missing.xml"), nullptr) << "left for its window to report";

  EXPECT_TRUE(Builds("xml/one.xml", "one"));
  EXPECT_TRUE(Builds("xml/three.xml", "three"));
  EXPECT_EQ(ParsedLayouts::Find("xml/one.xml"), ahead[0]) << "built from the layout parsed ahead";
  EXPECT_EQ(ParsedLayouts::Find("xml/three.xml"), ahead[2]);
  EXPECT_EQ(ParsedLayouts::Find("xml/row.xml"), ahead[3]) << "and its fragment";
  testing::TestWindow missing("xml/missing.xml");
  missing.CreateHidden();
  EXPECT_FALSE(missing.IsSkinLoaded());
  missing.DestroyWindow();
}

TEST_F(LayoutWarmUpTest, WindowsOpenedWhileTheThreadParsesAllBuildAndNothingIsParsedTwice) {
  LayoutWarmUp warm_up;
  warm_up.Start({"xml/three.xml", "xml/two.xml", "xml/one.xml"});
  // The user opens the windows at once, in the other order.
  EXPECT_TRUE(Builds("xml/one.xml", "one"));
  EXPECT_TRUE(Builds("xml/two.xml", "two"));
  const auto one = ParsedLayouts::Find("xml/one.xml");
  const auto two = ParsedLayouts::Find("xml/two.xml");
  warm_up.Wait();
  EXPECT_TRUE(Builds("xml/three.xml", "three"));
  EXPECT_EQ(ParsedLayouts::Find("xml/one.xml"), one) << "whoever parsed it, once";
  EXPECT_EQ(ParsedLayouts::Find("xml/two.xml"), two);
}

TEST_F(LayoutWarmUpTest, AStoppedWarmUpCanStartAgainForTheNextWindowPass) {
  LayoutWarmUp warm_up;
  warm_up.Stop();  // nothing started: nothing to wait for
  warm_up.Start({"xml/one.xml", "xml/three.xml"});
  warm_up.Stop();
  warm_up.Start({"xml/two.xml"});
  warm_up.Wait();
  EXPECT_TRUE(warm_up.finished());
  EXPECT_NE(ParsedLayouts::Find("xml/two.xml"), nullptr);
}

// A parse held open until the test lets it finish; counts its runs.
class HeldParse {
 public:
  explicit HeldParse(std::shared_ptr<const LayoutDocument> result) : result_(std::move(result)) {}
  std::shared_ptr<const LayoutDocument> operator()() {
    ++runs;
    started.set_value();
    release_.get_future().wait();
    return result_;
  }
  void Release() { release_.set_value(); }
  std::atomic<int> runs{0};
  std::promise<void> started;

 private:
  std::shared_ptr<const LayoutDocument> result_;
  std::promise<void> release_;
};

TEST(ParsedLayoutsInFlight, AnOpenerWaitsForTheParseInFlightInsteadOfParsingAgain) {
  ParsedLayouts::Clear();
  HeldParse ahead(LayoutDocument::Parse(Layout("one")));
  std::shared_ptr<const LayoutDocument> parsed_ahead;
  std::thread worker([&] {
    parsed_ahead = ParsedLayouts::FindOrParse("XML_ONE", [&] { return ahead(); });
  });
  ahead.started.get_future().wait();
  std::atomic<int> opener_parses{0};
  std::shared_ptr<const LayoutDocument> opened;
  std::thread opener([&] {
    opened = ParsedLayouts::FindOrParse("XML_ONE", [&] {
      ++opener_parses;
      return LayoutDocument::Parse(Layout("again"));
    });
  });
  // Let the opener reach its wait (it finds the parse in flight either way).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ahead.Release();
  worker.join();
  opener.join();
  EXPECT_EQ(ahead.runs, 1);
  EXPECT_EQ(opener_parses, 0) << "parsed once";
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened, parsed_ahead);
  EXPECT_EQ(ParsedLayouts::Find("XML_ONE"), parsed_ahead);
  ParsedLayouts::Clear();
}

TEST(ParsedLayoutsInFlight, AFailedParseLeavesTheWaiterToParseForItself) {
  ParsedLayouts::Clear();
  HeldParse ahead(nullptr);
  std::thread worker([&] { ParsedLayouts::FindOrParse("XML_BROKEN", [&] { return ahead(); }); });
  ahead.started.get_future().wait();
  int own_parses = 0;
  std::shared_ptr<const LayoutDocument> opened;
  std::thread opener([&] {
    opened = ParsedLayouts::FindOrParse("XML_BROKEN", [&] {
      ++own_parses;
      return LayoutDocument::Parse(Layout("fixed"));
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ahead.Release();
  worker.join();
  opener.join();
  EXPECT_EQ(own_parses, 1);
  EXPECT_NE(opened, nullptr);
  ParsedLayouts::Clear();
}

TEST(ParsedLayoutsInFlight, AParseThatBeganBeforeTheSkinChangedIsNotKept) {
  ParsedLayouts::Clear();
  HeldParse ahead(LayoutDocument::Parse(Layout("old")));
  std::thread worker([&] { ParsedLayouts::FindOrParse("XML_OLD", [&] { return ahead(); }); });
  ahead.started.get_future().wait();
  ParsedLayouts::Clear();  // the resources changed
  ahead.Release();
  worker.join();
  EXPECT_EQ(ParsedLayouts::Find("XML_OLD"), nullptr);
}

}  // namespace
}  // namespace velmox::kit
