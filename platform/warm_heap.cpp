// Memory made resident ahead of the windows still to open.
#include "platform/warm_heap.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/batch_thread.h"

namespace velmox::platform {
namespace {

// The allocator's largest threshold for mapping a block on its own: blocks
// below it (every window's surface up to a 2,800 x 2,800 screen) come from
// the heap.
constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
constexpr std::size_t kMostBytes = 64u * 1024 * 1024;
constexpr std::size_t kControlBytes = 8u * 1024 * 1024;
constexpr std::size_t kBytesPerPixel = 4;

}  // namespace

// Not the kernel's MADV_POPULATE_WRITE: on a virtual machine whose
// hypervisor maps a page into the process at the process's own first write
// (measured here: 5 us a page, a 7 MB surface's first fill 9 ms against
// 0.3 ms), pages the kernel has populated still cost that first write in the
// window's paint.
void WriteEveryPage(void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* bytes_of = static_cast<volatile char*>(block);
  for (std::size_t at = 0; at < bytes; at += page) bytes_of[at] = 0;
  if (bytes > 0) bytes_of[bytes - 1] = 0;  // the last page, when the block starts mid-page
}

std::size_t WarmHeapBytesFor(int width, int height, bool surfaces_on_heap) {
  if (width <= 0 || height <= 0) return 0;
  if (!surfaces_on_heap) return kControlBytes;
  const std::size_t surface =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
  return std::min(surface + kControlBytes, kMostBytes);
}

WarmHeap::~WarmHeap() {
  Wait();
}

void WarmHeap::Start(std::size_t bytes) {
  if (thread_.joinable() || bytes == 0) return;
  // Large blocks from the heap rather than mapped one by one (and unmapped
  // on free), and the heap's free top kept rather than given back: both
  // would hand the next window fresh pages again.
  ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes + kLargestHeapBlock));
  void* block = std::malloc(bytes);
  if (!block) return;
  finished_ = false;
  thread_ = std::thread([this, block, bytes] {
    MakeThisABatchThread();
    WriteEveryPage(block, bytes);
    // Back to the heap it came from, whichever thread frees it.
    std::free(block);
    finished_ = true;
  });
}

void WarmHeap::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmox::platform
