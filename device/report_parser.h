// The receive parser: turns a stream of HID input reports into frames. It
// strips report ids (and drops continuations of another report stream),
// resynchronises on 0xAA after any broken frame and checks every checksum.
// A pure state machine: no I/O, no locks (the caller holds the parser lock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace velmox::device {

// One complete, checksum-valid frame from the unit.
struct ReceivedFrame {
  std::uint8_t length = 0;  // L: command, op and payload plus the group byte
  std::uint8_t group = 0;
  std::span<const std::uint8_t> body;  // L - 1 bytes: command, op, payload
  std::int32_t frame_start_seq = 0;    // receive sequence of the report holding the first 0xAA

  std::uint8_t command() const { return body.size() > 0 ? body[0] : 0; }
  std::uint8_t op() const { return body.size() > 1 ? body[1] : 0; }
  std::span<const std::uint8_t> payload() const {
    return body.size() > 2 ? body.subspan(2) : std::span<const std::uint8_t>{};
  }
};

class ReportParser {
 public:
  enum class Outcome {
    kNotParsed,           // neither a frame header nor a frame continuation (A2B text)
    kParsed,              // its bytes went through the frame state machine
    kMismatchedReportId,  // continuation from another report stream: dropped, half frame forgotten
  };

  using FrameSink = std::function<void(const ReceivedFrame&)>;

  // Parses one input report read with receive sequence `sequence`; every frame
  // it completes goes to `sink` in order. Reports longer than 256 bytes are cut
  // to 256.
  Outcome ProcessReport(std::span<const std::uint8_t> report, std::int32_t sequence,
                        const FrameSink& sink);

  // Feeds one byte to the frame state machine (also used for bytes that do not
  // come from a report, such as the upgrade transfer's).
  void FeedByte(std::uint8_t byte, const FrameSink& sink);

  // Forgets everything: state, length, group, body, sequences, report id.
  void Reset();

  // True while a frame has begun and not ended.
  bool InsideFrame() const { return state_ != 0; }

  // How many of the next bytes fed belong to a frame in progress that carries
  // secrets (or may, while its command is not known yet); 0 otherwise. Used to
  // redact the continuation part of a split secret frame.
  std::size_t SecretBytesPending() const;

  std::int32_t frame_start_seq() const { return frame_start_seq_; }

 private:
  std::uint8_t state_ = 0;
  std::uint8_t length_ = 0;
  std::uint8_t group_ = 0;
  std::array<std::uint8_t, 64> body_{};
  std::int32_t current_seq_ = 0;
  std::int32_t frame_start_seq_ = 0;
  bool has_report_id_ = false;
  std::uint8_t report_id_ = 0;
};

}  // namespace velmox::device
