// The reload loop with the real main window: a model change ends the first
// window and builds a fresh one for the new model, which selects the same
// unit again and connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/reload_loop.h"
#include "device/device_registry.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "ui/main_wnd.h"
#include "ui/skin_package.h"

namespace velmox::app {
namespace {

using namespace std::chrono_literals;

template <class F>
bool WaitFor(F done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool Connected(ui::CMainWnd& wnd) {
  auto* button = wnd.GetPaintManager().FindControl("btnConnect");
  return button && button->GetText() == "${btn_connected}" && !wnd.is_loading_shown();
}

TEST(ReloadWithWindow, ModelChangeBuildsAFreshWindowOnTheSameUnit) {
  // Two models that share the unit's firmware id and differ in their skin,
  // so choosing the other one rebuilds the window.
  model::ModelConfig second = model::CompiledInModel();
  second.mSwModelID = 125;
  const std::u16string_view other_skin = u"skin/Velmoxtune_other//";
  std::fill(std::begin(second.mSkinPath), std::end(second.mSkinPath), u'\0');
  std::copy(other_skin.begin(), other_skin.end(), second.mSkinPath);
  model::ScopedModelTableForTest table({model::CompiledInModel(), second}, 0);
  auto dir = platform::TempDir::Create("reload-window");
  ASSERT_TRUE(dir);
  platform::ScopedSettingsFolder settings(dir->path());
  ::setenv("XDG_RUNTIME_DIR", dir->path().c_str(), 1);
  ASSERT_TRUE(ui::SetupSkinResource(model::CompiledInModel()));
  ui::CMainWnd::SetRestartOnDisplayChange(false);
  device::SetModelChangedFlag(false);

  emulator::EmulatedBus bus;
  bus.Add();
  emulator::EmulatorBackend hid(bus);
  control::SessionGlobals session;
  std::vector<int> models;
  std::vector<std::string> selected;
  const int code = RunReloadLoop([&] {
    ui::CMainWnd wnd(hid, session);
    if (!ui::OpenMainWindow(wnd, "Velmoxtune", model::CurrentModel())) return false;
    EXPECT_TRUE(WaitFor([&] { return Connected(wnd); }));
    models.push_back(model::GetCurrentModelIndex());
    selected.push_back(session.devices.Selection().key);
    if (models.size() == 1) {
      wnd.manager().SetModel(1);  // ends this window with the model-changed flag
    } else {
      wnd.PostMessage(platform::WM_CLOSE);
    }
    platform::MessageLoop::ForCurrentThread().Run();
    return true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(models, (std::vector<int>{0, 1}));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_FALSE(selected[0].empty());
  EXPECT_EQ(selected[1], selected[0]);
  // The languages survived the rebuild.
  EXPECT_FALSE(kit::CResourceManager::GetInstance().GetText("${tips}").empty());
}

}  // namespace
}  // namespace velmox::app
