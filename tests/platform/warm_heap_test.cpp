#include "platform/warm_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/resident_pages.h"

namespace velmox::platform {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

TEST(WarmHeap, AWindowSurfaceAllocatedAfterwardsIsAlreadyResident) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
  // A 1,900 x 1,040 surface, as the largest mixer's at 150 %: fresh from
  // the system, none of its pages would be resident before it is written.
  constexpr std::size_t kSurface = 1900 * 1040 * 4;
  WarmHeap warm;
  warm.Start(WarmHeapBytesFor(2560, 1440, /*surfaces_on_heap=*/true));
  EXPECT_TRUE(warm.started());
  warm.Wait();
  EXPECT_TRUE(warm.finished());

  for (int window = 0; window < 3; ++window) {
    void* surface = std::malloc(kSurface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(ResidentPages(surface, kSurface), PagesOf(surface, kSurface)) << "window " << window;
    static_cast<volatile char*>(surface)[kSurface - 1] = 1;
    std::free(surface);
  }
}

TEST(WarmHeap, SizedForAWorkAreaWideWindowWhereSurfacesAreOnTheHeap) {
  struct Case {
    int width, height;
    bool surfaces_on_heap;
    std::size_t bytes;
  };
  const Case cases[] = {
      {1280, 1024, true, 1280 * 1024 * 4 + 8 * kMiB},
      {2560, 1440, true, 2560 * 1440 * 4 + 8 * kMiB},
      {7680, 4320, true, 64 * kMiB},  // within what it may keep
      {2560, 1440, false, 8 * kMiB},  // surfaces shared with the display server
      {7680, 4320, false, 8 * kMiB},
      {0, 1080, true, 0},  // no screen: nothing
      {1920, -1, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WarmHeapBytesFor(c.width, c.height, c.surfaces_on_heap), c.bytes)
        << c.width << " x " << c.height << (c.surfaces_on_heap ? " on the heap" : " shared");
}

TEST(WarmHeap, NothingToWarmStartsNothing) {
  WarmHeap warm;
  warm.Start(0);
  EXPECT_FALSE(warm.started());
  warm.Wait();
  EXPECT_FALSE(warm.finished());
}

}  // namespace
}  // namespace velmox::platform
