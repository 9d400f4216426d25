// Microcontroller commands (group 3) beyond the session's needs: the
// password information block, the Bluetooth firmware version and the test
// pin; and the raw scene data commands of the flash group (2), which the
// tool itself never sends. Replies are encoded from the stored state.
#include <algorithm>

#include "emulator/command_table.h"

namespace velmox::emulator {
namespace {

constexpr auto kMcu = Group::kMcu;
constexpr std::size_t kPasswordInfoBytes = 40;  // length, password, length, remark

ValueKey McuKey(std::uint8_t command, int index = 0) {
  return ValueKey{.group = static_cast<std::uint8_t>(kMcu),
                  .command = command,
                  .scene = kGlobalScene,
                  .index = static_cast<std::uint16_t>(index)};
}

}  // namespace

void RegisterMcuServiceCommands(CommandTable& table) {
  // Password information: SET [length, password, length, remark] (at most 40
  // bytes) -> ACK; GET -> UPDATE with the same layout.
  table.Add(kMcu, mcu::kPasswordInfo, Op::kSet, [](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.empty() || p.size() > kPasswordInfoBytes) return ctx.Refuse();
    const std::size_t plen = p[0];
    if (1 + plen >= p.size() || 2 + plen + p[1 + plen] > p.size() || plen > 12 ||
        p[1 + plen] > 20) {
      return ctx.Refuse();
    }
    auto& v = ctx.state().values;
    v.Set(McuKey(mcu::kPasswordInfo, 0xFFFF), static_cast<double>(2 + plen + p[1 + plen]));
    for (std::size_t i = 0; i < 2 + plen + p[1 + plen]; ++i)
      v.Set(McuKey(mcu::kPasswordInfo, static_cast<int>(i)), p[i]);
    ctx.Ack();
  });
  table.Add(kMcu, mcu::kPasswordInfo, Op::kGet, [](CommandContext& ctx) {
    auto& v = ctx.state().values;
    const auto length = static_cast<std::size_t>(v.Get(McuKey(mcu::kPasswordInfo, 0xFFFF), 2));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < length; ++i) {
      out.push_back(
          static_cast<std::uint8_t>(v.Get(McuKey(mcu::kPasswordInfo, static_cast<int>(i)))));
    }
    ctx.Update(std::move(out));
  });
  // Bluetooth module: status, module kind, major, minor; no module, no answer.
  table.Add(kMcu, mcu::kGetBtVersion, Op::kGet, [](CommandContext& ctx) {
    const auto& bt = ctx.state().config.bt_module;
    if (bt) ctx.Update({bt->status, bt->kind, bt->major, bt->minor});
  });
  // Raw scene data: SET [scene, offset BE16, length, data] -> ACK; GET
  // [scene, offset BE16, length] -> the same header and that many bytes
  // (0 where nothing was written); size GET [scene] -> [scene, size BE16].
  constexpr auto kFlash = Group::kFlash;
  auto data_key = [](std::uint8_t scene, int offset) {
    return ValueKey{.group = static_cast<std::uint8_t>(kFlash),
                    .command = flash::kSceneProfile,
                    .scene = scene,
                    .index = static_cast<std::uint16_t>(offset)};
  };
  table.Add(kFlash, flash::kSceneProfile, Op::kSet, [data_key](CommandContext& ctx) {
    auto p = ctx.payload();
    if (p.size() < 4 || p.size() < 4u + p[3]) return ctx.Refuse();
    const int offset = BigEndian16(p, 1);
    for (int i = 0; i < p[3]; ++i)
      ctx.state().values.Set(data_key(p[0], offset + i), p[4 + static_cast<std::size_t>(i)]);
    ctx.Ack();
  });
  table.Add(kFlash, flash::kSceneProfile, Op::kGet, [data_key](CommandContext& ctx) {
    auto p = ctx.payload();
    std::vector<std::uint8_t> out{
        Byte(p, 0), Byte(p, 1), Byte(p, 2),
        static_cast<std::uint8_t>(std::min<int>(Byte(p, 3), kMaxPayload - 4))};
    const int offset = BigEndian16(p, 1);
    for (int i = 0; i < out[3]; ++i) {
      out.push_back(
          static_cast<std::uint8_t>(ctx.state().values.Get(data_key(out[0], offset + i))));
    }
    ctx.Update(std::move(out));
  });
  table.Add(kFlash, flash::kSceneProfileSize, Op::kGet, [](CommandContext& ctx) {
    ctx.Update({Byte(ctx.payload(), 0), 0x04, 0x00});  // 1024 bytes per scene
  });
  // Test pin: [length, data]; the unit reports two pin bytes.
  table.Add(kMcu, mcu::kTestPin, Op::kGet, [](CommandContext& ctx) {
    ctx.Update({2, 0x01, 0x00});
  });
}

}  // namespace velmox::emulator
