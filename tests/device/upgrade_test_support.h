// Fixture of the upgrade tests: an emulated unit with its loader on an
// emulated bus, a link and its upgrade engine, a fake clock (the unit's 8 s,
// 10 s and 15 s waits cost no real time), image files in a private folder
// and the device layer's log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/upgrade_engine.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/upgrade_loader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/device/device_log_capture.h"
#include "tests/device/firmware_fixtures.h"

namespace velmox::device::testing {

inline constexpr std::uint8_t kModel = 89;

// How one upgrade ended.
struct UpgradeRun {
  int start = -1;     // UpgradeStart's result
  int transfer = -1;  // the last UpgradeProcessing value (-1: no transfer)
  bool recovered = false;
  std::vector<int> progress;
};

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    NewLink();
    Connect();
  }
  void TearDown() override {
    if (HasFailure()) {
      // The device layer's account of what happened, for the failure report.
      const std::vector<std::string> lines = log_.Lines();
      const std::size_t from = lines.size() > 120 ? lines.size() - 120 : 0;
      for (std::size_t i = from; i < lines.size(); ++i) std::fputs(lines[i].c_str(), stderr);
    }
    engine.reset();
    link.reset();
    log_.Restore();
  }

  void NewLink() {
    engine.reset();
    link = std::make_unique<DeviceProtocol>(backend);
    link->SetModelParams(kModel, 8, 6, 0, 1, 0);
    engine = std::make_unique<UpgradeEngine>(*link);
  }

  // Opens the unit and handshakes (application or loader, whatever it runs).
  void Connect() {
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    ASSERT_TRUE(link->IsDeviceOpen());
    ASSERT_TRUE(link->HandshakeConnect(0));
  }

  std::string OpenPath() const {
    std::string path;
    std::int32_t session = 0;
    link->GetDevicePath(path, session);
    return path;
  }

  std::filesystem::path WriteImage(const std::string& name, const Bytes& bytes) {
    const auto path = dir->path() / name;
    WriteBytes(path, bytes);
    return path;
  }

  // Runs an upgrade as the update windows do: claim, start, steps until
  // the end, recovery after a failure, release.
  UpgradeRun Upgrade(const std::filesystem::path& image) {
    UpgradeRun run;
    EXPECT_TRUE(engine->BeginUpgradeOperation());
    const std::string path = OpenPath();
    bool started = false;
    run.start = engine->UpgradeStart(image, false, path, &started);
    if (run.start != kUpgradeStarted) {
      if (started) run.recovered = engine->RecoverAfterUpgradeFailure(path, true);
      EXPECT_TRUE(engine->EndUpgradeOperation());
      return run;
    }
    for (int steps = 0; steps < 400000; ++steps) {
      const int value = engine->UpgradeProcessing();
      if (value > 100) {
        run.transfer = value;
        break;
      }
      if (run.progress.empty() || run.progress.back() != value) run.progress.push_back(value);
    }
    if (run.transfer == kUpgradeFailed) {
      run.recovered = engine->RecoverAfterUpgradeFailure(engine->bound_device_path(), true);
    }
    EXPECT_TRUE(engine->EndUpgradeOperation());
    return run;
  }

  // After an upgrade: waits for the unit's application as the windows do.
  bool ApplicationBack() {
    return engine->WaitForApplicationReadyDefault({}, Millis(15000), Millis(250));
  }

  // The upgrade frames the unit received, one text each: "G/C", data frames
  // "G/C@offset+length".
  std::vector<std::string> UpgradeFrames() {
    std::vector<std::string> out;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      const bool mcu_upgrade =
          f.group == group::MCU && ((f.command >= 1 && f.command <= 4) ||
                                    (f.command >= 160 && f.command <= 170) || f.command == 143);
      const bool flash_upgrade = f.group == group::FLASH && f.command >= 2 && f.command <= 5;
      if (!mcu_upgrade && !flash_upgrade) continue;
      std::string text = std::to_string(f.group) + "/" + std::to_string(f.command);
      auto be32 = [&](std::size_t i) {
        return std::uint32_t{f.payload[i]} << 24 | std::uint32_t{f.payload[i + 1]} << 16 |
               std::uint32_t{f.payload[i + 2]} << 8 | f.payload[i + 3];
      };
      if (f.group == group::MCU && (f.command == 3 || f.command == 162 || f.command == 169)) {
        text += "@" + std::to_string(be32(0)) + "+" + std::to_string(f.payload.size() - 4);
      } else if (f.group == group::FLASH && f.command == 4) {
        text += "@" + std::to_string(be32(0)) + "+" + std::to_string(f.payload[4]);
      }
      out.push_back(text);
    }
    return out;
  }

  bool LoggedContaining(std::string_view text) const { return log_.LoggedContaining(text); }

  int CountLogged(std::string_view prefix) const {
    const std::vector<std::string> lines = log_.Lines();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock{clock};
  // Called with every plug event of the bus (on the thread that caused it);
  // set before the event can happen.
  std::function<void(platform::WPARAM event, const std::u16string& name)> on_plug;
  emulator::EmulatedBus bus{[this](platform::WPARAM event, const std::u16string& name) {
    if (on_plug) on_plug(event, name);
  }};
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatedLoader loader{unit};
  emulator::EmulatorBackend backend{bus};
  std::optional<platform::TempDir> dir = platform::TempDir::Create("upgrade-test");
  std::unique_ptr<DeviceProtocol> link;
  std::unique_ptr<UpgradeEngine> engine;

 private:
  DeviceLogCapture log_;
};

}  // namespace velmox::device::testing
