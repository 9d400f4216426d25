// Building part of a layout: a window may leave named parts out for good or
// build them later into their place; and a skin's layouts are parsed once
// per process while the skin stays the same.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/container.h"
#include "kit/dialog_builder.h"
#include "kit/layout_document.h"
#include "kit/paint_manager.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

constexpr char kGrid[] = R"(<Window size="200,100">
  <VerticalLayout name="rows">
    <HorizontalLayout name="row_0"><Label name="cell_0_0"/><Label name="cell_0_1"/></HorizontalLayout>
    <HorizontalLayout name="row_1"><Label name="cell_1_0"/><Label name="cell_1_1"/></HorizontalLayout>
    <HorizontalLayout name="row_2"><Label name="cell_2_0"/><Label name="cell_2_1"/></HorizontalLayout>
    <Label name="footer"/>
  </VerticalLayout></Window>)";

// Answers by name; keeps what it was told to defer.
class Chooser : public ILayoutPartChooser {
 public:
  explicit Chooser(std::map<std::string, Choice> choices) : choices_(std::move(choices)) {}
  Choice ChooseLayoutPart(std::string_view name) override {
    const auto it = choices_.find(std::string(name));
    return it == choices_.end() ? Choice::kBuild : it->second;
  }
  void KeepDeferredPart(DeferredLayoutPart part) override { deferred.push_back(std::move(part)); }
  std::vector<DeferredLayoutPart> deferred;

 private:
  std::map<std::string, Choice> choices_;
};

std::vector<std::string> ChildNames(const CControlUI* control) {
  std::vector<std::string> names;
  const auto* container = dynamic_cast<const CContainerUI*>(control);
  for (int i = 0; container && i < container->GetCount(); ++i)
    names.push_back(container->GetItemAt(i)->GetName());
  return names;
}

using Choice = ILayoutPartChooser::Choice;

TEST(LayoutParts, SkippedPartsAreNeverBuiltAndDeferredOnesLandInTheirPlaceWhenBuilt) {
  Chooser chooser({{"row_0", Choice::kDefer},
                   {"cell_1_1", Choice::kSkip},
                   {"row_2", Choice::kDefer},
                   {"cell_2_0", Choice::kSkip}});
  CPaintManagerUI pm;
  CDialogBuilder builder;
  builder.SetPartChooser(&chooser);
  ASSERT_TRUE(pm.AttachDialog(builder.Create(kGrid, nullptr, &pm)));
  CControlUI* rows = pm.FindControl("rows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_1", "footer"}));
  EXPECT_EQ(ChildNames(pm.FindControl("row_1")), std::vector<std::string>{"cell_1_0"});
  EXPECT_EQ(pm.FindControl("cell_0_0"), nullptr) << "not built yet";
  ASSERT_EQ(chooser.deferred.size(), 2u);

  // Later, in layout order: each lands where the layout puts it.
  ASSERT_NE(builder.BuildDeferred(chooser.deferred[0], nullptr, &pm), nullptr);
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_0", "row_1", "footer"}));
  ASSERT_NE(builder.BuildDeferred(chooser.deferred[1], nullptr, &pm), nullptr);
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_0", "row_1", "row_2", "footer"}));
  EXPECT_EQ(ChildNames(pm.FindControl("row_2")), std::vector<std::string>{"cell_2_1"})
      << "what the chooser skips inside a deferred part stays out";
  ASSERT_NE(pm.FindControl("cell_0_1"), nullptr) << "its names are registered";
  EXPECT_EQ(pm.FindControl("cell_0_1")->GetManager(), &pm);
}

TEST(LayoutParts, ADeferredPartOfALayoutTheBuilderDoesNotHoldIsBuiltAtOnce) {
  const auto layout = LayoutDocument::Parse(kGrid);
  ASSERT_NE(layout, nullptr);
  Chooser chooser({{"row_0", Choice::kDefer}});
  CPaintManagerUI pm;
  CDialogBuilder builder;
  builder.SetPartChooser(&chooser);
  ASSERT_TRUE(pm.AttachDialog(builder.Create(*layout, nullptr, &pm)));
  EXPECT_NE(pm.FindControl("cell_0_0"), nullptr);
  EXPECT_TRUE(chooser.deferred.empty());
}

TEST(LayoutParts, ALayoutFromTheSkinArchiveIsParsedOnceUntilTheSkinChanges) {
  CResourceManager& rm = CResourceManager::GetInstance();
  const auto zip = testing::MakeZip({{"xml/grid.xml", kGrid}}, "");
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  ASSERT_TRUE(rm.SetResourceZip(zip, ""));
  const auto build = [] {
    testing::TestWindow w("xml/grid.xml");
    const bool built = w.CreateHidden() && w.GetPaintManager().FindControl("footer");
    w.DestroyWindow();
    return built;
  };
  ASSERT_TRUE(build());
  const auto parsed = ParsedLayouts::Find("xml/grid.xml");
  ASSERT_NE(parsed, nullptr);
  ASSERT_TRUE(build());
  EXPECT_EQ(ParsedLayouts::Find("xml/grid.xml"), parsed) << "the second window used it";
  ASSERT_TRUE(rm.SetResourceZip(zip, ""));
  EXPECT_EQ(ParsedLayouts::Find("xml/grid.xml"), nullptr) << "dropped with the old skin";
  rm.Release();
}

}  // namespace
}  // namespace velmox::kit
