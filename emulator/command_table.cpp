// The command table and the reply helpers of the handler context.
#include "emulator/command_table.h"

namespace velmox::emulator {

// Status is always payload byte 0, with `extra` appended after it, so Refuse() yields a one-byte
// payload. The frame is only queued here; a second call adds a second reply.
void CommandContext::Ack(std::uint8_t status, std::vector<std::uint8_t> extra) {
  Frame frame{request_.group, request_.command, static_cast<std::uint8_t>(Op::kAck), {status}};
  frame.payload.insert(frame.payload.end(), extra.begin(), extra.end());
  replies_.push_back(std::move(frame));
}

void CommandContext::Update(std::vector<std::uint8_t> payload) {
  replies_.push_back(Frame{request_.group, request_.command, static_cast<std::uint8_t>(Op::kUpdate),
                           std::move(payload)});
}

CommandTable CommandTable::Standard() {
  CommandTable table;
  // Order matters if two groups register the same key: the later call wins, since Add overwrites.
  RegisterDspCommands(table);
  RegisterDspServiceCommands(table);
  RegisterMcuCommands(table);
  RegisterMcuServiceCommands(table);
  RegisterKaraokeCommands(table);
  RegisterSceneCommands(table);
  return table;
}

void CommandTable::Add(std::uint8_t group, std::uint8_t command, Op op, CommandHandler handler) {
  handlers_[{group, command, static_cast<std::uint8_t>(op)}] = std::move(handler);
}

const CommandHandler* CommandTable::Find(std::uint8_t group, std::uint8_t command,
                                         std::uint8_t op) const {
  // The raw op byte is compared, so a value outside Op simply finds nothing.
  auto it = handlers_.find({group, command, op});
  // The pointer refers into the map: later Adds leave it valid, but the table must outlive it.
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace velmox::emulator
