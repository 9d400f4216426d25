// Screenshots of the mixer window: the compiled-in 6 x 8 grid on the high
// level source (routed cells, a bridged pair, live meters), the optical
// source with its cross-source picks, the largest 34 x 32 grid, and the
// channel-name areas with input delays (a two-channel source, and the
// high-level source with extra A2B inputs), and the sources whose grid is
// wider than a 1280 x 1024 screen (also scrolled to the far end, where the
// input names and output heads stay in place), each in English and Chinese
// at 100 % and 150 %, written as PNG files into the
// folder given as the first argument. Run by scripts/mixer-screenshots.sh
// under the offscreen platform.
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "kit/container.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit/screen_info.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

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

// The grid scrolled as the user leaves it: at its top left corner, or to the
// far end (the input names and output heads stay in place).
enum class Scrolled { kNo, kToTheEnd };

bool Shot(model::Profile& profile, int source, const std::filesystem::path& file,
          Scrolled scrolled = Scrolled::kNo) {
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  dialogs::CMixerWnd w;
  w.SetProfile(&profile);
  w.SetSource(source);
  w.SetLink(&link);
  if (!w.Open({})) return false;
  const int inputs = w.model()->input_count();
  Levels(w, 0, std::min(inputs, 16) - 1, true);
  Levels(w, 0, std::min(w.model()->OutputCount(), 16) - 1, false);
  if (scrolled == Scrolled::kToTheEnd) {
    // The whole grid, as the user meets it once the first frame is out.
    w.ShowWindow(true, false);
    for (int i = 0; i < 1000 && w.DeferredParts() > 0; ++i) {
      platform::MessageLoop::ForCurrentThread().RunUntilIdle();
      QCoreApplication::processEvents();
    }
    auto* view = w.GetPaintManager().FindControlAs<kit::CContainerUI>("grid_view");
    if (!view || w.DeferredParts() > 0) return false;
    w.GetPaintManager().UpdateLayout();
    view->SetScrollPos(view->GetScrollRange());
  }
  return ui::shots::SaveDialogShot(w, file);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::shots::LoadLanguages()) return 1;
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      {
        model::Profile p;
        Route(p, model::kSourceHi, 6, 8);
        failures += !Shot(p, model::kSourceHi, out / ("mixer_hi" + suffix));
      }
      {
        model::Profile p;
        Route(p, model::kSourceOpt, 2, 8);
        // Optical L takes a cross-source pick at the widest gain text.
        p.csmViceSource[model::kSourceOpt][0] = 5;
        p.csmViceCh[model::kSourceOpt][0] = 2;
        p.csmViceGain[model::kSourceOpt][0] = -32;
        failures += !Shot(p, model::kSourceOpt, out / ("mixer_opt" + suffix));
      }
      {
        model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
        model::Profile p;
        Route(p, model::kSourceA2b, 34, 32);
        failures += !Shot(p, model::kSourceA2b, out / ("mixer_34x32" + suffix));
        failures += !Shot(p, model::kSourceA2b, out / ("mixer_34x32_scrolled" + suffix),
                          Scrolled::kToTheEnd);
      }
      {
        // Channel names by area, with the input delays, and 18 extra A2B
        // inputs mixed into the high-level source.
        model::ScopedModelTableForTest table({dialogs::MixerWithA2bExtras()});
        model::Profile p;
        Route(p, model::kSourceHi, 24, 8);
        p.inputDelay[model::kSourceHi][1] = 2.5f;
        failures += !Shot(p, model::kSourceHi, out / ("mixer_a2b_extra" + suffix));
      }
      {
        // The sources whose cross-source picks widen the grid, on a
        // 1280 x 1024 screen: the window keeps to the screen and scrolls.
        const kit::WorkAreaSource previous = kit::SetWorkAreaSource(
            [] { return std::vector<kit::Rect>{{0, 0, 1280, 1024}}; });
        for (const auto& [source, name] :
             {std::pair{model::kSourceOpt, "opt"}, {model::kSourceBt, "bt"},
              {model::kSourceAux, "aux"}, {model::kSourceUdp, "udp"},
              {model::kSourceScp, "scp"}}) {
          model::Profile p;
          Route(p, source, 2, 8);
          failures += !Shot(p, source, out / ("mixer_1280x1024_" + std::string(name) + suffix));
          failures += !Shot(p, source,
                            out / ("mixer_1280x1024_" + std::string(name) + "_scrolled" + suffix),
                            Scrolled::kToTheEnd);
        }
        kit::SetWorkAreaSource(previous);
      }
      {
        model::ModelConfig m = model::CompiledInModel();
        m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true;
        model::ScopedModelTableForTest table({m});
        model::Profile p;
        Route(p, model::kSourceOpt, 2, 8);
        p.inputDelay[model::kSourceOpt][0] = 0.75f;
        failures += !Shot(p, model::kSourceOpt, out / ("mixer_name_area_2ch" + suffix));
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
