// Building part of a layout: a window may leave named parts out for good or
// build them later into their place, or build copies of a part the layout
// writes once; and a skin's layouts are parsed once per process while the
// skin stays the same.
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

// Checks how CDialogBuilder builds only some of a layout, and how parsed layouts are reused. A
// Chooser answers by control name while the builder walks the text; parts it defers come back
// through KeepDeferredPart and are later handed to BuildDeferred. Templates take another path: the
// paint manager keeps them, and BuildTemplate makes copies with the placeholders filled in. The
// last test goes through the process-wide resource manager and ParsedLayouts instead, so it has to
// release what it set up.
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
  // A name missing from the map is built, so a test lists only its exceptions.
  Choice ChooseLayoutPart(std::string_view name) override {
    const auto it = choices_.find(std::string(name));
    return it == choices_.end() ? Choice::kBuild : it->second;
  }
  // Appends in the order the builder meets the parts, which lets a test address them by index: in
  // the first test row_0 is 0 and row_2 is 1.
  void KeepDeferredPart(DeferredLayoutPart part) override { deferred.push_back(std::move(part)); }
  std::vector<DeferredLayoutPart> deferred;

 private:
  std::map<std::string, Choice> choices_;
};

// Gives an empty list for null and for a control that is not a container, because the cast yields
// null and the loop condition fails at once. A failed lookup therefore shows up as a name mismatch
// rather than a crash.
std::vector<std::string> ChildNames(const CControlUI* control) {
  std::vector<std::string> names;
  const auto* container = dynamic_cast<const CContainerUI*>(control);
  for (int i = 0; container && i < container->GetCount(); ++i)
    names.push_back(container->GetItemAt(i)->GetName());
  return names;
}

using Choice = ILayoutPartChooser::Choice;

TEST(LayoutParts, SkippedPartsAreNeverBuiltAndDeferredOnesLandInTheirPlaceWhenBuilt) {
  // Declared before the builder, which is given only its address, so the chooser is destroyed
  // after it.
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
  // row_0 and row_2 are deferred, which leaves row_1 and the footer as the only children for now.
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_1", "footer"}));
  EXPECT_EQ(ChildNames(pm.FindControl("row_1")), std::vector<std::string>{"cell_1_0"});
  EXPECT_EQ(pm.FindControl("cell_0_0"), nullptr) << "not built yet";
  ASSERT_EQ(chooser.deferred.size(), 2u);

  // Later, in layout order: each lands where the layout puts it.
  ASSERT_NE(builder.BuildDeferred(chooser.deferred[0], nullptr, &pm), nullptr);
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_0", "row_1", "footer"}));
  // row_2 has to land between row_1 and the footer, at index 2, so simply appending it would fail
  // here. The chooser is still set, and its skip of cell_2_0 applies during this later build.
  ASSERT_NE(builder.BuildDeferred(chooser.deferred[1], nullptr, &pm), nullptr);
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_0", "row_1", "row_2", "footer"}));
  EXPECT_EQ(ChildNames(pm.FindControl("row_2")), std::vector<std::string>{"cell_2_1"})
      << "what the chooser skips inside a deferred part stays out";
  ASSERT_NE(pm.FindControl("cell_0_1"), nullptr) << "its names are registered";
  EXPECT_EQ(pm.FindControl("cell_0_1")->GetManager(), &pm);
}

// The builder gets the parsed document by reference and has no share in its lifetime, so a
// deferred part could outlive it. The kDefer answer is then treated as a build, and
// KeepDeferredPart is not called.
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

// A grid written once: the layout keeps its row and cell as templates, and
// the window builds one copy per row and cell it shows.
constexpr char kTemplated[] = R"(<Window size="200,100">
  <VerticalLayout name="rows"><Label name="footer"/></VerticalLayout>
  <Template name="row"><HorizontalLayout name="row_{r}" userdata="{r}"/></Template>
  <Template name="cell" count="3">
    <VerticalLayout name="cell_{r}_{c}"><Label name="value_{r}_{c}" text="{c} of {total}"/>
      <Label name="note_{r}_{c}"/></VerticalLayout>
  </Template></Window>)";

TEST(LayoutParts, ATemplateIsKeptUnbuiltAndEachCopyGetsNamesOfItsOwn) {
  Chooser chooser({{"note_1_0", Choice::kSkip}, {"note_1_1", Choice::kDefer}});
  CPaintManagerUI pm;
  CDialogBuilder builder;
  builder.SetPartChooser(&chooser);
  ASSERT_TRUE(pm.AttachDialog(builder.Create(kTemplated, nullptr, &pm)));
  CControlUI* rows = pm.FindControl("rows");
  EXPECT_EQ(ChildNames(rows), std::vector<std::string>{"footer"}) << "templates are not built";
  ASSERT_NE(pm.FindTemplate("cell"), nullptr);
  // The count is information for the window: this test reads 3 but builds two cells per row, one
  // BuildTemplate call for each copy.
  EXPECT_EQ(pm.FindTemplate("cell")->count, 3);
  EXPECT_EQ(pm.FindTemplate("row")->count, 1) << "one copy when the layout does not say";

  // Rows go in before the footer, in order; cells into their row.
  for (int r = 0; r < 2; ++r) {
    const TemplateValue row[] = {{"r", r}};
    // The last argument is the child index. Row 0 goes in at 0 and pushes the footer to 1; row 1
    // goes in at 1 and pushes it to 2.
    CControlUI* built = builder.BuildTemplate("row", row, nullptr, &pm, rows, r);
    ASSERT_NE(built, nullptr) << builder.GetLastError();
    EXPECT_EQ(built->GetUserData(), std::to_string(r));
    for (int c = 0; c < 2; ++c) {
      const TemplateValue cell[] = {{"r", r}, {"c", c}};
      // Without an index the copy goes after the existing children, so cells keep the order of the
      // loop.
      ASSERT_NE(builder.BuildTemplate("cell", cell, nullptr, &pm, built), nullptr);
    }
  }
  EXPECT_EQ(ChildNames(rows), (std::vector<std::string>{"row_0", "row_1", "footer"}));
  EXPECT_EQ(ChildNames(pm.FindControl("row_1")),
            (std::vector<std::string>{"cell_1_0", "cell_1_1"}));
  ASSERT_NE(pm.FindControl("value_1_1"), nullptr) << "registered under its filled-in name";
  EXPECT_EQ(pm.FindControl("value_1_1")->GetManager(), &pm);
  EXPECT_EQ(pm.FindControl("value_1_1")->GetText(), "1 of {total}")
      << "a placeholder without a value stays as written";
  // The chooser answers by the filled-in names; nothing waits for later.
  EXPECT_EQ(pm.FindControl("note_1_0"), nullptr);
  // This one was answered with kDefer, yet it exists: inside a template copy a deferred part is
  // built straight away, while a skipped one such as note_1_0 stays out.
  EXPECT_NE(pm.FindControl("note_1_1"), nullptr);
  EXPECT_NE(pm.FindControl("note_0_0"), nullptr);
  EXPECT_TRUE(chooser.deferred.empty());
}

TEST(LayoutParts, AFragmentsTemplatesOutliveItsTextAndAMissingOneBuildsNothing) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  ASSERT_TRUE(pm.AttachDialog(builder.Create(kTemplated, nullptr, &pm)));
  {
    std::string fragment = R"(<Window><VerticalLayout name="area"/>
      <Template name="line"><Label name="line_{n}"/></Template></Window>)";
    ASSERT_NE(builder.CreateInto(fragment, nullptr, &pm, pm.FindControl("rows")), nullptr);
    // Blanks the buffer while it is still allocated, so a template that merely pointed into this
    // text would find spaces. The block then ends and frees the string before BuildTemplate is
    // called.
    fragment.assign(fragment.size(), ' ');
  }
  const TemplateValue n[] = {{"n", 7}};
  ASSERT_NE(builder.BuildTemplate("line", n, nullptr, &pm, pm.FindControl("area")), nullptr);
  EXPECT_NE(pm.FindControl("line_7"), nullptr);

  // An unknown template name returns null and leaves a message naming it, with nothing added to
  // the parent.
  EXPECT_EQ(builder.BuildTemplate("column", n, nullptr, &pm, pm.FindControl("area")), nullptr);
  EXPECT_EQ(builder.GetLastError(), "no layout template column");
  EXPECT_EQ(builder.BuildTemplate("line", n, nullptr, &pm, pm.FindControl("footer")), nullptr)
      << "a label holds no copies";
  // A template without a control inside does not fail the whole build: Create still returns the
  // control beside it, and the problem is reported through GetLastError alone.
  EXPECT_EQ(builder.Create(R"(<Window><Template name="empty"/><Control/></Window>)", nullptr, &pm)
                ->GetName(),
            "");
  EXPECT_EQ(builder.GetLastError(), "a layout template needs a name and a control");
}

TEST(LayoutParts, ALayoutFromTheSkinArchiveIsParsedOnceUntilTheSkinChanges) {
  CResourceManager& rm = CResourceManager::GetInstance();
  const auto zip = testing::MakeZip({{"xml/grid.xml", kGrid}}, "");
  rm.SetResourceKind(CResourceManager::kResourceZipMemory);
  ASSERT_TRUE(rm.SetResourceZip(zip, ""));
  const auto build = [] {
    // Here the window is given a path within the archive rather than layout text, so the layout is
    // loaded through the resource manager and cached under that path.
    testing::TestWindow w("xml/grid.xml");
    const bool built = w.CreateHidden() && w.GetPaintManager().FindControl("footer");
    // The first window is gone before the second is built, so what they share must come from the
    // cache.
    w.DestroyWindow();
    return built;
  };
  ASSERT_TRUE(build());
  // Holding this pointer keeps the first document alive, so a new parse cannot reuse its address
  // and the equality check below really means the same document.
  const auto parsed = ParsedLayouts::Find("xml/grid.xml");
  ASSERT_NE(parsed, nullptr);
  ASSERT_TRUE(build());
  EXPECT_EQ(ParsedLayouts::Find("xml/grid.xml"), parsed) << "the second window used it";
  // The bytes are the same as before; setting the archive is enough to drop the cached layouts,
  // without a comparison of contents.
  ASSERT_TRUE(rm.SetResourceZip(zip, ""));
  EXPECT_EQ(ParsedLayouts::Find("xml/grid.xml"), nullptr) << "dropped with the old skin";
  // The resource manager is shared by the whole process, so later tests would otherwise still see
  // this archive.
  rm.Release();
}

}  // namespace
}  // namespace velmox::kit
