// A DeviceCommands whose transport records every frame instead of sending it,
// for tests of the command methods' payloads, shapes and splitting.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "device/device_commands.h"

namespace velmox::device::testing {

struct SentCommand {
  std::uint8_t group = 0, command = 0, op = 0;
  std::vector<std::uint8_t> payload;
  bool queued = false;
  platform::Millis wait{0};
};

inline std::string HexOf(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

class RecordingCommands : public DeviceCommands {
 public:
  RecordingCommands() {
    CommandModelParams params;
    params.output_channels = 8;
    params.mixer_inputs = 6;
    params.extended_q = true;
    SetCommandModelParams(params);
  }

  std::vector<SentCommand> sent;
  std::vector<std::string> log;
  bool replies = true;     // whether a direct request gets its reply
  bool control_on = true;  // whether the queue accepts commands

  // "group/command/op: payload" of every frame, "Q " in front of queued ones.
  std::vector<std::string> Frames() const {
    std::vector<std::string> out;
    for (const auto& s : sent) {
      char head[32];
      std::snprintf(head, sizeof head, "%s%d/%d/%02X:", s.queued ? "Q " : "", s.group, s.command,
                    s.op);
      out.push_back(std::string(head) + (s.payload.empty() ? "" : " ") + HexOf(s.payload));
    }
    return out;
  }

 protected:
  bool SendAndWaitReply(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                        std::span<const std::uint8_t> payload, platform::Millis wait) override {
    sent.push_back({group, command, op, {payload.begin(), payload.end()}, false, wait});
    return replies;
  }
  bool QueueCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                    std::span<const std::uint8_t> payload) override {
    if (!control_on) return false;
    sent.push_back(
        {group, command, op, {payload.begin(), payload.end()}, true, platform::Millis{0}});
    return true;
  }
  void CommandLog(std::string_view line) override { log.emplace_back(line); }
};

}  // namespace velmox::device::testing
