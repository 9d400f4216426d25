// Zero-filled blocks that cost memory only where they are written.
//
//   ZeroedBlock<std::array<Entry, 256>> ring = MakeZeroedBlock<std::array<Entry, 256>>();
//
// The storage comes from calloc instead of being cleared after allocation:
// a large block is fresh memory the system hands over already zero, so the
// pages nobody writes (the unused slots of a ring, the curves of channels a
// model does not have) never become resident. Only for types whose zero
// bytes are their default value.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace velmox::platform {

struct FreeZeroedBlock {
  void operator()(void* block) const { std::free(block); }
};

template <class T>
using ZeroedBlock = std::unique_ptr<T, FreeZeroedBlock>;

template <class T>
ZeroedBlock<T> MakeZeroedBlock() {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "a zeroed block holds plain data");
  void* block = std::calloc(1, sizeof(T));
  if (!block) throw std::bad_alloc();
  return ZeroedBlock<T>(static_cast<T*>(block));
}

}  // namespace velmox::platform
