// Costs of the message loop and the diagnostic log on the paths the device
// layer uses most: a report posted to a window, a blocking cross-thread send
// and one traced line.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/sync.h"

namespace velmox::platform {
namespace {

class CountingWindow : public MessageHandler {
 public:
  LRESULT HandleMessage(Message& message) override {
    ++count;
    return static_cast<LRESULT>(message.wParam);
  }
  std::size_t count = 0;
};

void PostAndDispatchWithRecord(benchmark::State& state) {
  CountingWindow window;
  const HWND hwnd = CreateWindowHandle(window);
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  for (auto _ : state) {
    PostMessage(hwnd, WM_USER, 1, 0, MakeRecord(std::array<std::uint8_t, 64>{}));
    loop.RunUntilIdle();
  }
  DestroyWindowHandle(hwnd);
  state.SetItemsProcessed(static_cast<std::int64_t>(window.count));
}
BENCHMARK(PostAndDispatchWithRecord);

// Answers sends until WM_CLOSE, which destroys it.
class OwnedWindow : public MessageHandler {
 public:
  LRESULT HandleMessage(Message& message) override {
    if (message.message == WM_CLOSE) DestroyWindowHandle(hwnd);
    return static_cast<LRESULT>(message.wParam);
  }
  HWND hwnd;
};

void CrossThreadSendRoundTrip(benchmark::State& state) {
  OwnedWindow window;
  Event ready(true);
  std::thread owner([&] {
    window.hwnd = CreateWindowHandle(window);
    ready.Set();
    MessageLoop::ForCurrentThread().RunNested([&] { return !IsWindow(window.hwnd); });
  });
  ready.Wait();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(window.hwnd, WM_USER, 7));
  SendMessage(window.hwnd, WM_CLOSE);
  owner.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CrossThreadSendRoundTrip);

void TracedLogLine(benchmark::State& state) {
  auto dir = TempDir::Create("bench");
  // The console mirror would measure the terminal; send it nowhere.
  if (!std::freopen("/dev/null", "w", stderr)) return;
  InitConsoleWindow(dir->path() / "save.log");
  const std::uint8_t frame[16] = {0xAA, 0x55, 0x01, 0x21};
  for (auto _ : state) {
    LogPrint("SEND:");
    LogLineContinuation continuation;
    for (std::uint8_t byte : frame) LogPrint(" %02X", byte);
    LogPrint("\n");
  }
  CloseConsoleWindow();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TracedLogLine);

}  // namespace
}  // namespace velmox::platform

BENCHMARK_MAIN();
