// Test helpers: bytes written as hex text, and a host end on an emulated
// unit that writes reports and collects what comes back.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/virtual_amplifier.h"

namespace velmox::emulator::testing {

// "AA 55 04" -> {0xAA, 0x55, 0x04}.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in{std::string(text)};
  std::string token;
  while (in >> token) bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  static const char* digits = "0123456789ABCDEF";
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A whole frame from its body ("group command op payload..."): AA 55, L,
// the body and the checksum, as hex text. Written here on its own so that a
// mistake in the emulator's encoder cannot hide in the expectations.
inline std::string Wire(std::string_view body_hex) {
  std::vector<std::uint8_t> body = Hex(body_hex);
  std::vector<std::uint8_t> frame{0xAA, 0x55, static_cast<std::uint8_t>(body.size())};
  unsigned sum = frame[2];
  for (std::uint8_t b : body) {
    frame.push_back(b);
    sum += b;
  }
  frame.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
  return ToHex(frame);
}

// A report as the tool writes it: report id 0, the frame, zeros up to 65.
inline std::vector<std::uint8_t> OutputReport(std::string_view frame_hex) {
  std::vector<std::uint8_t> report{0};
  auto frame = Hex(frame_hex);
  report.insert(report.end(), frame.begin(), frame.end());
  report.resize(65, 0);
  return report;
}

// The report bytes without the trailing zero padding.
inline std::vector<std::uint8_t> Trimmed(std::vector<std::uint8_t> report) {
  while (!report.empty() && report.back() == 0) report.pop_back();
  return report;
}

// The bytes of the whole, correct frames at the start of a report (after a
// report id, if any); a report that does not start with one loses its zero
// padding instead.
inline std::vector<std::uint8_t> FrameBytes(std::vector<std::uint8_t> report) {
  std::size_t start = !report.empty() && report[0] != 0xAA ? 1 : 0;
  std::size_t at = start;
  while (at + 2 < report.size() && report[at] == 0xAA && report[at + 2] >= 3 &&
         at + report[at + 2] + 4 <= report.size()) {
    std::size_t end = at + report[at + 2] + 4u;
    unsigned sum = 0;
    for (std::size_t i = at + 2; i < end; ++i) sum += report[i];
    if ((sum & 0xFF) != 0) break;  // not a whole frame (a split one, or corrupt)
    at = end;
  }
  if (at == start) return Trimmed(std::move(report));
  report.resize(at);
  return report;
}

class Host {
 public:
  explicit Host(VirtualAmplifier& unit) : port_(unit.Open()) {}
  explicit Host(std::shared_ptr<HostPort> port) : port_(std::move(port)) {}

  int Write(std::string_view frame_hex) { return port_->Write(OutputReport(frame_hex)); }
  // Writes the frame with this body (see Wire()).
  int Send(std::string_view body_hex) { return Write(Wire(body_hex)); }

  // The next input report already due, or an empty vector (a failed read,
  // -1, gives the one byte {0xFF}).
  std::vector<std::uint8_t> Read(platform::Millis timeout = platform::Millis{0}) {
    std::vector<std::uint8_t> buffer(256);
    int n = port_->Read(buffer, timeout);
    if (n < 0) return {0xFF};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

  // Every report due now, each as hex without its zero padding; stops at
  // the first empty or failed read.
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 100000; ++i) {
      std::vector<std::uint8_t> buffer(256);
      int n = port_->Read(buffer, platform::Millis{0});
      if (n <= 0) break;
      buffer.resize(static_cast<std::size_t>(n));
      out.push_back(ToHex(FrameBytes(buffer)));
    }
    return out;
  }

  HostPort& port() { return *port_; }

 private:
  std::shared_ptr<HostPort> port_;
};

}  // namespace velmox::emulator::testing
