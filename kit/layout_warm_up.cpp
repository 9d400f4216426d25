// Layouts parsed ahead of their windows.
#include "kit/layout_warm_up.h"

#include "kit/dialog_builder.h"
#include "platform/batch_thread.h"

namespace velmox::kit {

LayoutWarmUp::~LayoutWarmUp() {
  Stop();
}

void LayoutWarmUp::Start(std::vector<std::string> skins) {
  if (thread_.joinable()) return;
  stop_ = false;
  finished_ = false;
  thread_ = std::thread([this, skins = std::move(skins)] {
    // A window opened while its layout is parsed here waits for this thread.
    platform::MakeThisABatchThread();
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
