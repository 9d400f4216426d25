// How many pages of a block are resident, for tests of what memory costs.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmox::platform {

// The pages of [block, block + bytes) that are resident.
inline std::size_t ResidentPages(const void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const std::size_t length = reinterpret_cast<std::uintptr_t>(block) + bytes - start;
  std::vector<unsigned char> flags((length + page - 1) / page);
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(start), length, flags.data()), 0);
  std::size_t resident = 0;
  for (unsigned char f : flags) resident += f & 1;
  return resident;
}

// The pages [block, block + bytes) touches.
inline std::size_t PagesOf(const void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  return (reinterpret_cast<std::uintptr_t>(block) + bytes - start + page - 1) / page;
}

}  // namespace velmox::platform
