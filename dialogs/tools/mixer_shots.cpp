// Screenshots of the mixer window: the compiled-in 6 x 8 grid on the high
// level source (routed cells, a bridged pair, live meters), the optical
// source with its cross-source picks, and the largest 34 x 32 grid, each in
// English and Chinese at 100 % and 150 %, written as PNG files into the
// folder given as the first argument. Run by scripts/mixer-screenshots.sh
// under the offscreen platform.
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

class NullLink : public dialogs::MixerLink {
 public:
  void SendTrim(int, int, int, int) override {}
  void SendInputPhase(int, int, int) override {}
  void SendCrossSource(int, int, int, int, int) override {}
  void SendCrossSourceCs47048(int, int, int, int) override {}
  void SendInputDelay(int, int, float) override {}
  void SetBridge(int, bool) override {}
  void CopyChannelToMonitor(int, int) override {}
  void ToggleHiLevel16ChSwitch() override {}
  void SendWholeMix(const model::Profile&, int) override {}
  void ReadInputNoise(int, int) override {}
  void ReadOutputNoise(int, int) override {}
  void ReadInputDistortion(int, int, int) override {}
  void ReadOutputDistortion(int, int, int) override {}
};

model::ModelConfig LargestGrid() {
  model::ModelConfig m = model::CompiledInModel();
  m.mOUT_CHANNEL_NUMBER = 32;
  m.mMIXER_MAX_OUTPUT_CH = 32;
  m.mMIXER_MAX_INPUT_CH = 34;
  m.mA2B_INPUT_CHANNEL_NUMBER = 34;
  m.mMAX_INPUT_CHANNEL_NUMBER = 34;
  m.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 16;
  m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 12;
  m.mMIXER_CH_WIDTH = 64;
  m.mMIXER_CH_HEIGHT = 40;
  return m;
}

// Some routing to look at: a diagonal, a bridged pair, a cell at 40 %.
void Route(model::Profile& p, int source, int inputs, int outputs) {
  for (int o = 0; o < outputs; ++o) {
    p.inputs[source][o] = 0;
    for (int i = 0; i < inputs; ++i) p.inputMixVolume[source][i][o] = 0;
  }
  for (int o = 0; o < outputs; ++o) {
    const int i = o % inputs;
    if (i < 32) p.inputs[source][o] |= 1 << i;
    p.inputMixVolume[source][i][o] = o == 1 ? 40 : 100;
  }
  p.bridgeOutputs[1] = 1;
  p.inMixPhase[source][1] = 1;
}

void Levels(dialogs::CMixerWnd& w, int first, int last, bool input) {
  device::DspLevelRecord r;
  r.first = first;
  r.last = last;
  for (int ch = first; ch <= last; ++ch) r.levels[static_cast<std::size_t>(ch)] = -8.0f - 7.0f * ch;
  platform::SendMessage(w.GetHWND(), device::WM_READ_DSP_VALUE,
                        input ? device::DSP_INPUT_NOISE : device::DSP_OUTPUT_METER, 0,
                        platform::MakeRecord(r));
}

bool Shot(model::Profile& profile, int source, const std::filesystem::path& file) {
  NullLink link;
  dialogs::CMixerWnd w;
  w.SetProfile(&profile);
  w.SetSource(source);
  w.SetLink(&link);
  if (!w.Open({})) return false;
  const int inputs = w.model()->input_count();
  Levels(w, 0, std::min(inputs, 16) - 1, true);
  Levels(w, 0, std::min(w.model()->OutputCount(), 16) - 1, false);
  w.ShowWindow(true, false);
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  w.GetPaintManager().Invalidate();
  std::string error;
  const bool ok = kit::qt::SaveWindowScreenshot(w.GetHWND(), file, &error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  w.DestroyWindow();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  if (rm.LoadLanguage("lan\\lan_en.xml", "en") != 1 ||
      rm.LoadLanguage("lan\\lan_cn.xml", "cn") != 1) {
    std::fprintf(stderr, "language files missing\n");
    return 1;
  }
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix =
          std::string("_") + language + "_" + std::to_string(dpi * 100 / 96) + ".png";
      {
        model::Profile p;
        Route(p, model::kSourceHi, 6, 8);
        failures += !Shot(p, model::kSourceHi, out / ("mixer_hi" + suffix));
      }
      {
        model::Profile p;
        Route(p, model::kSourceOpt, 2, 8);
        p.csmViceSource[0][0] = 5;
        p.csmViceCh[0][0] = 2;
        p.csmViceGain[0][0] = -6;
        failures += !Shot(p, model::kSourceOpt, out / ("mixer_opt" + suffix));
      }
      {
        model::ScopedModelTableForTest table({LargestGrid()});
        model::Profile p;
        Route(p, model::kSourceA2b, 34, 32);
        failures += !Shot(p, model::kSourceA2b, out / ("mixer_34x32" + suffix));
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
