// Counting operator new and delete for AllocationCap (see allocation_cap.h).
#include "tests/platform/allocation_cap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace velmox::platform::testing {
namespace {

// Bytes of the blocks operator new handed out and delete has not had back,
// as malloc counts them (the same figure on both sides).
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};
std::atomic<long long> g_limit{0};  // 0: no cap
std::atomic<long long> g_refusals{0};

void* Allocate(std::size_t size) {
  const long long limit = g_limit.load(std::memory_order_relaxed);
  if (limit != 0 && g_held.load(std::memory_order_relaxed) + static_cast<long long>(size) > limit) {
    g_refusals.fetch_add(1);
    throw std::bad_alloc();
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const long long held = g_held.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                         static_cast<long long>(malloc_usable_size(block));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  g_held.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

AllocationCap::AllocationCap(std::size_t bytes) : start_(g_held.load()) {
  g_peak.store(start_);
  g_refusals.store(0);
  g_limit.store(start_ + static_cast<long long>(bytes));
}

AllocationCap::~AllocationCap() {
  g_limit.store(0);
}

std::size_t AllocationCap::PeakGrowth() const {
  const long long peak = g_peak.load();
  return peak > start_ ? static_cast<std::size_t>(peak - start_) : 0;
}

std::size_t AllocationCap::Refusals() const {
  return static_cast<std::size_t>(g_refusals.load());
}

}  // namespace velmox::platform::testing

// The replacements. The standard library's own nothrow forms call the plain
// ones, but a sanitizer's runtime brings nothrow forms of its own, whose
// blocks the replaced delete would hand to free: so they are replaced too.
void* operator new(std::size_t size) {
  return velmox::platform::testing::Allocate(size);
}
void* operator new[](std::size_t size) {
  return velmox::platform::testing::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return velmox::platform::testing::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return velmox::platform::testing::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  velmox::platform::testing::Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  velmox::platform::testing::Free(block);
}
void operator delete(void* block) noexcept {
  velmox::platform::testing::Free(block);
}
void operator delete[](void* block) noexcept {
  velmox::platform::testing::Free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  velmox::platform::testing::Free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  velmox::platform::testing::Free(block);
}
