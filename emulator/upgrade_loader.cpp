// The unit's firmware loader (see upgrade_loader.h).
#include "emulator/upgrade_loader.h"

#include <algorithm>

namespace velmox::emulator {
namespace {

// Plays the firmware loader by installing command handlers that collect, check and apply an
// upgrade image for each target. The handlers share one State and lock its mutex before touching
// it. An exchange starts by emptying the target, fills it with data frames and ends with a finish
// that judges the image; data is refused until a start has come. For the main MCU and the DSP
// flash the verdict also steers whether the restart leads into the application. SetKnobs and
// ShortAck change this behaviour from outside, and Stored hands out a copy of the result.
std::uint32_t Be32(std::span<const std::uint8_t> p, std::size_t i) {
  return std::uint32_t{Byte(p, i)} << 24 | std::uint32_t{Byte(p, i + 1)} << 16 |
         std::uint32_t{Byte(p, i + 2)} << 8 | Byte(p, i + 3);
}

// The bytes 78 56 34 12 give 0x12345678. Only the second MCU's header is read this way; the
// offsets in data frames are big-endian and go through Be32.
std::uint32_t Le32(std::span<const std::uint8_t> p, std::size_t i) {
  return std::uint32_t{Byte(p, i + 3)} << 24 | std::uint32_t{Byte(p, i + 2)} << 16 |
         std::uint32_t{Byte(p, i + 1)} << 8 | Byte(p, i);
}

constexpr auto kMcu = static_cast<std::uint8_t>(Group::kMcu);
constexpr auto kFlash = static_cast<std::uint8_t>(Group::kFlash);

}  // namespace

struct EmulatedLoader::State {
  mutable std::mutex mutex;
  LoaderKnobs knobs;
  // Short acknowledgements still to send, by (group, command). An entry that has counted down to 0
  // stays in the map and has no effect.
  std::map<std::pair<std::uint8_t, std::uint8_t>, int> short_acks;
  struct Target {
    StoredImage image;
    // Tells a byte written as zero from a gap that resize filled with zero; it is kept the same
    // length as `image.bytes`.
    std::vector<bool> written;  // per byte of `image.bytes`
  };
  std::map<LoaderTarget, Target> targets;

  // Acknowledges ready, or short when a knob says so. Mutex held.
  void Ack(CommandContext& ctx) {
    auto key = std::make_pair(ctx.request().group, ctx.request().command);
    auto it = short_acks.find(key);
    if (it != short_acks.end() && it->second > 0) {
      --it->second;
      // The empty payload is what makes it short: there is no status byte. The count drops by one
      // for each frame sent this way.
      ctx.Send(Frame{
          ctx.request().group, ctx.request().command, static_cast<std::uint8_t>(Op::kAck), {}});
      return;
    }
    ctx.Ack();
  }

  void Start(LoaderTarget target, std::span<const std::uint8_t> start) {
    Target& t = targets[target];
    // Replacing the whole target drops the bytes, the frame count and the verdict of an earlier
    // upgrade, so an old `valid` cannot outlive a new start.
    t = Target{};
    t.image.start_payload.assign(start.begin(), start.end());
    t.image.started = true;
  }

  // Writes `data` at `offset` (idempotent).
  void Write(LoaderTarget target, std::uint32_t offset, std::span<const std::uint8_t> data) {
    Target& t = targets[target];
    ++t.image.data_frames;
    // Offset 32 with 32 bytes gives an end of 64. If nothing was stored before, bytes 0 to 31
    // become an unwritten gap, and Finish rejects the image until a frame fills them. Frames may
    // therefore come in any order.
    const std::size_t end = std::size_t{offset} + data.size();
    if (t.image.bytes.size() < end) {
      t.image.bytes.resize(end, 0);
      t.written.resize(end, false);
    }
    std::copy(data.begin(), data.end(), t.image.bytes.begin() + offset);
    std::fill(t.written.begin() + offset, t.written.begin() + static_cast<std::ptrdiff_t>(end),
              true);
  }

  // Checks the stored image at finish.
  bool Finish(LoaderTarget target) {
    Target& t = targets[target];
    t.image.finished = true;
    // The test for an empty image is needed because all_of is true for an empty range, so a start
    // without data would otherwise pass.
    bool valid = t.image.started && !t.image.bytes.empty() &&
                 std::all_of(t.written.begin(), t.written.end(), [](bool w) { return w; });
    if (valid && target == LoaderTarget::kMcu2) {
      const auto& header = t.image.start_payload;
      // A plain sum of the bytes in 32 bits. For the image 01 02 03 the 32-byte header must hold 3
      // at offset 4 and 6 at offset 12, both little-endian.
      std::uint32_t sum = 0;
      for (std::uint8_t b : t.image.bytes) sum += b;
      valid =
          header.size() == 32 && Le32(header, 4) == t.image.bytes.size() && Le32(header, 12) == sum;
    }
    t.image.valid = valid;
    return valid;
  }

  bool Valid(LoaderTarget target) {
    auto it = targets.find(target);
    return it != targets.end() && it->second.image.valid;
  }
};

EmulatedLoader::EmulatedLoader(VirtualAmplifier& unit) : state_(std::make_shared<State>()) {
  // Each handler keeps its own shared_ptr to the state, so the state lives as long as the handlers
  // do, even after the EmulatedLoader is gone.
  std::shared_ptr<State> s = state_;
  auto in_loader = [](CommandContext& ctx) { return !ctx.state().config.application_running; };

  // ---- main MCU (and the enter of a DSP flash upgrade)
  unit.SetHandler(kMcu, mcu::kUpgradeEnter, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    s->Ack(ctx);
    // A unit already in its loader only acknowledges; it does not restart again.
    if (ctx.state().config.application_running) {
      // The application hands over to the loader: off the bus and back.
      ctx.state().config.application_running = false;
      ctx.Then(AfterReply::kReboot);
    }
  });
  unit.SetHandler(kMcu, mcu::kUpgradeStart, Op::kSet, [s, in_loader](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    if (!in_loader(ctx)) return ctx.Refuse();
    s->Start(LoaderTarget::kMcu, ctx.payload());
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kUpgradeData, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    auto p = ctx.payload();
    // Five bytes are the four-byte offset and at least one byte of data. For a target not seen
    // before, operator[] creates an empty one whose `started` is false, so the frame is refused.
    if (p.size() < 5 || !s->targets[LoaderTarget::kMcu].image.started) return ctx.Refuse();
    s->Write(LoaderTarget::kMcu, Be32(p, 0), p.subspan(4));
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kUpgradeFinish, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    const bool valid = s->Finish(LoaderTarget::kMcu);
    AmplifierConfig& c = ctx.state().config;
    // The mode is set before the restart, so the unit comes back in it. When the image fails or
    // the knob is off, mode and version stay as they were. Without version_after a minor version
    // of 4 becomes 5, and 255 wraps to 0.
    if (valid && s->knobs.return_to_application) {
      c.application_running = true;
      c.firmware_minor =
          s->knobs.version_after.value_or(static_cast<std::uint8_t>(c.firmware_minor + 1));
    }
    ctx.Then(AfterReply::kReboot);
  });

  // ---- bootloader (in the application)
  unit.SetHandler(kMcu, mcu::kBootloaderUpgradeEnter, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kBootloaderUpgradeStart, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    s->Start(LoaderTarget::kBootloader, ctx.payload());
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kBootloaderUpgradeData, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    auto p = ctx.payload();
    // Exactly 36 bytes: the four-byte offset and a full block of 32 bytes.
    if (p.size() != 36 || !s->targets[LoaderTarget::kBootloader].image.started) {
      return ctx.Refuse();
    }
    s->Write(LoaderTarget::kBootloader, Be32(p, 0), p.subspan(4));
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kBootloaderUpgradeFinish, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    // The version moves only for an image that passed, which makes a successful upgrade visible in
    // the configuration.
    if (s->Finish(LoaderTarget::kBootloader)) ++ctx.state().config.bootloader_version;
  });

  // ---- second MCU (in the application)
  unit.SetHandler(kMcu, mcu::kMcu2UpgradeStart, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    if (ctx.payload().size() != 32) return ctx.Refuse();
    s->Start(LoaderTarget::kMcu2, ctx.payload());
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kMcu2UpgradeData, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    auto p = ctx.payload();
    if (p.size() < 5 || !s->targets[LoaderTarget::kMcu2].image.started) return ctx.Refuse();
    s->Write(LoaderTarget::kMcu2, Be32(p, 0), p.subspan(4));
    s->Ack(ctx);
  });
  unit.SetHandler(kMcu, mcu::kMcu2UpgradeFinish, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    // The verdict is kept in the stored image and can be read with Stored(); the acknowledgement
    // is the same either way.
    s->Finish(LoaderTarget::kMcu2);
    s->Ack(ctx);
  });

  // ---- DSP flash (in the loader; the erase also in the application)
  unit.SetHandler(kFlash, flash::kChipErase, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    // The erased target is no longer started, so kProgram is refused until a kProgramStart
    // follows.
    s->targets[LoaderTarget::kFlash] = State::Target{};
    s->Ack(ctx);
  });
  unit.SetHandler(kFlash, flash::kProgramStart, Op::kSet, [s, in_loader](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    if (!in_loader(ctx)) return ctx.Refuse();
    s->Start(LoaderTarget::kFlash, ctx.payload());
    s->Ack(ctx);
  });
  unit.SetHandler(kFlash, flash::kProgram, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    auto p = ctx.payload();
    // Byte 4 counts the data bytes, and anything beyond that count is ignored: 00 00 01 00 02 AA
    // BB CC writes AA BB at offset 256.
    const std::size_t n = Byte(p, 4);
    if (p.size() < 5 || n == 0 || p.size() < 5 + n ||
        !s->targets[LoaderTarget::kFlash].image.started) {
      return ctx.Refuse();
    }
    s->Write(LoaderTarget::kFlash, Be32(p, 0), p.subspan(5, n));
    s->Ack(ctx);
  });
  unit.SetHandler(kFlash, flash::kProgramFinish, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    s->Finish(LoaderTarget::kFlash);
    s->Ack(ctx);
  });
  // The restart that ends a flash upgrade: into the application when the
  // flash image checked out (or no flash upgrade ran), else the loader again.
  unit.SetHandler(kMcu, mcu::kReboot, Op::kSet, [s](CommandContext& ctx) {
    std::lock_guard lock(s->mutex);
    AmplifierConfig& c = ctx.state().config;
    if (!c.application_running) {
      const auto flash = s->targets.find(LoaderTarget::kFlash);
      // `ran` also guards the iterator: the condition below reads flash->second only when the
      // target was found.
      const bool ran = flash != s->targets.end() && flash->second.image.started;
      if (s->knobs.return_to_application && (!ran || flash->second.image.valid)) {
        c.application_running = true;
      }
    }
    ctx.Ack();
    ctx.Then(AfterReply::kReboot);
  });
}

void EmulatedLoader::SetKnobs(const LoaderKnobs& knobs) {
  std::lock_guard lock(state_->mutex);
  state_->knobs = knobs;
}

void EmulatedLoader::ShortAck(std::uint8_t group, std::uint8_t command, int times) {
  std::lock_guard lock(state_->mutex);
  // Sets the remaining count rather than adding to it, so 0 cancels what is left.
  state_->short_acks[{group, command}] = times;
}

StoredImage EmulatedLoader::Stored(LoaderTarget target) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->targets.find(target);
  return it == state_->targets.end() ? StoredImage{} : it->second.image;
}

void EmulatedLoader::Clear() {
  std::lock_guard lock(state_->mutex);
  // The knobs and the remaining short acknowledgements are kept.
  state_->targets.clear();
}

}  // namespace velmox::emulator
