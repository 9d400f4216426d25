// Zero-filled blocks that cost memory only where they are written.
//
//   ZeroedBlock<std::array<Entry, 256>> ring = MakeZeroedBlock<std::array<Entry, 256>>();
//
// A large block is mapped straight from the system, which hands over pages
// that are already zero and become resident only when written: the unused
// slots of a ring and the curves of channels a model does not have never
// cost memory, and making the block clears nothing. (The allocator's calloc
// does not promise that: below its mapping threshold, which it raises by
// itself after a large block is freed, it clears the whole block.) Small
// blocks come from calloc. Only for types whose zero bytes are their
// default value.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace velmox::platform {

// From this size on a block is mapped; below it, the page rounding and the
// system call would cost more than they save.
inline constexpr std::size_t kMappedZeroedBlockBytes = 64 * 1024;

// Zero-filled storage of `bytes`; throws std::bad_alloc when there is none.
void* AllocateZeroedBlock(std::size_t bytes);
// Gives back what AllocateZeroedBlock(bytes) returned (null is ignored).
void ReleaseZeroedBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct ZeroedBlockDeleter {
  void operator()(T* block) const noexcept { ReleaseZeroedBlock(block, sizeof(T)); }
};

template <class T>
using ZeroedBlock = std::unique_ptr<T, ZeroedBlockDeleter<T>>;

template <class T>
ZeroedBlock<T> MakeZeroedBlock() {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "a zeroed block holds plain data");
  return ZeroedBlock<T>(static_cast<T*>(AllocateZeroedBlock(sizeof(T))));
}

}  // namespace velmox::platform
