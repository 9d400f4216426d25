// The largest mixer on a screen (the Qt backend, offscreen): it opens with
// the grid its first frame shows, builds the rest once that frame is drawn,
// sets the rest up as it does the first part (every cell shows what the
// model holds), and sends no setting meanwhile (the meters read levels on
// their own timer, however long the build takes).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "kit/qt/qt_backend.h"
#include "mixer_test_link.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui_test_support.h"

namespace velmox::dialogs {
namespace {

// The backend lives in the test body: it must end before the thread's
// message loop does, and a static would outlive it (the loop is a
// thread_local, and those end first at exit).
int g_argc = 1;
char g_name[] = "dialogs_mixer_qt_tests";
char* g_argv[] = {g_name, nullptr};

void Pump() {
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  QCoreApplication::processEvents();
}

TEST(MixerFirstFrame, the_grid_the_first_frame_does_not_show_is_built_after_it_and_sends_nothing) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kit::qt::QtBackend backend(g_argc, g_argv);
  ui::testing::UseProgramSkin();
  model::ScopedModelTableForTest table({LargestMixerModel()});
  model::Profile profile;
  RecordingLink link;
  CMixerWnd w;
  w.SetProfile(&profile);
  w.SetSource(model::kSourceA2b);
  w.SetLink(&link);
  ASSERT_TRUE(w.Open({}));
  const kit::CPaintManagerUI& pm = w.GetPaintManager();
  EXPECT_NE(pm.FindControl("box_edit_15_11"), nullptr) << "in the first frame";
  EXPECT_EQ(pm.FindControl("box_edit_16_0"), nullptr) << "right of the first frame";
  EXPECT_EQ(pm.FindControl("box_edit_0_12"), nullptr) << "below the first frame";
  EXPECT_GT(w.DeferredParts(), 0u);

  w.ShowWindow(true, false);
  for (int i = 0; i < 5000 && w.DeferredParts() > 0; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(w.DeferredParts(), 0u);
  for (const auto& [out, in] : {std::pair{16, 0}, {0, 12}, {31, 33}, {20, 20}, {30, 30}}) {
    const std::string cell = std::to_string(out) + "_" + std::to_string(in);
    const kit::CControlUI* edit = pm.FindControl("box_edit_" + cell);
    ASSERT_NE(edit, nullptr) << cell;
    EXPECT_EQ(edit->GetText(), w.model()->VolumeText(w.model()->GetEffectiveVolume(in, out)))
        << cell;
    EXPECT_NE(pm.FindControl("box_" + cell), nullptr) << cell;
  }
  ASSERT_NE(pm.FindControl("title_label_33"), nullptr);
  EXPECT_EQ(pm.FindControl("title_label_33")->GetText(), "A2B 34");
  EXPECT_EQ(link.SettingsSent(), std::vector<std::string>{});
  w.DestroyWindow();
  Pump();
}

}  // namespace
}  // namespace velmox::dialogs
