// The main heap's next pages mapped on a worker during start-up.
#include "platform/heap_prefault.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace velmox::platform {

namespace {

// The heap's end as the kernel has it (the allocator's own copy is not
// meant to be read from another thread).
std::uintptr_t HeapEnd() {
  return static_cast<std::uintptr_t>(::syscall(SYS_brk, 0));
}

std::uintptr_t PageSize() {
  return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
}

// How often the worker looks whether the heap grew. The UI thread takes
// about a page every 10 us at start-up: at this pace the worker stays
// ahead within the padding.
constexpr auto kLookEvery = std::chrono::microseconds(200);
// Each call maps at most this much: the call holds the process's memory
// map, which the UI thread needs to grow the heap.
constexpr std::uintptr_t kMapAtOnce = 256 * 1024;

}  // namespace

HeapPrefault::HeapPrefault(std::size_t pad) {
  ::mallopt(M_TOP_PAD, static_cast<int>(pad));
  // The heap's free top already there: from its start on.
  const std::uintptr_t end = HeapEnd();
  const auto free_top = static_cast<std::uintptr_t>(::mallinfo2().keepcost);
  const std::uintptr_t from = free_top < end ? end - free_top : end;
  worker_ = std::thread([this, from] { Run(from); });
}

HeapPrefault::~HeapPrefault() {
  Stop();
}

void HeapPrefault::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  ::mallopt(M_TOP_PAD, static_cast<int>(kDefaultPad));
}

void HeapPrefault::Run(std::uintptr_t from) {
  const std::uintptr_t page = PageSize();
  std::uintptr_t mapped = (from + page - 1) & ~(page - 1);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    const std::uintptr_t end = HeapEnd() & ~(page - 1);
    // The heap was trimmed below what was mapped: pages given back.
    mapped = std::min(mapped, end);
    while (mapped < end) {
      const std::uintptr_t to = std::min(end, mapped + kMapAtOnce);
      if (::madvise(reinterpret_cast<void*>(mapped), to - mapped, MADV_POPULATE_WRITE) != 0 &&
          errno == EINVAL) {
        return;  // a kernel without it
      }
      mapped = to;
    }
    lock.lock();
    wake_.wait_for(lock, kLookEvery, [this] { return stopping_; });
  }
}

}  // namespace velmox::platform
