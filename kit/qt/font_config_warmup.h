// Loads the system's font configuration on a background thread while the
// rest of start-up runs. Reading the configuration and its caches is the
// largest single step before the first text can be drawn (several
// milliseconds), and it needs nothing from the window system, so it can
// overlap the application's own set-up. The font library is thread-safe;
// whoever needs fonts first calls Wait() so its work is not done twice.
// Once the application exists, the same thread can go on with the next
// step of the font set-up (Then), such as registering the program's faces.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmox::kit::qt {

class FontConfigWarmup {
 public:
  FontConfigWarmup();
  ~FontConfigWarmup();  // waits for the thread
  FontConfigWarmup(const FontConfigWarmup&) = delete;
  FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

  // Runs `then` on the thread once the configuration is loaded. At most
  // once, and before Wait.
  void Then(std::function<void()> then);
  // Returns once the configuration is loaded and what Then gave has run (at
  // once after the first call).
  void Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable handed_;
  std::function<void()> then_;
  bool waited_ = false;  // Wait was called: nothing more comes
  std::thread thread_;   // last: it starts once the members above exist
};

}  // namespace velmox::kit::qt
