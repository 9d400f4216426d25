// Firmware transfer against the emulated unit with realistic timing (one
// 64-byte report per millisecond each way): a 256 KB DSP flash image and a
// 64 KB MCU image, from the first data frame to the end of the transfer.
// The floor is the emulator's own round trip for the same frames, written
// and acknowledged one by one straight on a port with no link in between;
// "floor_ratio" is the transfer's time over it (target: 1.05 or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "device/upgrade_engine.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "emulator/upgrade_loader.h"
#include "platform/files.h"

namespace {

using namespace velmox;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

Bytes McuLayout(std::uint8_t part, std::size_t file_size) {
  Bytes out{part, 89, 1, 2, 3, 4};
  for (std::size_t i = 0; out.size() < file_size - 8; ++i)
    out.push_back(static_cast<std::uint8_t>(i * 31 + 7));
  out.insert(out.end(), {0, 0, 0, 0});
  const std::uint32_t sum = std::accumulate(out.begin(), out.end(), std::uint32_t{0});
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(sum >> s));
  return out;
}

void PutBe32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The frames the transfer sends after its start, as the unit sees them, and
// whether each is acknowledged.
struct WireFrame {
  emulator::Frame frame;
  bool acknowledged;
};

std::vector<WireFrame> TransferFrames(bool flash, const Bytes& payload) {
  std::vector<WireFrame> out;
  if (flash) {
    for (std::size_t off = 0; off < payload.size(); off += 50) {
      const std::size_t n = std::min<std::size_t>(50, payload.size() - off);
      Bytes p;
      PutBe32(p, static_cast<std::uint32_t>(off));
      p.push_back(static_cast<std::uint8_t>(n));
      p.insert(p.end(), payload.begin() + off, payload.begin() + off + n);
      out.push_back({{2, 4, 0xBB, p}, true});
    }
    out.push_back({{2, 5, 0xBB, {}}, true});
    out.push_back({{3, 143, 0xBB, {}}, true});
  } else {
    std::size_t remaining = payload.size();
    while (remaining > 0) {
      const std::size_t chunk = remaining % 32 == 0 ? 32 : remaining % 32;
      remaining -= chunk;
      Bytes p;
      PutBe32(p, static_cast<std::uint32_t>(remaining));
      p.insert(p.end(), payload.begin() + remaining, payload.begin() + remaining + chunk);
      out.push_back({{3, 3, 0xBB, p}, true});
    }
    out.push_back({{3, 4, 0xBB, {}}, false});
  }
  return out;
}

struct Rig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatedLoader loader{unit};
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);
  std::unique_ptr<device::UpgradeEngine> engine = std::make_unique<device::UpgradeEngine>(*link);

  Rig() {
    unit.SetRealisticTiming(true);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
  }
  ~Rig() {
    engine.reset();
    link.reset();
  }

  // The unit waits in its loader (a repair start: no re-enumeration).
  void ToLoader() {
    unit.WithState([](emulator::AmplifierState& s) { s.config.application_running = false; });
  }

  // The emulator's own round trip for the frames: write, read the answer.
  Clock::duration Floor(const emulator::Frame& start, const std::vector<WireFrame>& frames) {
    ToLoader();
    auto port = unit.Open();
    std::vector<std::uint8_t> in(64);
    auto send = [&](const emulator::Frame& f) {
      Bytes report{0};
      const Bytes bytes = emulator::EncodeFrame(f);
      report.insert(report.end(), bytes.begin(), bytes.end());
      report.resize(65, 0);
      port->Write(report);
    };
    send(start);
    port->Read(in, platform::Millis(1000));
    const auto begin = Clock::now();
    for (const WireFrame& w : frames) {
      send(w.frame);
      if (w.acknowledged) port->Read(in, platform::Millis(1000));
    }
    const auto elapsed = Clock::now() - begin;
    port->Close();
    return elapsed;
  }

  // The engine's transfer, from the first data frame to its end.
  bool Transfer(const std::filesystem::path& image, Clock::duration& elapsed) {
    ToLoader();
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    if (!link->IsDeviceOpen() || !link->HandshakeConnect(0)) return false;
    if (!engine->BeginUpgradeOperation()) return false;
    bool started = false;
    if (engine->UpgradeStart(image, false, {}, &started) != device::kUpgradeStarted) return false;
    const auto begin = Clock::now();
    int value = 0;
    while ((value = engine->UpgradeProcessing()) <= 100) {
    }
    elapsed = Clock::now() - begin;
    engine->SetUpgradeStatus(0);
    engine->EndUpgradeOperation();
    link->CloseHIDDevice(false);
    return value == device::kUpgradeFinished;
  }
};

void Run(benchmark::State& state, bool flash, std::size_t file_size) {
  auto dir = platform::TempDir::Create("upgrade-bench");
  const Bytes image = McuLayout(flash ? 2 : 1, file_size);
  const auto path = dir->path() / (flash ? "b_FLASH_UPG.BIN" : "b_MCU_UPG.BIN");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  const Bytes payload(image.begin() + 6, image.end() - 8);
  const auto frames = TransferFrames(flash, payload);
  const emulator::Frame start{static_cast<std::uint8_t>(flash ? 2 : 3),
                              static_cast<std::uint8_t>(flash ? 3 : 2),
                              0xBB,
                              {1, 2, 3, 4}};
  double engine_s = 0, floor_s = 0;
  for (auto _ : state) {
    Rig rig;
    Clock::duration elapsed{};
    if (!rig.Transfer(path, elapsed)) {
      state.SkipWithError("the transfer failed");
      return;
    }
    Rig raw;
    const auto floor = raw.Floor(start, frames);
    engine_s += std::chrono::duration<double>(elapsed).count();
    floor_s += std::chrono::duration<double>(floor).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["transfer_s"] = engine_s / n;
  state.counters["floor_s"] = floor_s / n;
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["frames_per_s"] = static_cast<double>(frames.size()) * n / engine_s;
  state.counters["floor_ratio"] = engine_s / floor_s;
}

void BM_FlashImage256K(benchmark::State& state) {
  Run(state, true, 256 * 1024);
}
void BM_McuImage64K(benchmark::State& state) {
  Run(state, false, 64 * 1024);
}

BENCHMARK(BM_FlashImage256K)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_McuImage64K)->Iterations(2)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
