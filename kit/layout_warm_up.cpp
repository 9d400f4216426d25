// Layouts parsed ahead of their windows.
#include "kit/layout_warm_up.h"

#include <pthread.h>
#include <sched.h>

#include "kit/dialog_builder.h"

namespace velmox::kit {

LayoutWarmUp::~LayoutWarmUp() {
  Stop();
}

void LayoutWarmUp::Start(std::vector<std::string> skins) {
  if (thread_.joinable()) return;
  stop_ = false;
  finished_ = false;
  thread_ = std::thread([this, skins = std::move(skins)] {
    // A batch thread: never preempts the UI thread when either wakes, yet
    // keeps its fair share of a busy processor. Not a lower nice value: a
    // window opened while its layout is being parsed here waits for this
    // thread, and at nice 19 on a loaded machine that wait took most of a
    // second, where parsing at the UI thread's own weight takes no longer
    // than the window parsing it itself. Failing to switch only costs the
    // modesty.
    sched_param batch{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
    for (const std::string& skin : skins) {
      if (stop_) return;
      CDialogBuilder::ParseAhead(skin);
    }
    finished_ = true;
  });
}

void LayoutWarmUp::Stop() {
  stop_ = true;
  Wait();
}

void LayoutWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmox::kit
