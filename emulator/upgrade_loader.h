// The unit's firmware loader: enter, erase, start, data and finish for the
// four targets (main MCU, its bootloader, the second MCU and the DSP flash),
// the images it stores and checks, and the restart after finish. Installed
// on an emulated amplifier, whose handlers for these commands it replaces.
//
// What the unit does:
//   - MCU and DSP flash: the enter command, acknowledged in the application,
//     makes the unit drop off the bus and come back running its loader (a
//     new node). Start, data and finish follow in the loader. After the MCU
//     finish, and after the restart command that ends a flash upgrade, the
//     unit restarts: into its application when the stored image checked
//     out, else back into its loader.
//   - Bootloader and second MCU: the whole exchange runs in the application.
//   - Data frames are idempotent: a frame sent again rewrites the same bytes.
//
// Every acknowledgement behaviour the tool must survive is a knob: a busy
// answer, another status, silence, a delay, a stale answer ahead of the
// request and duplicates come from the amplifier's FaultRule; a short
// acknowledgement (no status byte) from ShortAck() here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "emulator/virtual_amplifier.h"

namespace velmox::emulator {

enum class LoaderTarget { kMcu, kBootloader, kMcu2, kFlash };

// What the loader holds for one target.
struct StoredImage {
  std::vector<std::uint8_t> start_payload;  // start bytes, or the second MCU's header
  std::vector<std::uint8_t> bytes;          // the image as written (gaps zero)
  std::size_t data_frames = 0;              // data frames received, repeats included
  bool started = false;
  bool finished = false;
  bool valid = false;  // finished, every byte written, and (second MCU) size and sum match
};

struct LoaderKnobs {
  // After a checked image the unit restarts into its application; false:
  // it comes back in its loader whatever it received.
  bool return_to_application = true;
  // Firmware minor version the application reports after an MCU upgrade
  // (nullopt: the old one plus 1).
  std::optional<std::uint8_t> version_after;
};

class EmulatedLoader {
 public:
  explicit EmulatedLoader(VirtualAmplifier& unit);
  EmulatedLoader(const EmulatedLoader&) = delete;
  EmulatedLoader& operator=(const EmulatedLoader&) = delete;

  void SetKnobs(const LoaderKnobs& knobs);
  // The next `times` acknowledgements of (group, command) carry no status
  // byte (L = 3).
  void ShortAck(std::uint8_t group, std::uint8_t command, int times = 1);

  StoredImage Stored(LoaderTarget target) const;
  // Forgets every stored image.
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmox::emulator
