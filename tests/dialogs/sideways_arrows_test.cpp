// Left and Right end the typing in an edit. Where the window has a
// neighbouring value, the focus moves there and the focus leaving commits
// what was typed; in a window that moves nothing (a lone value edit), what
// was typed is committed as Enter commits it: the edit then shows the value
// the window holds, never the typed text as if the window held it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/edit.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "tests/dialogs/edits_over_main_window.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs {
namespace {

using ui::CMainWnd;

kit::UINT OpenAutoEq(kit::HWND parent, control::EqualizerManager& manager) {
  ui::ScriptedFileDialogs files;
  files.answers.push_back(std::filesystem::path(VELMOX_MEASUREMENT_TEST_DATA) / "cabin_eight.mdat");
  return ui::ShowAutoEqWindow(parent, manager);
}

class SidewaysArrows : public testing::EditsOverMainWindow {
 protected:
  void SetUp() override {
    EditsOverMainWindow::SetUp();
    measurement::RegisterMeasurementWindows();
  }
};

TEST_F(SidewaysArrows, left_or_right_in_a_lone_edit_commits_what_was_typed) {
  struct Case {
    const char* window;
    Opener open;
    const char* edit;
    const char* typed;
    const char* shown;  // after Left or Right
  };
  const Case cases[] = {
      {"NoiseThresholdWnd", ui::ShowNoiseThresholdDialog, "value_edt", "-50", "-50\u2009dBu"},
      {"PowerOffDelayWnd", ui::ShowPowerOffDelayDialog, "value_edt", "20", "20\u2009ms"},
      {"AutoEqMainWnd", OpenAutoEq, "target_db_edit", "80", "80"},
  };
  CMainWnd& main = OpenConnected();
  for (const Case& c : cases) {
    for (const kit::WPARAM key : {kit::VK_RIGHT, kit::VK_LEFT}) {
      SCOPED_TRACE(std::string(c.window) + (key == kit::VK_RIGHT ? ", Right" : ", Left"));
      InWindow(main, c.window, c.open, c.edit, [&](kit::WindowImplBase& w) {
        auto* edit = w.GetPaintManager().FindControlAs<kit::CEditUI>(c.edit);
        ASSERT_NE(edit, nullptr);
        ClickInto(main, w, *edit);
        kit::testing::TypeKeys(w, c.typed);
        kit::testing::Key(w, key);
        Settle(main);
        EXPECT_EQ(edit->GetText(), c.shown);
        EXPECT_EQ(edit->GetText(), edit->GetHeldText());
        // Typed again: the value typed replaces the one shown.
        kit::testing::TypeKeys(w, c.typed);
        kit::testing::Key(w, key);
        Settle(main);
        EXPECT_EQ(edit->GetText(), c.shown);
      });
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
