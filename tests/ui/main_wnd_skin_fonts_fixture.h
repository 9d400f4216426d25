// The main window fixture on the Qt backend with the program's own faces
// registered, for tests that measure text as the program draws it. Each test
// ends with the language set back to English.
#pragma once

#include <gtest/gtest.h>

#include "kit/resource_manager.h"
#include "qt_test_support.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/skin_fonts.h"

namespace velmox::ui {

class MainWindowWithSkinFonts : public MainWindow {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    static const bool registered = RegisterSkinFonts().empty();
    ASSERT_TRUE(registered);
    MainWindow::SetUp();
  }
  void TearDown() override {
    kit::CResourceManager::GetInstance().SelectLanguage("en");
    MainWindow::TearDown();
  }
};

}  // namespace velmox::ui
