// The login window on the Qt backend (offscreen), with the program's faces:
// in English and Chinese, at 100 % and 150 %, signing in, with password
// management and changing the password, no text is cut short.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/login_wnd.h"
#include "tests/service/clipped_texts.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

// The backend lives in the test body: it must end before the thread's
// message loop does, and a static would outlive it.
int g_argc = 1;
char g_name[] = "service_qt_tests";
char* g_argv[] = {g_name, nullptr};

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  QCoreApplication::processEvents();
}

TEST(LoginTexts, every_text_fits_in_both_languages_at_both_scales) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kit::qt::QtBackend backend(g_argc, g_argv);
  ASSERT_TRUE(ui::RegisterSkinFonts().empty());
  ui::testing::UseProgramSkin();
  auto temp = platform::TempDir::Create("login-texts");
  ASSERT_TRUE(temp);
  control::KeyFileStore keys(temp->path() / "keys");
  control::ScopedAuthOverrides overrides(&keys, {'t', 'e', 'x', 't'},
                                         [] { return std::uint64_t{1'800'000'000}; });
  const std::filesystem::path remembered = temp->path() / "remembered.ini";
  ASSERT_TRUE(control::SaveAuthCache(remembered, u"installer", u"secret"));
  // The model with password management shows every row the window has.
  model::ModelConfig managed = model::CompiledInModel();
  managed.mSwModelID = 167;
  model::ScopedModelTableForTest table({managed});

  auto& rm = kit::CResourceManager::GetInstance();
  for (const char* language : {"en", "cn"}) {
    ASSERT_TRUE(rm.SelectLanguage(language));
    for (const int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      for (const bool signed_in : {false, true}) {
        SCOPED_TRACE(std::string(language) + " " + std::to_string(dpi * 100 / 96) + " % " +
                     (signed_in ? "remembered" : "first sign-in"));
        CLoginWnd w;
        w.SetSettingsFile(signed_in ? remembered : temp->path() / "empty.ini");
        ASSERT_TRUE(w.Open({}));
        w.ShowWindow(true, false);
        Pump();
        kit::CPaintManagerUI& pm = w.GetPaintManager();
        EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{}) << "signing in";
        if (signed_in) {
          kit::CControlUI* change = pm.FindControl("change_password_btn");
          ASSERT_TRUE(change && change->IsVisible());
          kit::testing::Click(w, kit::testing::Centre(*change));
          Pump();
          ASSERT_EQ(w.mode(), 1);
          EXPECT_EQ(testing::ClippedTexts(pm), std::vector<std::string>{})
              << "changing the password";
        }
        w.DestroyWindow();
        Pump();
      }
    }
  }
}

}  // namespace
}  // namespace velmox::service
