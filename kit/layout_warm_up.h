// Parses the layouts of windows not opened yet on a background thread of low
// priority (a batch thread), so each window's first opening builds from a
// parsed layout instead of parsing it then (the mixer's grid is over a
// megabyte of XML).
// An opening that comes first waits for the layout being parsed, or parses
// its own when the thread has not reached it; nothing is parsed twice
// (ParsedLayouts).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmox::kit {

class LayoutWarmUp {
 public:
  LayoutWarmUp() = default;
  // Stop().
  ~LayoutWarmUp();
  LayoutWarmUp(const LayoutWarmUp&) = delete;
  LayoutWarmUp& operator=(const LayoutWarmUp&) = delete;

  // Starts parsing `skins` (as CResourceManager::LoadLayoutText names them)
  // in order, each with the fragments it includes, on a batch thread (one
  // that never preempts the UI thread). The skin source must not change until Stop
  // (or Wait) returns. A second Start while one runs is ignored.
  void Start(std::vector<std::string> skins);
  // Ends the thread after the layout it is parsing, and waits for it.
  void Stop();
  // Waits until every layout has been parsed.
  void Wait();
  // True once the thread has parsed every layout (false again at Start).
  bool finished() const { return finished_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace velmox::kit
