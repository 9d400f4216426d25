// The edit screenshots put the page right after a read next to the page
// after the same values were typed: the unit they start from must show, in
// every field typed, what typing its own value shows.
#include "ui/tools/edit_shot_unit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/main_wnd_fixture.h"

namespace velmox::ui {
namespace {

class EditShotUnit : public MainWindow {
 protected:
  std::vector<std::string> Texts(CMainWnd& wnd) {
    std::vector<std::string> texts;
    for (const shots::TypedField& f : shots::TypedFields()) {
      const kit::CControlUI* control = wnd.GetPaintManager().FindControl(f.field);
      texts.push_back(control ? control->GetText() : std::string("(no field)"));
    }
    return texts;
  }
  void Type(CMainWnd& wnd, const char* field, const char* text) {
    kit::CPaintManagerUI& pm = wnd.GetPaintManager();
    auto* control = pm.FindControlAs<kit::CEditUI>(field);
    ASSERT_NE(control, nullptr) << field;
    kit::testing::TypeInto(wnd, *control, text);
    kit::testing::Key(wnd, kit::VK_RETURN);
    SettlePastThrottles(wnd);
  }
};

TEST_F(EditShotUnit, reads_as_its_own_values_typed_over_it) {
  shots::HoldReadValues(unit_);
  CMainWnd& wnd = OpenConnected();
  SettlePastThrottles(wnd);
  const std::vector<std::string> after_read = Texts(wnd);
  for (const shots::TypedField& f : shots::TypedFields()) Type(wnd, f.field, f.other);
  for (const shots::TypedField& f : shots::TypedFields()) Type(wnd, f.field, f.same);
  const std::vector<std::string> after_edits = Texts(wnd);
  ASSERT_EQ(after_read.size(), after_edits.size());
  for (std::size_t i = 0; i < after_read.size(); ++i) {
    EXPECT_EQ(after_read[i], after_edits[i]) << shots::TypedFields()[i].field;
  }
}

}  // namespace
}  // namespace velmox::ui
