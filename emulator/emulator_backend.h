// The HID backend over an emulated bus: what the device link opens when the
// program runs with the emulated amplifier, and what every test of the
// device layer and above talks to.
#pragma once

#include <memory>
#include <mutex>

#include "emulator/emulated_bus.h"
#include "hid/hid_backend.h"

namespace velmox::emulator {

class EmulatorBackend : public hid::Backend {
 public:
  // The bus must outlive the backend and every device opened through it.
  explicit EmulatorBackend(EmulatedBus& bus);

  std::vector<hid::DeviceInfo> Enumerate(std::uint16_t vendor_id,
                                         std::uint16_t product_id) override;
  std::unique_ptr<hid::Device> Open(const std::string& path) override;
  std::u16string LastError() override;

  // Every device opened through this backend reports this input report
  // length (65: 64 bytes and the report id, as Windows counts it).
  static constexpr int kInputReportLength = 65;

 private:
  EmulatedBus& bus_;
  std::mutex mutex_;
  std::u16string last_error_;
};

}  // namespace velmox::emulator
