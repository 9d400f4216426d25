// The login and the raw command console:
// - loading the remembered login (read, unseal, check; key file), target 10 ms;
// - the console under a trace flood of 1,000 records a second with 500 rows
//   shown: each 60 Hz frame handles its 16 records and paints the whole
//   window; the longest frame is what a click waits at worst, target 50 ms;
// - a transfer of acknowledged frames over the link with realistic timing,
//   with the console open (the UI loop pumping its trace) against without it;
//   "ratio" is with over without, target 1.1.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bench/support/emulated_link_rig.h"
#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "device/command_codes.h"
#include "kit/qt/qt_canvas.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/mcu_cmd_debug_wnd.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void SetUpSkin() {
  static bool done = false;
  if (done) return;
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::SetupSkinResource(model::CompiledInModel())) std::abort();
  rm.ResetLanguage();
  if (rm.LoadLanguage("lan\\lan_en.xml", "en") != 1) std::abort();
  done = true;
}

void BM_LoadRememberedLogin(benchmark::State& state) {
  auto temp = platform::TempDir::Create("bench-login");
  control::KeyFileStore keys(temp->path() / "keys");
  control::ScopedAuthOverrides overrides(&keys, {'b', 'e', 'n', 'c', 'h'},
                                         [] { return std::uint64_t{1'800'000'000}; });
  const auto settings = temp->path() / "settings.ini";
  if (!control::SaveAuthCache(settings, u"installer", u"secret")) std::abort();
  for (auto _ : state) {
    control::LoginCacheRecord record;
    if (!control::LoadAuthCache(settings, record)) std::abort();
    benchmark::DoNotOptimize(record.auth_value);
  }
}
BENCHMARK(BM_LoadRememberedLogin)->Unit(benchmark::kMillisecond);

device::TraceRecord SampleRecord(int i) {
  device::TraceRecord r;
  r.direction = static_cast<std::uint8_t>(i & 1);
  r.parsed = 1;
  r.group = 1;
  r.command = 26;
  r.op = 0xDD;
  r.length = 64;
  for (int b = 0; b < 64; ++b)
    r.bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b * 7 + i);
  return r;
}

void BM_ConsoleTraceFlood(benchmark::State& state) {
  SetUpSkin();
  service::CMcuCmdDebugWnd console;
  if (!console.Open({})) std::abort();
  for (int i = 0; i < 500; ++i) console.AppendTraceRow(SampleRecord(i));
  auto& loop = platform::MessageLoop::ForCurrentThread();
  double longest = 0;
  double drain_total = 0;
  int drains = 0;
  // The window is painted once per 60 Hz frame: 16 trace rows arrive in it.
  auto& pm = console.GetPaintManager();
  pm.UpdateLayout();
  const kit::Size size = pm.GetClientSize();
  QImage image(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
  const auto paint = [&] {
    pm.UpdateLayout();
    QPainter painter(&image);
    kit::qt::QtCanvas canvas(painter);
    pm.GetRoot()->DoPaint(canvas, kit::Rect{0, 0, size.cx, size.cy});
  };
  paint();  // glyph caches warm, as on a console that has been open a while
  for (auto _ : state) {
    double drain = 0;
    for (int frame = 0; frame < 1000 / 16; ++frame) {
      const auto start = Clock::now();
      for (int i = 0; i < 16; ++i) {
        platform::PostMessage(console.GetHWND(), service::WM_MCU_CMD_TRACE, 0, 0,
                              platform::MakeRecord(SampleRecord(frame * 16 + i)));
      }
      loop.RunUntilIdle();
      paint();
      const double ms = Ms(Clock::now() - start);
      longest = std::max(longest, ms);
      drain += ms;
    }
    drain_total += drain;
    ++drains;
  }
  state.counters["ms_per_second_of_trace"] = drain_total / drains;
  state.counters["busy_fraction"] = drain_total / drains / 1000.0;
  state.counters["longest_frame_ms"] = longest;
  console.DestroyWindow();
}
BENCHMARK(BM_ConsoleTraceFlood)->Unit(benchmark::kMillisecond)->Iterations(5);

// 300 acknowledged writes, as a firmware transfer sends them.
double TransferMs(bench::EmulatedLinkRig& rig) {
  const auto start = Clock::now();
  for (int i = 0; i < 300; ++i) {
    const std::vector<std::uint8_t> payload(50, static_cast<std::uint8_t>(i));
    if (!rig.link->SendDirectAndWait(
            device::group::DSP, device::DSP_MEM_DATA, device::OP_SET,
            std::vector<std::uint8_t>(payload.begin(), payload.begin() + 8)))
      std::abort();
  }
  return Ms(Clock::now() - start);
}

void BM_TransferWithConsole(benchmark::State& state) {
  SetUpSkin();
  bench::EmulatedLinkRig rig;
  if (!rig.Connect()) std::abort();
  const bool with_console = state.range(0) != 0;
  service::CMcuCmdDebugWnd console;
  console.SetDevice(rig.link.get());
  if (with_console && !console.Open({})) std::abort();
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    double ms = 0;
    std::thread transfer([&] {
      ms = TransferMs(rig);
      done = true;
    });
    auto& loop = platform::MessageLoop::ForCurrentThread();
    while (!done) {
      if (loop.RunUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    transfer.join();
    loop.RunUntilIdle();
    total += ms;
    ++runs;
  }
  state.counters["transfer_ms"] = total / runs;
  if (with_console) console.DestroyWindow();
}
BENCHMARK(BM_TransferWithConsole)->Arg(0)->Arg(1)->ArgName("console")->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // text shaping and painting for the canvas
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
