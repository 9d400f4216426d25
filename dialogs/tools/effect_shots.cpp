// Screenshots of the effect windows and the custom EQ window: each one
// opened through its launcher, in English and Chinese at 100 % and 150 %,
// written as PNG files into the folder given as the first argument. Run by
// scripts/effect-screenshots.sh under the offscreen platform.
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/equalizer_manager.h"
#include "dialogs/effect_window.h"
#include "dialogs/register_dialogs.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

// Values that show every kind of text: negative, decimals, units.
void FillProfile(model::Profile& p) {
  p.ktvHowling = 1;
  p.ktvMicVolume = 60;
  p.ktvEchoDelay = 300;
  p.ktvBassGain = -3;
  p.ktvReverbTime = 120;
  p.ktvReverbLevel = 40;
  for (int c = 0; c < 8; ++c) {
    p.compThreshold[c] = -20.5f + c;
    p.compArg3[c] = 2.5f;
    p.compAttack[c] = 30 + 10 * c;
    p.compRelease[c] = 250 + 100 * c;
    p.compArg6[c] = 1.5f;
    p.outChannels[c].compressorOn = c % 2;
  }
  p.noiseGate = 1;
  p.noiseGateThreshold = -40.5f;
  p.noiseGateDrcGain = 3.5f;
  p.acc = 7;
  p.remOutDelay = 120;
  p.powerOffDelay = 500;
  model::EqBand* bands = p.GetChannelEqBands(0) + 11;
  const int freqs[20] = {20,   31,   50,   80,   125,  200,  315,   500,   800,   1250,
                         2000, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
  for (int i = 0; i < 20; ++i) {
    bands[i] = model::EqBand(static_cast<float>((i % 7) - 3) * 1.5f, 2.0f, freqs[i], i != 6,
                             model::kEqPeaking);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin() || !ui::shots::LoadBothLanguages()) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_KTV = m.mENABLE_COMPRESSOR = m.mENABLE_CS_AUTO = m.mENABLE_CUSTOM_EQ = true;
  m.mENABLE_POWEROFF_DELAY = true;
  model::ScopedModelTableForTest use_model({m});
  dialogs::RegisterDialogWindows();
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid(bus);
  control::SessionGlobals session;
  control::EqualizerManager manager(hid, session);
  manager.Init(nullptr, {});
  FillProfile(manager.profile());

  const struct {
    const char* name;
    kit::UINT (*launcher)(kit::HWND, control::EqualizerManager&);
  } windows[] = {
      {"ktv", ui::ShowKtvDialog},
      {"compressors_on", ui::ShowCompressorsOnDialog},
      {"compressor", ui::ShowCompressorDialog},
      {"cs_auto", ui::ShowCSAutoDialog},
      {"noise_gate", ui::ShowNoiseGateDialog},
      {"poweron_delay", ui::ShowPowerOnDelayDialog},
      {"poweroff_delay", ui::ShowPowerOffDelayDialog},
      {"custom_eq", ui::ShowCustomEqDialog},
  };
  int failures = 0;
  // Opens the window through its launcher and saves its first frame.
  const auto shoot = [&](const std::filesystem::path& file,
                         kit::UINT (*launcher)(kit::HWND, control::EqualizerManager&)) {
    bool saved = false;
    dialogs::EffectWindow::SetOpenHookForTest([&](dialogs::EffectWindow& wnd) {
      saved = ui::shots::WriteShot(wnd, file);
      wnd.Close(0);
    });
    launcher({}, manager);
    failures += !saved;
  };
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      for (const auto& w : windows) shoot(out / (std::string(w.name) + suffix), w.launcher);
      // The compressor at work (the profile's default is bypassed, its rows
      // receded): both looks are seen.
      const int channel = manager.profile().currOutChannel;
      manager.profile().compArg1[channel] = 0;
      shoot(out / ("compressor_on" + suffix), ui::ShowCompressorDialog);
      manager.profile().compArg1[channel] = 1;
      // The cross-source window follows the model's outputs: a small model
      // and one past the layout's largest width.
      for (int outputs : {4, 12}) {
        model::ModelConfig sized = m;
        sized.mOUT_CHANNEL_NUMBER = outputs;
        model::ScopedModelTableForTest use_sized({sized});
        shoot(out / ("cs_auto_" + std::to_string(outputs) + "out" + suffix), ui::ShowCSAutoDialog);
      }
    }
  }
  dialogs::EffectWindow::SetOpenHookForTest(nullptr);
  return failures == 0 ? 0 : 1;
}
