// What an emulated amplifier is (its configuration) and what it holds (its
// state), as the command handlers see them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/state_store.h"
#include "emulator/wire.h"
#include "platform/clock.h"

namespace velmox::emulator {

inline constexpr int kSceneCount = 10;
// Scene names are written with up to 28 bytes and read back as 16.
inline constexpr std::size_t kMaxSceneNameBytes = 28;
inline constexpr std::size_t kSceneNameReplyBytes = 16;

struct AmplifierConfig {
  // USB identity.
  std::uint16_t vendor_id = 0x0483;
  std::uint16_t product_id = 0x5750;
  std::u16string manufacturer = u"Velmox";
  std::u16string product = u"Velmox DSP Amplifier";
  std::u16string serial_number = u"VX89-000001";  // empty: the unit has none
  std::string port_path = "1-1";                  // the USB port it is plugged into
  // False: the device strings cannot be read (an open counts the failures).
  bool strings_readable = true;

  // Firmware.
  bool application_running = true;  // false: the loader runs (handshake mode 0xF0)
  std::uint8_t model = 89;
  std::uint8_t firmware_major = 1;
  std::uint8_t firmware_minor = 47;
  std::array<std::uint8_t, 4> dsp_flash_version{1, 0, 0, 0};
  std::uint8_t bootloader_version = 1;
  // The Bluetooth module's answer to a version query: status (1 valid),
  // module kind (6 for this product's module), version. None: the unit has
  // no module and never answers the query.
  struct BtModule {
    std::uint8_t status = 1;
    std::uint8_t kind = 6;
    std::uint8_t major = 2;
    std::uint8_t minor = 3;
  };
  std::optional<BtModule> bt_module = BtModule{};

  // Password control: whether the unit supports it, and the authentication
  // value it requires (none: no password set).
  bool password_control = true;
  std::optional<std::uint32_t> password;

  // Channel counts of the model (used by generic replies).
  int output_channels = 8;
  int input_channels = 6;
  // The source code (81 + source index) the unit reports until a source is
  // chosen, new and after a factory reset: 86, high level, the source of
  // the six inputs above.
  std::uint8_t start_source = 86;
  // EQ Q read back with three decimals (this build) instead of two.
  bool extended_q = true;
  // Output trims with hundredths: written as signed integer and hundredths,
  // read back as the attenuation (unsigned integer and hundredths).
  bool two_byte_trim = false;

  // How long the unit stays off the bus when it reboots or resets before it
  // enumerates again (0: at once).
  platform::Millis restart_time{0};

  // How long a scene save keeps the unit busy writing its flash: it
  // acknowledges the save "not ready" at once and "ready" when the write is
  // done (0: "ready" at once).
  platform::Millis scene_save_time{0};
  // While busy, the "not ready" is said again this often (0: once), as a
  // unit that answers every poll while it writes.
  platform::Millis scene_save_busy_repeat{0};
};

// One status report of a scripted in-car calibration run: the status, the
// channel byte (the channel whose spectrum or EQ is ready), the progress and
// the failure reason (status 11).
struct CalibrationStep {
  std::uint8_t status = 0;
  std::uint8_t channel = 0;
  std::uint8_t progress = 0;
  std::uint8_t fail = 0;
};

// The run of a unit calibrating `channels` channels: detection and levelling
// (statuses 1 to 6), then per channel its spectrum (7) and EQ (8), the
// response test (9), and completion (10) or, with a reason, failure (11)
// after the stage that reason belongs to.
std::vector<CalibrationStep> CalibrationRun(int channels, int fail_reason = -1);

struct AmplifierState {
  AmplifierConfig config;
  StateStore values;

  // Stored scenes 1..10 (index 0 unused): name bytes (nullopt: erased slot)
  // and whether the slot holds a scene.
  std::array<std::optional<std::vector<std::uint8_t>>, kSceneCount + 1> scene_names;
  std::uint16_t valid_mask = 0;    // bit s-1 set: scene s holds a scene
  std::uint8_t current_scene = 0;  // the scene last loaded or saved, 0 for none

  // Link state of the current attachment (cleared when the unit drops off).
  bool pc_connected = false;
  bool unlocked = false;  // a handshake passed the password (or none was needed)

  // In-car calibration. With a script, a start begins it and each status
  // read reports the next step (the last one repeats); stop, keep and
  // discard end it. Without one a start reports the test done at once.
  std::vector<CalibrationStep> calibration_script;
  std::size_t calibration_step = 0;
  bool calibration_running = false;
  // Puts every stored value, scene and name back to the factory state.
  void FactoryReset() {
    values.Clear();
    for (auto& name : scene_names) name.reset();
    valid_mask = 0;
    current_scene = 0;
  }

  HandshakeMode Mode() const {
    if (!config.application_running) return HandshakeMode::kLoader;
    return unlocked || !config.password ? HandshakeMode::kApplication
                                        : HandshakeMode::kPasswordRequired;
  }
};

}  // namespace velmox::emulator
