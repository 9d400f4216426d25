// A fixed-size array kept on the heap but copied and indexed like a member
// array, so the large tables of a Profile never land on a thread's stack.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/zeroed_block.h"

namespace velmox::model {

template <class T>
class HeapArray {
  static_assert(std::is_array_v<T>, "HeapArray holds a built-in array type");

 public:
  using element_type = std::remove_extent_t<T>;

  // Zero-filled.
  HeapArray() : box_(std::make_unique<Box>()) {}
  HeapArray(const HeapArray& other) : box_(std::make_unique<Box>(*other.box_)) {}
  HeapArray& operator=(const HeapArray& other) {
    if (this != &other) *box_ = *other.box_;
    return *this;
  }
  // No move: a moved-from Profile must stay usable, so moving copies.

  element_type& operator[](std::size_t i) { return box_->value[i]; }
  const element_type& operator[](std::size_t i) const { return box_->value[i]; }

  T& get() { return box_->value; }
  const T& get() const { return box_->value; }

  static constexpr std::size_t size() { return std::extent_v<T>; }
  static constexpr std::size_t bytes() { return sizeof(T); }

 private:
  struct Box {
    T value;
  };
  std::unique_ptr<Box> box_;
};

// A HeapArray whose storage is made on the first write access: until then
// it reads as zeros from one shared, never-written block, so arrays that
// are only drawn on demand (the chart curves of the stored scenes) cost no
// memory until they are. Copies copy only storage that exists.
//
// The storage is a platform::ZeroedBlock: only the pages actually written
// (the curves of the channels a model has, not all 32) become resident.
template <class T>
class LazyHeapArray {
  static_assert(std::is_array_v<T>, "LazyHeapArray holds a built-in array type");
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "LazyHeapArray storage is zero bytes until written");

 public:
  using element_type = std::remove_extent_t<T>;

  LazyHeapArray() = default;
  LazyHeapArray(const LazyHeapArray& other) {
    if (other.box_) std::memcpy(Made().value, other.box_->value, sizeof(T));
  }
  LazyHeapArray& operator=(const LazyHeapArray& other) {
    if (this == &other) return *this;
    if (!other.box_) {
      box_.reset();
    } else {
      std::memcpy(Made().value, other.box_->value, sizeof(T));
    }
    return *this;
  }

  // Write access makes the storage (zero-filled).
  element_type& operator[](std::size_t i) { return Made().value[i]; }
  const element_type& operator[](std::size_t i) const { return Read().value[i]; }
  T& get() { return Made().value; }
  const T& get() const { return Read().value; }

  // Whether the storage exists (something wrote to the array).
  bool allocated() const { return box_ != nullptr; }
  static constexpr std::size_t size() { return std::extent_v<T>; }
  static constexpr std::size_t bytes() { return sizeof(T); }

 private:
  struct Box {
    T value;
  };
  Box& Made() {
    if (!box_) box_ = platform::MakeZeroedBlock<Box>();
    return *box_;
  }
  const Box& Read() const {
    static const Box zeros{};  // zero-initialised static storage: never written
    return box_ ? *box_ : zeros;
  }
  platform::ZeroedBlock<Box> box_;
};

}  // namespace velmox::model
