// Karaoke commands (group 7): ten values, one byte each except the echo
// delay (big-endian 16-bit); SET is acknowledged, GET answered with the value.
#include "emulator/command_table.h"

namespace velmox::emulator {
namespace {

constexpr auto kKaraoke = Group::kKaraoke;

ValueKey KaraokeKey(std::uint8_t command) {
  return ValueKey{.group = static_cast<std::uint8_t>(kKaraoke), .command = command};
}

}  // namespace

void RegisterKaraokeCommands(CommandTable& table) {
  for (std::uint8_t command = karaoke::kMicVolume; command <= karaoke::kTrebleGain; ++command) {
    const bool wide = command == karaoke::kEchoDelay;
    table.Add(kKaraoke, command, Op::kSet, [command, wide](CommandContext& ctx) {
      auto p = ctx.payload();
      ctx.state().values.Set(KaraokeKey(command), wide ? BigEndian16(p, 0) : Byte(p, 0));
      ctx.Ack();
    });
    table.Add(kKaraoke, command, Op::kGet, [command, wide](CommandContext& ctx) {
      auto value = static_cast<unsigned>(ctx.state().values.Get(KaraokeKey(command)));
      std::vector<std::uint8_t> out;
      if (wide) {
        PutBigEndian16(out, value);
      } else {
        out.push_back(static_cast<std::uint8_t>(value));
      }
      ctx.Update(std::move(out));
    });
  }
}

}  // namespace velmox::emulator
