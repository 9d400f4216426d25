// The emulated amplifier's command handling: one handler per (group,
// command, operation), registered from one file per command group:
// dsp_commands.cpp, mcu_commands.cpp, ktv_commands.cpp, scene_commands.cpp.
// A handler reads the request, updates the state and queues its reply
// through the context; the amplifier then applies fault knobs and sends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/amplifier_state.h"
#include "emulator/frames.h"

namespace velmox::emulator {

// What the unit does once its reply has gone out.
enum class AfterReply {
  kNothing,
  kReboot,        // drop off the bus and come back (re-enumerate)
  kFactoryReset,  // reset every setting, drop off the bus and come back
};

class CommandContext {
 public:
  CommandContext(const Frame& request, AmplifierState& state) : request_(request), state_(state) {}

  const Frame& request() const { return request_; }
  std::span<const std::uint8_t> payload() const { return request_.payload; }
  AmplifierState& state() { return state_; }

  // An OP_ACK on the request's group and command: status, then `extra`.
  void Ack(std::uint8_t status = kAckReady, std::vector<std::uint8_t> extra = {});
  void Refuse() { Ack(kAckRefused); }
  // An OP_UPDATE value frame on the request's group and command.
  void Update(std::vector<std::uint8_t> payload);
  // Any frame.
  void Send(Frame frame) { replies_.push_back(std::move(frame)); }
  // A frame the unit sends `after` the answer (work it finishes later).
  void SendLater(platform::Millis after, Frame frame) {
    later_.emplace_back(after, std::move(frame));
  }
  void Then(AfterReply after) { after_ = after; }

  const std::vector<Frame>& replies() const { return replies_; }
  const std::vector<std::pair<platform::Millis, Frame>>& later() const { return later_; }
  AfterReply after() const { return after_; }

 private:
  const Frame& request_;
  AmplifierState& state_;
  std::vector<Frame> replies_;
  std::vector<std::pair<platform::Millis, Frame>> later_;
  AfterReply after_ = AfterReply::kNothing;
};

using CommandHandler = std::function<void(CommandContext&)>;

class CommandTable {
 public:
  // A table with every group's handlers registered.
  static CommandTable Standard();

  void Add(std::uint8_t group, std::uint8_t command, Op op, CommandHandler handler);
  void Add(Group group, std::uint8_t command, Op op, CommandHandler handler) {
    Add(static_cast<std::uint8_t>(group), command, op, std::move(handler));
  }
  // nullptr when the unit does not know the command.
  const CommandHandler* Find(std::uint8_t group, std::uint8_t command, std::uint8_t op) const;

 private:
  std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>, CommandHandler> handlers_;
};

// Registration, one per group file.
void RegisterDspCommands(CommandTable& table);
void RegisterMcuCommands(CommandTable& table);
void RegisterKaraokeCommands(CommandTable& table);
void RegisterSceneCommands(CommandTable& table);
// The rest of the command set (dsp_service_commands.cpp, mcu_service_commands.cpp).
void RegisterDspServiceCommands(CommandTable& table);
void RegisterMcuServiceCommands(CommandTable& table);

// Helpers for handlers.
inline std::uint8_t Byte(std::span<const std::uint8_t> payload, std::size_t i) {
  return i < payload.size() ? payload[i] : 0;
}
inline std::uint16_t BigEndian16(std::span<const std::uint8_t> payload, std::size_t i) {
  return static_cast<std::uint16_t>(Byte(payload, i) << 8 | Byte(payload, i + 1));
}
inline void PutBigEndian16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace velmox::emulator
