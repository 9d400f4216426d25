/*
 * Size alone decides between an anonymous mapping and calloc, and release repeats that comparison,
 * so a block must be given back with the same byte count it was allocated with, or the wrong call
 * frees it.
 */
#include "platform/zeroed_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace velmox::platform {

void* AllocateZeroedBlock(std::size_t bytes) {
  if (bytes >= kMappedZeroedBlockBytes) {
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  void* block = std::calloc(1, bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

void ReleaseZeroedBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kMappedZeroedBlockBytes) {
    ::munmap(block, bytes);
  } else {
    std::free(block);
  }
}

}  // namespace velmox::platform
