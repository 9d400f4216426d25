// Sliced reads that another thread can cancel, over a stand-in reader that
// blocks for its whole slice like hid_read_timeout with no report.
#include "hid/cancellable_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace velmox::hid {
namespace {

using platform::Millis;
using Steady = std::chrono::steady_clock;

// Blocks for the slice unless a report is handed over; counts its calls.
class StandInReader {
 public:
  int operator()(std::span<std::uint8_t> buffer, Millis slice) {
    ++calls;
    std::unique_lock lock(mutex_);
    if (slice > Millis{0}) {
      cv_.wait_for(lock, slice, [this] { return pending_ > 0; });
    }
    if (fail_) return -1;
    if (pending_ == 0) return 0;
    --pending_;
    buffer[0] = 0xAA;
    return 1;
  }
  void Deliver() {
    {
      std::lock_guard lock(mutex_);
      ++pending_;
    }
    cv_.notify_all();
  }
  void Fail() {
    std::lock_guard lock(mutex_);
    fail_ = true;
  }
  std::atomic<int> calls{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int pending_ = 0;
  bool fail_ = false;
};

CancellableRead::SliceReader Use(StandInReader& reader) {
  return [&reader](std::span<std::uint8_t> b, Millis s) { return reader(b, s); };
}

TEST(CancellableRead, CancelEndsABlockedReadWithinAFewMilliseconds) {
  StandInReader stand_in;
  CancellableRead read(Use(stand_in));
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(64);
    return read.Read(buffer, platform::kInfinite);
  });
  while (!read.IsReading()) std::this_thread::yield();
  auto start = Steady::now();
  read.Cancel();
  EXPECT_EQ(reader.get(), 0);
  // The read has no time-out, so returning at all shows the cancel ended it;
  // the bound only rules out a slow path (a slice is 2 ms; sanitizers and a
  // loaded machine stretch that a lot, so the bound is wide).
  EXPECT_LT(Steady::now() - start, std::chrono::milliseconds(1000))
      << "a cancel must end a blocked read promptly";
}

TEST(CancellableRead, CancelWithoutARunningReadChangesNothing) {
  StandInReader stand_in;
  CancellableRead read(Use(stand_in));
  EXPECT_EQ(read.Cancel(), 0);
  stand_in.Deliver();
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(read.Read(buffer, Millis{100}), 1) << "the next read is not cancelled";
}

TEST(CancellableRead, DeliversAReportArrivingDuringTheWait) {
  StandInReader stand_in;
  CancellableRead read(Use(stand_in));
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(64);
    int n = read.Read(buffer, Millis{5000});
    return n == 1 ? buffer[0] : 0;
  });
  while (!read.IsReading()) std::this_thread::yield();
  stand_in.Deliver();
  EXPECT_EQ(reader.get(), 0xAA);
}

TEST(CancellableRead, TimesOutAndPolls) {
  StandInReader stand_in;
  CancellableRead read(Use(stand_in));
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(read.Read(buffer, Millis{0}), 0);
  EXPECT_EQ(stand_in.calls, 1) << "a poll is one read that does not wait";
  EXPECT_EQ(read.Read(buffer, Millis{10}), 0);
  stand_in.Fail();
  EXPECT_EQ(read.Read(buffer, Millis{10}), -1) << "errors come through";
}

TEST(CancellableRead, ShutdownWaitsForTheReadAndFailsLaterOnes) {
  StandInReader stand_in;
  CancellableRead read(Use(stand_in));
  std::atomic<int> result{1};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(64);
    result = read.Read(buffer, platform::kInfinite);
  });
  while (!read.IsReading()) std::this_thread::yield();
  read.Shutdown();
  EXPECT_FALSE(read.IsReading()) << "Shutdown returned after the read ended";
  reader.join();
  EXPECT_EQ(result, 0);
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(read.Read(buffer, Millis{0}), -1);
}

}  // namespace
}  // namespace velmox::hid
