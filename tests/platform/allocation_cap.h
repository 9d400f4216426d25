// The heap a test may take: while an AllocationCap lives, every allocation
// through operator new (on any thread) is counted, and one that would take
// the bytes held above the cap fails with std::bad_alloc, as it would on a
// machine out of memory. So a test of a bound on memory fails at the bound,
// on a shared machine, instead of taking gigabytes first.
//
// The counting lives in allocation_cap.cpp, which replaces the program's
// operator new and delete: only test programs built with that file may use
// this class.
#pragma once

#include <cstddef>

namespace velmox::platform::testing {

class AllocationCap {
 public:
  // Allows `bytes` more than the heap holds now.
  explicit AllocationCap(std::size_t bytes);
  ~AllocationCap();
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;

  // The most the heap held above its size at the cap's start, so far.
  std::size_t PeakGrowth() const;
  // Allocations refused at the cap, so far.
  std::size_t Refusals() const;

 private:
  long long start_;
};

}  // namespace velmox::platform::testing
