// Loads the system's font configuration on a background thread while the
// rest of start-up runs. Reading the configuration and its caches is the
// largest single step before the first text can be drawn (several
// milliseconds), and it needs nothing from the window system, so it can
// overlap the application's own set-up. The font library is thread-safe;
// whoever needs fonts first calls Wait() so its work is not done twice.
#pragma once

#include <thread>

namespace velmox::kit::qt {

class FontConfigWarmup {
 public:
  FontConfigWarmup();
  ~FontConfigWarmup();  // waits for the thread
  FontConfigWarmup(const FontConfigWarmup&) = delete;
  FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

  // Returns once the configuration is loaded (at once after the first call).
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace velmox::kit::qt
