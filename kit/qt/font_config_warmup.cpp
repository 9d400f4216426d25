// Background load of the font configuration (see font_config_warmup.h).
#include "kit/qt/font_config_warmup.h"

#include <fontconfig/fontconfig.h>

namespace velmox::kit::qt {

// The configuration loaded here becomes the library's current one, which is
// what Qt's font database reads when it is first used.
FontConfigWarmup::FontConfigWarmup() : thread_([this] { Run(); }) {}

FontConfigWarmup::~FontConfigWarmup() { Wait(); }

void FontConfigWarmup::Run() {
  FcInit();
  std::function<void()> then;
  {
    std::unique_lock lock(mutex_);
    handed_.wait(lock, [this] { return then_ || waited_; });
    then = std::move(then_);
  }
  if (then) then();
}

void FontConfigWarmup::Then(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (waited_) return;
    then_ = std::move(then);
  }
  handed_.notify_one();
}

void FontConfigWarmup::Wait() {
  {
    std::lock_guard lock(mutex_);
    waited_ = true;
  }
  handed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmox::kit::qt
