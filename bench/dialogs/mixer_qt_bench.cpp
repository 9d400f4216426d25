// An idle 34 x 32 mixer with its meters running, on the Qt backend
// (offscreen without a display) and the real clock: the window shown, the
// unit's meter replies arriving every 500 ms as the poll brings them, the
// meters moving on their frame timer and Qt painting what they invalidate.
// Ten seconds of the real message loop after a first second for the first
// paint; the process's CPU time over that wall time is its share of one core
// ("core_share", percent). When Qt draws through an X server that runs on
// this machine (as under xvfb-run), the server's CPU time over the same wall
// time is "x_share", and the two together "with_x_share" (target: at most
// 2 %); the offscreen platform has no server and counts 0 there. "frames":
// the meters' frames per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "dialogs/mixer_wnd.h"
#include "dialogs/tools/mixer_sample_model.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "kit/window.h"
#include "model/model_config.h"
#include "platform/messages.h"
#include "ui/skin_package.h"

namespace {

using namespace velmox;

// The X server that serves DISPLAY on this machine: the process whose
// program is an X server and whose arguments hold the display's name. 0 when
// there is none (the offscreen platform, or a remote display).
pid_t XServerPid() {
  const char* display = std::getenv("DISPLAY");
  if (!display || display[0] != ':') return 0;
  std::string name = display;
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
    if (args.empty()) continue;
    const std::string program = std::filesystem::path(args[0]).filename().string();
    if (program != "Xvfb" && program != "Xorg" && program != "X" && program != "Xwayland") continue;
    for (const std::string& arg : args)
      if (arg == name) return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

// A process's CPU time (user and system) in seconds, from /proc.
double ProcessCpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis; utime and stime are
  // the 14th and 15th of the line.
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(stat.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Stands in for the device link: every 500 ms one meter reply to the mixer
// (inputs, then outputs, as the poll asks), half the meters rising and half
// falling over the whole range each second; quits after `ticks` replies.
class Unit : public kit::WindowImplBase {
 public:
  Unit(platform::HWND mixer, int ticks, int mode, pid_t x_server)
      : mixer_(mixer), ticks_(ticks), mode_(mode), x_server_(x_server) {}
  std::string_view GetWindowClassName() const override { return "MixerBenchUnit"; }
  std::string GetSkinFile() override { return R"(<Window size="10,10"><Control/></Window>)"; }
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM,
                                  bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 1) return 0;
    device::DspLevelRecord r;
    r.first = 0;
    r.last = 15;
    const int second = tick_ / 2;
    for (int ch = 0; ch < 16; ++ch) r.levels[static_cast<std::size_t>(ch)] = Level(second, ch);
    platform::PostMessage(mixer_, device::WM_READ_DSP_VALUE,
                          tick_ % 2 ? device::DSP_OUTPUT_METER : device::DSP_INPUT_NOISE, 0,
                          platform::MakeRecord(r));
    // The first second (the window's first paint) is not counted.
    if (tick_ == 2) Mark(start_cpu_, start_x_cpu_, start_wall_);
    if (++tick_ >= ticks_) {
      Mark(end_cpu_, end_x_cpu_, end_wall_);
      platform::PostQuitMessage(0);
    }
    bHandled = true;
    return 0;
  }
  // The process's CPU time over the wall time of the counted replies.
  double CoreShare() const { return Share(end_cpu_ - start_cpu_); }
  // The X server's, over the same time.
  double XServerShare() const { return Share(end_x_cpu_ - start_x_cpu_); }

 private:
  // Mode 0: steady levels; 1: an idle unit's noise floor, a few units up
  // and down from reply to reply; 2: full-range swings, half the meters
  // falling every second.
  float Level(int second, int ch) const {
    switch (mode_) {
      case 0:
        return -50.0f;
      case 1:
        return -60.0f + static_cast<float>((second * 3 + ch * 5) % 7) - 3.0f;
      default:
        return (second + ch) % 2 ? -8.0f : -92.0f;
    }
  }
  void Mark(double& cpu, double& x_cpu, std::chrono::steady_clock::time_point& wall) const {
    cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    x_cpu = ProcessCpuSeconds(x_server_);
    wall = std::chrono::steady_clock::now();
  }
  double Share(double cpu_seconds) const {
    const double wall = std::chrono::duration<double>(end_wall_ - start_wall_).count();
    return wall > 0 ? 100.0 * cpu_seconds / wall : 0;
  }
  platform::HWND mixer_;
  int ticks_;
  int mode_;
  pid_t x_server_;
  int tick_ = 0;
  double start_cpu_ = 0, end_cpu_ = 0;
  double start_x_cpu_ = 0, end_x_cpu_ = 0;
  std::chrono::steady_clock::time_point start_wall_{}, end_wall_{};
};

void BM_IdleMixerOnQt(benchmark::State& state) {
  model::ScopedModelTableForTest table({dialogs::LargestMixerModel()});
  model::Profile profile;
  dialogs::SessionMixerLink link(nullptr, nullptr);  // sends nothing
  const pid_t x_server = QGuiApplication::platformName() == "xcb" ? XServerPid() : 0;
  double share = 0;
  double x_share = 0;
  double frames = 0;
  for (auto _ : state) {
    dialogs::CMixerWnd w;
    w.SetProfile(&profile);
    w.SetSource(model::kSourceA2b);
    w.SetLink(&link);
    if (!w.Open({})) std::abort();
    w.ShowWindow(true, false);
    Unit unit(w.GetHWND(), 22, static_cast<int>(state.range(0)), x_server);
    if (!unit.Create({}, "unit", kit::WS_POPUP, kit::WS_EX_TOOLWINDOW)) std::abort();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    platform::SetTimer(unit.GetHWND(), 1, platform::Millis(500));
    platform::MessageLoop::ForCurrentThread().Run();
    share = unit.CoreShare();
    x_share = unit.XServerShare();
    frames = static_cast<double>(w.meter_frames()) / 11.0;
    unit.DestroyWindow();
    w.DestroyWindow();
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  }
  state.counters["core_share"] = share;
  state.counters["x_share"] = x_share;
  state.counters["with_x_share"] = share + x_share;
  state.counters["frames"] = frames;
}
// Arg 0: steady levels (the replies and their handling alone); 1: an idle
// unit's noise floor moving a few units; 2: full-range swings every second
// (the busiest case).
BENCHMARK(BM_IdleMixerOnQt)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::SetupSkinResource(model::CompiledInModel())) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  rm.LoadLanguage("lan\\lan_en.xml", "en");
  rm.SelectLanguage("en");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
