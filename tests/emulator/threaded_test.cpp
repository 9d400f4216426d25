// Emulated handles used from several threads: a cancel or a close ends a
// blocked read, and a reboot seen by a reader thread re-enumerates.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "emulator/emulated_bus.h"
#include "hid/device_change.h"
#include "wire_bytes.h"

namespace velmox::emulator {
namespace {

using platform::Millis;

// Sets a read on one thread against a cancel, close, write, unplug or restart caused from another.
// The value returned by the read tells the cases apart: 0 for a cancelled read, -1 for a closed or
// unplugged handle, and a positive byte count for a report. The restart tests replace the platform
// clock with a manual one and move it forward themselves, so their times are measured on that
// clock.
TEST(EmulatorThreads, CancelEndsABlockedRead) {
  VirtualAmplifier unit;
  auto port = unit.Open();
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(64);
    return port->Read(buffer, platform::kInfinite);
  });
  // The cancel is repeated because one sent before the reader has entered Read may find nothing to
  // end, and the read itself has no time-out.
  while (reader.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    port->CancelRead();
  }
  EXPECT_EQ(reader.get(), 0);
}

TEST(EmulatorThreads, CloseEndsTheRunningReadAndWaitsForIt) {
  VirtualAmplifier unit;
  auto port = unit.Open();
  // Starts at a value that is neither 0 nor -1, so the final check cannot pass unless the reader
  // stored its result.
  std::atomic<int> result{1};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(64);
    result = port->Read(buffer, platform::kInfinite);
  });
  while (!port->IsReading()) std::this_thread::yield();
  // Reached only after IsReading was true, so the close meets a read in progress.
  port->Close();
  EXPECT_FALSE(port->IsReading()) << "no read runs once Close returned";
  // The reader stores its result after Read returns, so it must be joined before result is
  // checked.
  reader.join();
  EXPECT_EQ(result, -1) << "the read ended as failed: the handle is closed";
}

TEST(EmulatorThreads, ReplyReachesAReaderBlockedBeforeTheWrite) {
  VirtualAmplifier unit;
  auto port = unit.Open();
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(64);
    int n = port->Read(buffer, Millis{5000});
    // A failed read gives -1, which would turn into a huge size; it becomes an empty buffer
    // instead.
    buffer.resize(n > 0 ? n : 0);
    return testing::ToHex(testing::Trimmed(buffer));
  });
  // Makes it likely, though not certain, that the reader is already blocked when the write comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  port->Write(testing::OutputReport(testing::Wire("01 01 66")));
  EXPECT_EQ(reader.get(), testing::Wire("01 01 DD 56"));  // a new unit's source
}

TEST(EmulatorThreads, UnplugEndsABlockedRead) {
  EmulatedBus bus;
  VirtualAmplifier& unit = bus.Add();
  auto port = unit.Open();
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> buffer(64);
    return port->Read(buffer, platform::kInfinite);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  bus.Unplug(unit);
  EXPECT_EQ(reader.get(), -1);
}

TEST(EmulatorThreads, UnitWithARestartTimeIsAwayThatLong) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  std::vector<platform::WPARAM> events;
  std::mutex events_mutex;
  // Declared after the clock, the event list and the mutex, so it is destroyed before them. Its
  // restart thread calls this lambda, which uses the list and the mutex.
  EmulatedBus bus([&](platform::WPARAM event, const std::u16string&) {
    std::lock_guard lock(events_mutex);
    events.push_back(event);
  });
  AmplifierConfig config;
  config.restart_time = Millis{3000};
  VirtualAmplifier& unit = bus.Add(config);
  auto port = unit.Open();
  port->Write(testing::OutputReport(testing::Wire("03 90 BB")));  // factory reset
  std::vector<std::uint8_t> ack(64);
  // A zero time-out is enough because the reply is already due when Write returns.
  ASSERT_GT(port->Read(ack, Millis{0}), 0);
  auto left = clock.Now();
  EXPECT_FALSE(unit.IsAttached()) << "off the bus while it restarts";
  EXPECT_TRUE(bus.Enumerate(0, 0).empty());
  // The arrival message follows the attach on the bus's restart thread, so
  // wait for the message rather than the attach.
  auto arrived_again = [&] {
    std::lock_guard lock(events_mutex);
    // Three events are the arrival from Add, the removal at the restart and the second arrival.
    return events.size() >= 3;
  };
  while (!arrived_again()) clock.SleepFor(Millis{100});
  EXPECT_TRUE(unit.IsAttached());
  EXPECT_GE(clock.Now() - left, Millis{3000});
  // The clock moves in steps of 100 ms, so the return may be noticed late; the bound leaves room
  // for less than two steps beyond 3000 ms.
  EXPECT_LT(clock.Now() - left, Millis{3200});
  std::lock_guard lock(events_mutex);
  EXPECT_EQ(events,
            (std::vector<platform::WPARAM>{hid::DBT_DEVICEARRIVAL, hid::DBT_DEVICEREMOVECOMPLETE,
                                           hid::DBT_DEVICEARRIVAL}));
}

TEST(EmulatorThreads, UnpluggedWhileRestartingStaysOut) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use(clock);
  EmulatedBus bus;
  AmplifierConfig config;
  config.restart_time = Millis{1000};
  VirtualAmplifier& unit = bus.Add(config);
  auto port = unit.Open();
  port->Write(testing::OutputReport(testing::Wire("03 8F BB")));  // reboot
  std::vector<std::uint8_t> ack(64);
  ASSERT_GT(port->Read(ack, Millis{0}), 0);
  bus.Unplug(unit);
  // Twice the restart time, so a return that was still pending would have happened by now.
  clock.SleepFor(Millis{2000});
  EXPECT_FALSE(unit.IsAttached());
}

}  // namespace
}  // namespace velmox::emulator
