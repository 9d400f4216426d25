// Memory made resident ahead of the windows still to open.
//
// A window's first frame is drawn into a new surface of width x height x 4
// bytes (its backing store), and its controls are new blocks too. Fresh from
// the system, every page of them costs a fault and a clear when first
// written: on a virtual machine that was about half of a large window's first
// opening (the 34 x 32 mixer's surface at 150 % alone is 1,900 pages). WarmHeap
// tells the allocator to serve large blocks from its heap and to keep what is
// freed there, allocates one block of the expected size on the calling
// thread (so it comes from that thread's heap), makes its pages resident on a
// background thread and frees it: the windows opened later draw into pages
// that are already there, and the memory stays with the process.
//
//   platform::WarmHeap warm;
//   warm.Start(platform::WarmHeapBytesFor(work_area_width, work_area_height,
//                                         /*surfaces_on_heap=*/false));
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace velmox::platform {

// Makes every page of `block` resident by writing a zero byte into it from
// this process (its contents are lost). Also used for window surfaces made
// ahead, whose memory is not the heap's.
void WriteEveryPage(void* block, std::size_t bytes);

// What the windows to come need from the heap on a screen whose work area is
// `width` x `height` pixels: 8 MiB for a window's controls and data (the
// 34 x 32 mixer's take about 5.5 MiB at 150 %) and, where window surfaces
// are drawn in heap memory (`surfaces_on_heap`), the surface of a window as
// large as the work area; within 64 MiB. Without a screen, nothing.
std::size_t WarmHeapBytesFor(int width, int height, bool surfaces_on_heap);

class WarmHeap {
 public:
  WarmHeap() = default;
  // Wait().
  ~WarmHeap();
  WarmHeap(const WarmHeap&) = delete;
  WarmHeap& operator=(const WarmHeap&) = delete;

  // On the UI thread, once the main window is out: keeps the allocator's
  // large blocks and freed memory on its heap, and makes `bytes` of it
  // resident on a background thread. A second Start while one runs is
  // ignored; a block the system refuses leaves things as they were.
  void Start(std::size_t bytes);
  // Waits until the pages are resident and the block is back in the heap.
  void Wait();
  // True once Start has begun making memory resident.
  bool started() const { return thread_.joinable(); }
  // True once the pages are resident (false again at Start).
  bool finished() const { return finished_; }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace velmox::platform
