#include "platform/zeroed_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace velmox::platform {
namespace {

using Megabyte = std::array<unsigned char, 1024 * 1024>;

// How many pages of [block, block + bytes) are resident.
std::size_t ResidentPages(const void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const std::size_t length = reinterpret_cast<std::uintptr_t>(block) + bytes - start;
  std::vector<unsigned char> flags((length + page - 1) / page);
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(start), length, flags.data()), 0);
  std::size_t resident = 0;
  for (unsigned char f : flags) resident += f & 1;
  return resident;
}

TEST(ZeroedBlock, LargeBlockBecomesResidentOnlyWhereWritten) {
  // Freeing a large block makes the allocator raise its own threshold for
  // mapping, after which its calloc would clear (and make resident) a whole
  // megabyte.
  void* large = std::malloc(8 * 1024 * 1024);
  ASSERT_NE(large, nullptr);
  static_cast<volatile unsigned char*>(large)[0] = 1;
  std::free(large);

  ZeroedBlock<Megabyte> block = MakeZeroedBlock<Megabyte>();
  EXPECT_EQ(ResidentPages(block.get(), sizeof(Megabyte)), 0u);
  (*block)[5 * 4096 + 17] = 0x5A;
  EXPECT_EQ(ResidentPages(block.get(), sizeof(Megabyte)), 1u);
  EXPECT_EQ((*block)[5 * 4096 + 17], 0x5A);
  EXPECT_EQ((*block)[0], 0);
  EXPECT_EQ((*block)[sizeof(Megabyte) - 1], 0);
}

TEST(ZeroedBlock, EverySizeReadsAsZeros) {
  using Small = std::array<unsigned char, 100>;
  using JustMapped = std::array<unsigned char, kMappedZeroedBlockBytes>;
  using JustBelow = std::array<unsigned char, kMappedZeroedBlockBytes - 1>;
  auto check = [](const auto& block) {
    for (unsigned char byte : *block) ASSERT_EQ(byte, 0);
  };
  // Dirty the allocator's free lists first, so a block made from them shows
  // whether it was cleared.
  for (int i = 0; i < 8; ++i) {
    auto* dirty = static_cast<unsigned char*>(std::malloc(kMappedZeroedBlockBytes));
    ASSERT_NE(dirty, nullptr);
    for (std::size_t b = 0; b < kMappedZeroedBlockBytes; ++b) dirty[b] = 0xEE;
    std::free(dirty);
  }
  check(MakeZeroedBlock<Small>());
  check(MakeZeroedBlock<JustBelow>());
  check(MakeZeroedBlock<JustMapped>());
  ZeroedBlock<Small> none;  // a released empty block is no fault
}

}  // namespace
}  // namespace velmox::platform
