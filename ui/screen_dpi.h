// The DPI every window sets in InitWindow: the screen-fit value of the
// widest monitor, asked of a source the program installs at start-up (the
// backend's screens). Until one is installed, 96 (100 %).
#pragma once

#include <functional>

namespace velmox::ui {

int ScreenFitDpi();

// Installs `source` for the lifetime of the object (start-up, screenshots,
// tests). UI thread.
class ScopedScreenFitDpi {
 public:
  explicit ScopedScreenFitDpi(std::function<int()> source);
  ~ScopedScreenFitDpi();
  ScopedScreenFitDpi(const ScopedScreenFitDpi&) = delete;
  ScopedScreenFitDpi& operator=(const ScopedScreenFitDpi&) = delete;

 private:
  std::function<int()> previous_;
};

}  // namespace velmox::ui
