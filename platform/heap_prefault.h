// Keeps the main heap's next pages resident ahead of the thread that
// allocates from it, for the length of start-up.
//
// In the virtual machines we run on, the first write to a fresh page costs
// 10-12 us; the UI thread's heap grows by megabytes before the first paint
// (the window's controls, layouts and texts), so a good part of its
// start-up was spent in page faults. While this object runs, the heap grows
// in steps of `pad` beyond each request and a worker asks the kernel to map
// every page between the heap's used top and its end (madvise
// MADV_POPULATE_WRITE) as soon as the heap grows: the pages the UI thread
// then writes are already there. The kernel maps them without changing what
// they hold, so the worker never touches memory the program uses. Pages
// mapped but not used stay resident until the heap is trimmed
// (malloc_trim), which start-up does after the first paint.
//
// glibc only: the main heap is the one grown with brk. Where the kernel
// lacks the call, or the allocator is not glibc's (sanitizer builds), it
// does nothing useful and nothing harmful.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmox::platform {

class HeapPrefault {
 public:
  static constexpr std::size_t kStartupPad = 4u << 20;
  // The allocator's own padding, given back by Stop.
  static constexpr std::size_t kDefaultPad = 128u << 10;

  // Main thread, before the heap grows much.
  explicit HeapPrefault(std::size_t pad = kStartupPad);
  ~HeapPrefault();  // Stop()
  HeapPrefault(const HeapPrefault&) = delete;
  HeapPrefault& operator=(const HeapPrefault&) = delete;

  // Ends the worker and gives the heap its usual padding back. Once; later
  // calls do nothing.
  void Stop();

 private:
  void Run(std::uintptr_t from);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace velmox::platform
