// Emulated HID devices: a HID handle over a port of an emulated unit.
#include "emulator/emulator_backend.h"

#include <atomic>

namespace velmox::emulator {
namespace {

// Serves the HID interface from emulated units. Open looks the path up on the shared bus, asks the
// unit there for a port and wraps it in an EmulatedDevice, which forwards reads, writes and
// cancels to that port and answers the string queries from its own config. Device errors come from
// the port, while the backend keeps a separate last_error_ for failed opens, guarded by mutex_.
std::u16string Widen(const std::string& text) {
  return {text.begin(), text.end()};
}

class EmulatedDevice : public hid::Device {
 public:
  // The config is held by value, so the strings reported are those the unit had when this handle
  // was opened.
  EmulatedDevice(std::shared_ptr<HostPort> port, AmplifierConfig config)
      : port_(std::move(port)), config_(std::move(config)) {}

  // The port is shared, so dropping this pointer alone need not end it; the explicit Close does.
  ~EmulatedDevice() override { port_->Close(); }

  int Write(std::span<const std::uint8_t> report) override { return port_->Write(report); }

  int Read(std::span<std::uint8_t> buffer, platform::Millis timeout) override {
    return port_->Read(buffer, timeout);
  }

  int CancelRead(std::span<std::uint8_t>) override { return port_->CancelRead(); }

  int SetNonBlocking(bool nonblocking) override {
    nonblocking_ = nonblocking;
    return port_->IsOpen() ? 0 : -1;
  }

  int InputReportLength() override { return EmulatorBackend::kInputReportLength; }

  bool Manufacturer(std::u16string& out) override { return String(config_.manufacturer, out); }
  bool Product(std::u16string& out) override { return String(config_.product, out); }
  bool SerialNumber(std::u16string& out) override { return String(config_.serial_number, out); }
  // Like hidraw, the unit's indexed strings cannot be read.
  bool IndexedString(int, std::u16string&) override { return false; }

  std::u16string LastError() override { return Widen(port_->LastError()); }

 private:
  // Fails when the unit is configured with unreadable strings or the port is no longer open, and
  // then leaves `out` untouched.
  bool String(const std::u16string& value, std::u16string& out) {
    if (!config_.strings_readable || !port_->IsOpen()) return false;
    out = value;
    return true;
  }

  std::shared_ptr<HostPort> port_;
  AmplifierConfig config_;
  std::atomic<bool> nonblocking_{false};
};

}  // namespace

EmulatorBackend::EmulatorBackend(EmulatedBus& bus) : bus_(bus) {}

std::vector<hid::DeviceInfo> EmulatorBackend::Enumerate(std::uint16_t vendor_id,
                                                        std::uint16_t product_id) {
  return bus_.Enumerate(vendor_id, product_id);
}

std::unique_ptr<hid::Device> EmulatorBackend::Open(const std::string& path) {
  VirtualAmplifier* unit = bus_.Find(path);
  std::shared_ptr<HostPort> port = unit ? unit->Open() : nullptr;
  // Taken only after the bus lookup and the unit's Open have returned, so mutex_ is not held
  // during either.
  std::lock_guard lock(mutex_);
  // An unknown path and a unit that grants no port end the same way, with null and this message. A
  // successful open does not clear an earlier message.
  if (!port) {
    last_error_ = u"No emulated device at " + Widen(path) + u".";
    return nullptr;
  }
  return std::make_unique<EmulatedDevice>(std::move(port), unit->Config());
}

std::u16string EmulatorBackend::LastError() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

}  // namespace velmox::emulator
