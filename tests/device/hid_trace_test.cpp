/*
 * Checks the trace of HID traffic, from a single record to the ring and the console window.
 * MakeTraceRecord reads the first frame, hides secret payloads and cuts padding; HidTraceRing
 * stores such records and posts a copy to the window set with SetTraceWindow. The copies arrive
 * only when the thread's message loop runs, so the console test has to run it before it looks.
 */
#include "device/hid_trace.h"

#include <gtest/gtest.h>

#include "tests/device/frame_bytes.h"

namespace velmox::device {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::WireFrame;

TEST(HidTrace, records_name_the_first_frame_or_mark_text_unparsed) {
  struct Case {
    const char* name;
    std::uint8_t direction;
    Bytes bytes;
    std::uint8_t parsed, group, command, op;
    std::uint16_t length;
  };
  // The report id and a frame with three payload bytes make 1 + 10 = 11 bytes; the padding up to
  // 65 must not count towards the record's length.
  Bytes written = Concat({Bytes{0x00}, WireFrame(1, 6, OP_SET, {0, 0, 1})});
  written.resize(65, 0);
  const Case cases[] = {
      {"written report with report id 0", kTraceSent, written, 1, 1, 6, OP_SET, 11},
      {"received frame", kTraceReceived, WireFrame(3, 10, OP_UPDATE, {1, 2, 3, 4}), 1, 3, 10,
       OP_UPDATE, 11},
      {"A2B module text", kTraceReceived, Bytes{'B', 'T', ' ', 'o', 'k', '\r', '\n'}, 0, 0, 0, 0,
       7},
  };
  for (const Case& c : cases) {
    const TraceRecord r = MakeTraceRecord(c.direction, c.bytes);
    EXPECT_EQ(r.direction, c.direction) << c.name;
    EXPECT_EQ(r.parsed, c.parsed) << c.name;
    EXPECT_EQ(r.group, c.group) << c.name;
    EXPECT_EQ(r.command, c.command) << c.name;
    EXPECT_EQ(r.op, c.op) << c.name;
    EXPECT_EQ(r.length, c.length) << c.name << ": only the bytes whole frames cover are kept";
    // Compares only the first r.length bytes, since the input may be longer than what the record
    // keeps.
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + r.length, c.bytes.begin())) << c.name;
  }
}

TEST(HidTrace, never_stores_a_login_value) {
  const Bytes report =
      Concat({Bytes{0x00}, WireFrame(3, MCU_HANDSHAKE, OP_SET, {0x12, 0x34, 0x56, 0x78, 0})});
  const TraceRecord r = MakeTraceRecord(kTraceSent, report);
  EXPECT_EQ(r.parsed, 1);
  EXPECT_EQ(r.command, MCU_HANDSHAKE);
  // Index 7 is the first byte after report id, header, L, group, command and op. The record is 13
  // bytes long, so the loop covers five payload bytes and the checksum.
  for (int i = 7; i < r.length; ++i) EXPECT_EQ(r.bytes[i], kRedactedByte) << "byte " << i;
}

TEST(HidTrace, ring_keeps_the_last_300_oldest_first) {
  HidTraceRing ring;
  for (int i = 1; i <= 301; ++i) {
    // The command byte holds only i modulo 256, so the payload carries the high part: entry 301
    // has command 45 and payload 1, while entry 45 has the same command and payload 0.
    ring.TraceFrame(kTraceSent, WireFrame(1, static_cast<std::uint8_t>(i % 256), OP_SET,
                                          {static_cast<std::uint8_t>(i >> 8)}));
  }
  EXPECT_EQ(ring.count(), 300);
  // The size of the vector tells GetTraceRecords how many records it may fill in, so it must be
  // sized beforehand.
  std::vector<TraceRecord> all(300);
  ASSERT_EQ(ring.GetTraceRecords(all), 300);
  EXPECT_EQ(all.front().command, 2) << "the first entry was overwritten by the 301st";
  EXPECT_EQ(all.back().command, 301 % 256);
  std::vector<TraceRecord> ten(10);
  // A smaller buffer gets the oldest records, not the newest: commands 2 to 11.
  ASSERT_EQ(ring.GetTraceRecords(ten), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[i].command, i + 2) << "the 10 oldest, in order of age";
  EXPECT_EQ(ring.GetTraceRecords({}), 0);
}

class Console : public platform::MessageHandler {
 public:
  platform::LRESULT HandleMessage(platform::Message& m) override {
    // A message that carries no trace record gives null here and is passed over.
    if (const TraceRecord* r = m.RecordAs<TraceRecord>()) received.push_back(*r);
    return 0;
  }
  std::vector<TraceRecord> received;
};

TEST(HidTrace, a_registered_console_gets_a_copy_of_each_new_record) {
  Console console;
  const platform::HWND window = platform::CreateWindowHandle(console);
  HidTraceRing ring;
  ring.TraceFrame(kTraceSent, WireFrame(1, 6, OP_SET, {1}));
  ring.SetTraceWindow(window, 1294);
  ring.TraceFrame(kTraceReceived, WireFrame(1, 6, OP_ACK, {0x0A}));
  // An empty handle ends the registration. The record posted before it is still waiting in the
  // queue and is delivered when the loop runs below.
  ring.SetTraceWindow({}, 0);
  ring.TraceFrame(kTraceSent, WireFrame(1, 7, OP_SET, {1}));
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  ASSERT_EQ(console.received.size(), 1u) << "only records made while the console was registered";
  EXPECT_EQ(console.received[0].op, OP_ACK);
  EXPECT_EQ(ring.count(), 3) << "the ring fills with or without a console";
  // The window refers to the console object, so it is destroyed while that object still exists.
  platform::DestroyWindowHandle(window);
}

}  // namespace
}  // namespace velmox::device
