// Screenshots of the scene slot window and the small windows (noise
// threshold, model selection, preferences, About): each in English and
// Chinese at 100 % and 150 %, over the main window connected to an emulated
// amplifier, written as PNG files into the folder given as the first
// argument. Run by scripts/small-windows-screenshots.sh under the offscreen
// platform.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/about_wnd.h"
#include "dialogs/model_select_wnd.h"
#include "dialogs/noise_threshold_wnd.h"
#include "dialogs/preference_wnd.h"
#include "dialogs/scene_wnd.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

bool Save(ui::DialogBase& wnd, const std::filesystem::path& file) {
  return ui::shots::SaveDialogShot(wnd, file, std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  ui::shots::SkinServices services;
  emulator::EmulatedBus bus;
  bus.Add();
  emulator::EmulatorBackend hid{bus};
  ui::CMainWnd main(hid);
  if (!ui::shots::CreateMainWindow(main)) return 1;
  if (!ui::shots::WaitConnected(main)) std::fprintf(stderr, "unit not connected\n");
  control::EqualizerManager& manager = main.manager();
  manager.SetSceneName(0, u"Day");
  manager.SetSceneName(1, u"Night");
  manager.SetSceneName(3, u"夜间音乐");
  manager.mSceneId = 2;
  // The unit reports which slots hold a scene: the named ones; the others
  // show "Empty".
  const auto report_slots = [&main](std::int32_t mask) {
    platform::SendMessage(main.GetHWND(), device::WM_SAVE_SENCE, device::FLASH_SCENE_VALID, 0,
                          platform::MakeRecord(device::SceneValidRecord{mask}));
  };
  constexpr std::int32_t kNamedSlots = 0x0B;  // slots 1, 2 and 4
  report_slots(kNamedSlots);
  model::Profile& profile = manager.profile();
  profile.fwModelId = model::CurrentModel().mFwModelID;
  profile.fwMainVer = 1;
  profile.fwSlaveVer = 47;
  profile.btVerValid = 1;
  profile.btVer[0] = 6;
  profile.btVer[1] = 2;
  profile.btVer[2] = 3;
  profile.inputThreshold = -52;
  // A source with inputs, so the meters show.
  for (int source = 0; source < 10; ++source) {
    const int n = profile.GetSourceInputCount(source);
    if (n > 0 && n <= 16) {
      profile.source = source;
      break;
    }
  }
  auto& rm = kit::CResourceManager::GetInstance();
  int failures = 0;
  for (const char* language : {"en", "cn_zh"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language[0] == 'e' ? "en" : "cn", dpi);
      {
        dialogs::CSceneWnd scene;
        scene.SetMode(ui::kSceneSaveAs);
        scene.SetManager(&manager);
        if (scene.Open(main.GetHWND())) {
          scene.SetMessageTitle("${save_as_scene}");
          scene.SetButtonTexts("${save}", "${exit}");
          scene.RefreshSlotNames();
          // A picked row apart from the current scene, so both looks show.
          if (auto* list = scene.GetPaintManager().FindControlAs<kit::CListUI>("listview"))
            list->SelectItem(3, false);
          scene.UpdateCurrentScene(manager.mSceneId - 1);
          failures += !Save(scene, out / ("scene" + suffix));
        }
      }
      {
        // Nothing stored: Load has nothing to act on and the window says
        // how to make a scene first.
        dialogs::CSceneWnd scene;
        scene.SetMode(ui::kSceneLoad);
        scene.SetManager(&manager);
        const std::array<std::u16string, 10> names = manager.scene_names();
        for (int i = 0; i < 10; ++i) manager.SetSceneName(i, {});
        report_slots(0);
        if (scene.Open(main.GetHWND())) {
          scene.SetMessageTitle("${load_scene_title}");
          scene.SetButtonTexts("${load}", "${exit}");
          scene.RefreshSlotNames();
          failures += !Save(scene, out / ("scene_load_empty" + suffix));
        }
        for (int i = 0; i < 10; ++i) manager.SetSceneName(i, names[static_cast<std::size_t>(i)]);
        report_slots(kNamedSlots);
      }
      {
        dialogs::CNoiseThresholdWnd noise;
        noise.SetManager(&manager);
        if (noise.Open(main.GetHWND())) {
          // The levels arrive as the unit's reply does, so the meters and
          // their texts are what the window itself writes; the first is the
          // widest text a level takes.
          device::DspLevelRecord levels;
          levels.first = 0;
          levels.last = noise.input_count() - 1;
          for (int i = 0; i < noise.input_count(); ++i)
            levels.levels[static_cast<std::size_t>(i)] = -100.4f + static_cast<float>((i * 7) % 40);
          platform::SendMessage(noise.GetHWND(), device::WM_READ_DSP_VALUE, device::DSP_INPUT_NOISE,
                                0, platform::MakeRecord(levels));
          failures += !Save(noise, out / ("noise_threshold" + suffix));
        }
      }
      {
        dialogs::CModelSelectWnd select(model::CurrentModel().mFwModelID);
        if (select.Open(main.GetHWND())) failures += !Save(select, out / ("model_select" + suffix));
      }
      {
        dialogs::CPreferenceWnd pref;
        pref.SetManager(&manager);
        if (pref.Open(main.GetHWND())) failures += !Save(pref, out / ("preference" + suffix));
      }
      {
        dialogs::CAboutWnd about;
        about.SetProfile(&profile);
        if (about.Open(main.GetHWND())) failures += !Save(about, out / ("about" + suffix));
      }
    }
  }
  main.DestroyWindow();
  ui::shots::PumpFor(std::chrono::milliseconds(50));
  return failures == 0 ? 0 : 1;
}
