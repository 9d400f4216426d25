// Microcontroller commands (group 3): handshake, PC attach, ping, password
// control, versions, the power and delay values, reboot and factory reset.
#include "emulator/command_table.h"

namespace velmox::emulator {
namespace {

constexpr auto kMcu = Group::kMcu;

std::uint32_t BigEndian32(std::span<const std::uint8_t> p, std::size_t i) {
  return std::uint32_t{Byte(p, i)} << 24 | std::uint32_t{Byte(p, i + 1)} << 16 |
         std::uint32_t{Byte(p, i + 2)} << 8 | Byte(p, i + 3);
}

ValueKey McuKey(std::uint8_t command) {
  return ValueKey{
      .group = static_cast<std::uint8_t>(kMcu), .command = command, .scene = kGlobalScene};
}

// Handshake: [auth value BE32, 0] -> UPDATE [mode, model, major, minor, flags].
void Handshake(CommandContext& ctx) {
  AmplifierState& s = ctx.state();
  const AmplifierConfig& c = s.config;
  if (c.application_running) {
    std::uint32_t auth = BigEndian32(ctx.payload(), 0);
    s.unlocked = !c.password || auth == *c.password;
  }
  HandshakeMode mode = s.Mode();
  if (mode == HandshakeMode::kApplication) {
    ctx.Update({static_cast<std::uint8_t>(mode), c.model, c.firmware_major, c.firmware_minor,
                static_cast<std::uint8_t>(c.password_control ? 1 : 0)});
  } else {
    // Outside the application the unit tells nothing about itself.
    ctx.Update({static_cast<std::uint8_t>(mode), 0, 0, 0, 0});
  }
}

// Password control: [1, action (1 change, 2 clear), auth BE32, new BE32] ->
// ACK [status].
void PasswordControl(CommandContext& ctx) {
  AmplifierState& s = ctx.state();
  auto answer = [&ctx](PasswordStatus status) { ctx.Ack(static_cast<std::uint8_t>(status)); };
  auto p = ctx.payload();
  if (!s.config.password_control) return answer(PasswordStatus::kUnsupported);
  if (!s.unlocked) return answer(PasswordStatus::kHandshakeRequired);
  if (p.size() < 10 || p[0] != 1 || (p[1] != 1 && p[1] != 2)) {
    return answer(PasswordStatus::kRefused);
  }
  std::uint32_t auth = BigEndian32(p, 2);
  std::uint32_t fresh = BigEndian32(p, 6);
  auto& password = s.config.password;
  if (p[1] == 2) {  // clear
    if (!password) return answer(PasswordStatus::kNoPassword);
    if (auth != *password) return answer(PasswordStatus::kMismatch);
    password.reset();
    return answer(PasswordStatus::kOk);
  }
  if (password && auth != *password) return answer(PasswordStatus::kMismatch);
  if (fresh == 0) return answer(PasswordStatus::kRefused);
  password = fresh;
  answer(PasswordStatus::kOk);
}

// A one-byte value: SET [v] -> ACK, GET -> UPDATE [v].
void AddByteValue(CommandTable& table, std::uint8_t command) {
  table.Add(kMcu, command, Op::kSet, [command](CommandContext& ctx) {
    ctx.state().values.Set(McuKey(command), Byte(ctx.payload(), 0));
    ctx.Ack();
  });
  table.Add(kMcu, command, Op::kGet, [command](CommandContext& ctx) {
    ctx.Update({static_cast<std::uint8_t>(ctx.state().values.Get(McuKey(command)))});
  });
}

}  // namespace

void RegisterMcuCommands(CommandTable& table) {
  table.Add(kMcu, mcu::kHandshake, Op::kSet, Handshake);
  // The PC announces itself (1) or leaves (0); the unit does not answer.
  table.Add(kMcu, mcu::kPcConnect, Op::kSet,
            [](CommandContext& ctx) { ctx.state().pc_connected = Byte(ctx.payload(), 0) != 0; });
  // Keep-alive: never answered (a value frame on it would tell the tool the
  // application stopped).
  table.Add(kMcu, mcu::kPing, Op::kSet, [](CommandContext&) {});
  table.Add(kMcu, mcu::kPasswordControl, Op::kSet, PasswordControl);

  table.Add(kMcu, mcu::kGetDspFlashVersion, Op::kGet, [](CommandContext& ctx) {
    const auto& v = ctx.state().config.dsp_flash_version;
    ctx.Update({v.begin(), v.end()});
  });
  table.Add(kMcu, mcu::kGetBootloaderVersion, Op::kGet,
            [](CommandContext& ctx) { ctx.Update({ctx.state().config.bootloader_version}); });

  AddByteValue(table, mcu::kAcc);
  AddByteValue(table, mcu::kUsbPower);
  AddByteValue(table, mcu::kRemOutDelay);
  // Power-off delay in ms, big-endian 16-bit both ways.
  table.Add(kMcu, mcu::kPowerOffDelay, Op::kSet, [](CommandContext& ctx) {
    ctx.state().values.Set(McuKey(mcu::kPowerOffDelay), BigEndian16(ctx.payload(), 0));
    ctx.Ack();
  });
  table.Add(kMcu, mcu::kPowerOffDelay, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out;
    PutBigEndian16(out, static_cast<unsigned>(ctx.state().values.Get(McuKey(mcu::kPowerOffDelay))));
    ctx.Update(std::move(out));
  });

  // Reboot and factory reset answer first, then the unit drops off the bus
  // and comes back with a new node (factory reset also forgets everything).
  table.Add(kMcu, mcu::kReboot, Op::kSet, [](CommandContext& ctx) {
    ctx.Ack();
    ctx.Then(AfterReply::kReboot);
  });
  table.Add(kMcu, mcu::kFactoryReset, Op::kSet, [](CommandContext& ctx) {
    ctx.Ack();
    ctx.Then(AfterReply::kFactoryReset);
  });
}

}  // namespace velmox::emulator
