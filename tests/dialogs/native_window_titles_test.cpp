// What the desktop names each window (task bar, window switcher, screen
// readers): the native window carries the caption the window shows, in the
// current language, while the program still finds the window by its
// internal name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dialogs/preference_wnd.h"
#include "dialogs/scene_wnd.h"
#include "kit/resource_manager.h"
#include "kit/window.h"
#include "tests/ui/ui_test_support.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

class NativeWindowTitles : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::UseProgramSkin(); }
  void TearDown() override { kit::CResourceManager::GetInstance().SelectLanguage("en"); }
};

TEST_F(NativeWindowTitles, each_window_is_named_by_its_caption_in_the_current_language) {
  struct Case {
    const char* language;
    const char* instance;  // the name the program finds the window by
    std::function<std::unique_ptr<ui::DialogBase>()> open;
    std::string title;
  };
  const auto message_box = [] {
    auto box = std::make_unique<ui::CMsgWnd>();
    EXPECT_TRUE(box->Open({}));
    box->SetMessageText("text");
    return std::unique_ptr<ui::DialogBase>(std::move(box));
  };
  const auto preferences = [] {
    auto w = std::make_unique<CPreferenceWnd>();
    EXPECT_TRUE(w->Open({}));
    return std::unique_ptr<ui::DialogBase>(std::move(w));
  };
  const auto save_scene = [] {
    auto w = std::make_unique<CSceneWnd>();
    EXPECT_TRUE(w->Open({}));
    w->SetMessageTitle("${save_as_scene}");  // set between creation and the modal loop
    return std::unique_ptr<ui::DialogBase>(std::move(w));
  };
  const Case cases[] = {
      {"en", "msgwnd", message_box, "Notice"},
      {"en", "prefwnd", preferences, "Preferences"},
      {"en", "scenewnd", save_scene, "Save scene to amplifier"},
      {"cn", "msgwnd", message_box, "提示"},
      {"cn", "prefwnd", preferences, "偏好设置"},
      {"cn", "scenewnd", save_scene, "保存场景到功放"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.instance);
    kit::CResourceManager::GetInstance().SelectLanguage(c.language);
    std::unique_ptr<ui::DialogBase> w = c.open();
    ASSERT_NE(w->GetHWND(), platform::HWND{});
    w->ShowWindow(true);  // as the modal loop shows it
    ASSERT_NE(w->GetNativeWindow(), nullptr);
    EXPECT_EQ(w->GetNativeWindow()->GetTitle(), c.title);
    EXPECT_EQ(w->GetWindowText(), c.instance);
    EXPECT_EQ(kit::FindWindowByTitle(c.instance), w->GetHWND());
    w->DestroyWindow();
  }
}

}  // namespace
}  // namespace velmox::dialogs
