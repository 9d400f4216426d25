#include "platform/zeroed_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "tests/platform/resident_pages.h"

namespace velmox::platform {
namespace {

using Megabyte = std::array<unsigned char, 1024 * 1024>;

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
