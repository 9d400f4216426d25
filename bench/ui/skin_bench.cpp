// The skin set-up that runs before every main window (open the embedded
// archive, read the resource list, load both languages) and building the
// largest prompt window on it. Target: set-up under 50 ms.
#include <benchmark/benchmark.h>

#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

void SetUpSkin() {
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::SetupSkinResource(model::CompiledInModel())) std::abort();
  rm.ResetLanguage();
  if (rm.LoadLanguage("lan\\lan_en.xml", "en") != 1 ||
      rm.LoadLanguage("lan\\lan_cn.xml", "cn") != 1)
    std::abort();
}

void BM_SkinSetUp(benchmark::State& state) {
  for (auto _ : state) SetUpSkin();
}
BENCHMARK(BM_SkinSetUp)->Unit(benchmark::kMillisecond);

void BM_BuildCheckBoxPrompt(benchmark::State& state) {
  SetUpSkin();
  for (auto _ : state) {
    ui::CMsgCheckBoxWnd w;
    if (!w.Open({})) std::abort();
    w.SetMessageText("${link_tips}");
    w.SetCheckBoxTexts({"${copy_left_to_right}", "${copy_right_to_left}"});
    w.GetPaintManager().UpdateLayout();
    w.DestroyWindow();
  }
}
BENCHMARK(BM_BuildCheckBoxPrompt)->Unit(benchmark::kMillisecond);

void BM_SkinSetUpAndMessageBox(benchmark::State& state) {
  for (auto _ : state) {
    SetUpSkin();
    ui::CMsgWnd w;
    if (!w.Open({})) std::abort();
    w.SetButtons({"${confirm}", "${cancel}", "${default}"}, 3);
    w.GetPaintManager().UpdateLayout();
    w.DestroyWindow();
  }
}
BENCHMARK(BM_SkinSetUpAndMessageBox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
