// Scene commands of the flash group (2): save, load, delete, names, the
// current scene id and the valid mask. Stored scene s keeps its values in
// the value store under scene number s; the current scene is number 0.
#include "emulator/command_table.h"

namespace velmox::emulator {
namespace {

constexpr auto kFlash = Group::kFlash;

bool IsSlot(int scene) {
  return scene >= 1 && scene <= kSceneCount;
}
std::uint16_t Bit(int scene) {
  return static_cast<std::uint16_t>(1u << (scene - 1));
}

// SET [scene, immediately] -> ACK [ready, scene]. Immediately 0 ("save as")
// stores the current scene into the slot; 1 commits what was written under
// the slot's own scene number (a whole-device transfer writes every setting
// of scene s with scene byte s, then saves it this way). A unit that takes
// a while to write its flash answers ACK [not ready, scene] first and the
// "ready" once done.
void Save(CommandContext& ctx) {
  AmplifierState& s = ctx.state();
  std::uint8_t scene = Byte(ctx.payload(), 0);
  if (!IsSlot(scene) || ctx.payload().size() < 2) return ctx.Ack(kAckRefused, {scene});
  if (Byte(ctx.payload(), 1) == 0) s.values.CopyScene(0, scene);
  s.valid_mask |= Bit(scene);
  s.current_scene = scene;
  const platform::Millis busy = s.config.scene_save_time;
  if (busy <= platform::Millis(0)) return ctx.Ack(kAckReady, {scene});
  ctx.Ack(kAckNotReady, {scene});
  Frame ready = ctx.request();
  ready.op = static_cast<std::uint8_t>(Op::kAck);
  const platform::Millis repeat = s.config.scene_save_busy_repeat;
  if (repeat > platform::Millis(0)) {
    for (platform::Millis at = repeat; at < busy; at += repeat) {
      Frame not_ready = ready;
      not_ready.payload = {kAckNotReady, scene};
      ctx.SendLater(at, std::move(not_ready));
    }
  }
  ready.payload = {kAckReady, scene};
  ctx.SendLater(busy, std::move(ready));
}

// SET [from, to]: (s, 0) loads stored scene s into the current scene; (s,
// 255) makes scene s readable; (0, 0) returns to the current scene.
void Read(CommandContext& ctx) {
  AmplifierState& s = ctx.state();
  std::uint8_t from = Byte(ctx.payload(), 0);
  std::uint8_t to = Byte(ctx.payload(), 1);
  bool ok = false;
  if (from == 0 && to == 0) {
    ok = true;
  } else if (IsSlot(from) && (s.valid_mask & Bit(from)) && (to == 0 || to == 255)) {
    if (to == 0) {
      s.values.CopyScene(from, 0);
      s.current_scene = from;
    }
    ok = true;
  }
  ctx.Ack(ok ? kAckReady : kAckRefused, {from});
}

// SET [scene] -> ACK [ready, scene]; the slot is erased with its name.
void Delete(CommandContext& ctx) {
  AmplifierState& s = ctx.state();
  std::uint8_t scene = Byte(ctx.payload(), 0);
  if (!IsSlot(scene)) return ctx.Ack(kAckRefused, {scene});
  s.values.ClearScene(scene);
  s.valid_mask &= static_cast<std::uint16_t>(~Bit(scene));
  s.scene_names[scene].reset();
  ctx.Ack(kAckReady, {scene});
}

// SET [scene, length, name bytes (at most 28)] -> ACK [ready].
void SetName(CommandContext& ctx) {
  auto p = ctx.payload();
  std::uint8_t scene = Byte(p, 0);
  std::size_t length = Byte(p, 1);
  if (!IsSlot(scene) || p.size() < 2 || length > kMaxSceneNameBytes || 2 + length > p.size()) {
    return ctx.Refuse();
  }
  ctx.state().scene_names[scene] = std::vector<std::uint8_t>(p.begin() + 2, p.begin() + 2 + length);
  ctx.Ack();
}

// GET [scene] -> UPDATE [scene, 16 name bytes]; an erased slot (or one that
// does not exist) reads as 16 bytes of 0xFF, a shorter name is padded with
// zeros.
void GetName(CommandContext& ctx) {
  std::uint8_t scene = Byte(ctx.payload(), 0);
  static const std::optional<std::vector<std::uint8_t>> kNoName;
  const auto& name = IsSlot(scene) ? ctx.state().scene_names[scene] : kNoName;
  std::vector<std::uint8_t> out{scene};
  if (!name) {
    out.resize(1 + kSceneNameReplyBytes, 0xFF);
  } else {
    std::size_t n = std::min(name->size(), kSceneNameReplyBytes);
    out.insert(out.end(), name->begin(), name->begin() + n);
    out.resize(1 + kSceneNameReplyBytes, 0);
  }
  ctx.Update(std::move(out));
}

}  // namespace

void RegisterSceneCommands(CommandTable& table) {
  table.Add(kFlash, flash::kSceneSave, Op::kSet, Save);
  table.Add(kFlash, flash::kSceneRead, Op::kSet, Read);
  table.Add(kFlash, flash::kSceneDelete, Op::kSet, Delete);
  table.Add(kFlash, flash::kSceneName, Op::kSet, SetName);
  table.Add(kFlash, flash::kSceneName, Op::kGet, GetName);
  table.Add(kFlash, flash::kSceneId, Op::kGet,
            [](CommandContext& ctx) { ctx.Update({ctx.state().current_scene}); });
  table.Add(kFlash, flash::kSceneValid, Op::kGet, [](CommandContext& ctx) {
    std::vector<std::uint8_t> out;
    PutBigEndian16(out, ctx.state().valid_mask);
    ctx.Update(std::move(out));
  });
}

}  // namespace velmox::emulator
