// The connected main window with every dialog registered with its launchers,
// as the program starts: what a test of a dialog opened from the main page
// stands on.
#pragma once

#include "dialogs/register_dialogs.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/launchers.h"

namespace velmox::dialogs::testing {

class DialogsOverMainWindow : public ui::MainWindow {
 protected:
  void SetUp() override {
    ui::MainWindow::SetUp();
    ui::ClearDialogRegistry();
    RegisterDialogWindows();
  }
  void TearDown() override {
    ui::ClearDialogRegistry();
    ui::MainWindow::TearDown();
  }
};

}  // namespace velmox::dialogs::testing
