// Feeds arbitrary sequences of input reports to the receive parser and to the
// link's report path. Input: records of one length byte and that many report
// bytes. Every frame the parser yields must be whole and checksum-valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/device_protocol.h"
#include "device/frame.h"
#include "device/hid_trace.h"
#include "device/report_parser.h"

using namespace velmox::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One link for the whole run: its report path (parser, dispatch, decoders,
  // response queue) without a unit or threads of its own beyond the idle
  // command thread.
  static DeviceProtocol* link = new DeviceProtocol();
  ReportParser parser;
  std::size_t pos = 0;
  std::int32_t sequence = 0;
  while (pos < size) {
    const std::size_t length = data[pos++];
    const std::size_t n = length < size - pos ? length : size - pos;
    const std::span<const std::uint8_t> report(data + pos, n);
    pos += n;
    parser.ProcessReport(report, ++sequence, [](const ReceivedFrame& frame) {
      if (frame.length < kMinFrameLength || frame.length > kMaxFrameLength ||
          frame.body.size() != frame.length - 1u) {
        std::abort();
      }
      // The checksum the parser accepted must close the sum to zero.
      std::uint8_t bytes[64];
      if (RebuildFrame(frame.length, frame.group, frame.body, bytes) != frame.length + 4u) {
        std::abort();
      }
      std::uint8_t sum = 0;
      for (std::size_t i = 2; i < frame.length + 4u; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
      if (sum != 0) std::abort();
    });
    if (FrameBytesLength(report) > report.size()) std::abort();
    std::uint8_t copy[256];
    const std::size_t kept = n < sizeof copy ? n : sizeof copy;
    for (std::size_t i = 0; i < kept; ++i) copy[i] = report[i];
    RedactSecretFrames(std::span<std::uint8_t>(copy, kept));
    const TraceRecord record = MakeTraceRecord(kTraceReceived, report);
    if (record.length > record.bytes.size()) std::abort();
    link->ProcessHIDReportNow(report);
  }
  return 0;
}
