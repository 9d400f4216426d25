// The main heap's next pages mapped ahead of its allocations: the free top
// the heap has when it starts and every page the heap grows by become
// resident without the test writing them, and Stop ends it.
#include "platform/heap_prefault.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velmox::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

std::uintptr_t HeapEnd() {
  return static_cast<std::uintptr_t>(::syscall(SYS_brk, 0));
}

// The pages of [from, to) that are not resident.
std::size_t MissingPages(std::uintptr_t from, std::uintptr_t to) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from) return 0;
  std::vector<unsigned char> state((to - from) / page);
  if (::mincore(reinterpret_cast<void*>(from), to - from, state.data()) != 0) return state.size();
  std::size_t missing = 0;
  for (const unsigned char s : state) missing += (s & 1) ? 0 : 1;
  return missing;
}

bool BecomesResident(std::uintptr_t from, std::uintptr_t to) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (MissingPages(from, to) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(HeapPrefault, TheHeapsFreeTopAndEachGrowthBecomeResidentAheadOfUse) {
  if (!kGlibcAllocator) GTEST_SKIP() << "the sanitizers' allocator does not grow the heap with brk";
  ::malloc_trim(0);
  HeapPrefault prefault(1u << 20);
  const std::uintptr_t end = HeapEnd();
  const auto free_top = static_cast<std::uintptr_t>(::mallinfo2().keepcost);
  EXPECT_TRUE(BecomesResident(end - free_top, end)) << "the free top it started with";

  // Grows the heap by about two paddings, in blocks below the mapping
  // threshold; only the first byte of each is written.
  std::vector<char*> blocks;
  while (HeapEnd() < end + (2u << 20)) {
    blocks.push_back(static_cast<char*>(std::malloc(64 * 1024)));
    blocks.back()[0] = 1;
  }
  const std::uintptr_t grown = HeapEnd();
  EXPECT_GE(grown - reinterpret_cast<std::uintptr_t>(blocks.back()), 1u << 20)
      << "the heap grows by the padding beyond the request";
  EXPECT_TRUE(BecomesResident(end, grown)) << "every page it grew by";
  prefault.Stop();
  prefault.Stop();  // a second stop changes nothing

  // Stopped: what the heap grows by now stays unmapped until written.
  const std::uintptr_t stopped_at = HeapEnd();
  while (HeapEnd() < stopped_at + (1u << 20)) {
    blocks.push_back(static_cast<char*>(std::malloc(64 * 1024)));
    blocks.back()[0] = 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(MissingPages(stopped_at, HeapEnd()), 0u);
  for (char* block : blocks) std::free(block);
  ::malloc_trim(0);
}

}  // namespace
}  // namespace velmox::platform
