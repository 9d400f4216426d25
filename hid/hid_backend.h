// The seam between the device link and a USB HID unit: hidapi on real
// hardware, the emulated amplifier in tests and demo runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace velmox::hid {

// The unit's USB identity.
inline constexpr std::uint16_t kVendorId = 0x0483;
inline constexpr std::uint16_t kProductId = 0x5750;

// One enumerated HID interface.
struct DeviceInfo {
  std::string path;  // what Open() takes (a hidraw node, or an emulator path)
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::u16string manufacturer;
  std::u16string product;
  std::u16string serial_number;  // empty when the unit has none
  std::string port_path;         // stable USB port path ("1-2.3"), empty when unknown
};

// An open HID device. Write/Read/SetNonBlocking/strings follow hidapi's
// contracts. Methods may be called from several threads as the device link
// does: one reader at a time, writes from any thread, CancelRead and the
// destructor from another thread than the reader.
class Device {
 public:
  // Closing: cancels a pending read and returns only after any running
  // Read() has returned.
  virtual ~Device() = default;

  // Writes one output report (byte 0 is the report id). Bytes written or -1.
  virtual int Write(std::span<const std::uint8_t> report) = 0;

  // Reads one input report into `buffer` within `timeout` (kInfinite: block;
  // 0 ms: poll). Bytes read, 0 on time-out or cancel, -1 on error (the unit
  // vanished). A report id of 0 is not delivered, as hidapi does.
  virtual int Read(std::span<std::uint8_t> buffer, platform::Millis timeout) = 0;

  // Ends a Read() blocked in another thread promptly (it returns 0). When
  // `buffer` is given and a report had already arrived for that read, copies
  // it and returns its length; otherwise returns 0. -1 on error.
  virtual int CancelRead(std::span<std::uint8_t> buffer = {}) = 0;

  virtual int SetNonBlocking(bool nonblocking) = 0;

  // Input report length in bytes including the report id, or -1 if unknown.
  virtual int InputReportLength() = 0;

  // Device strings; false when the unit does not answer.
  virtual bool Manufacturer(std::u16string& out) = 0;
  virtual bool Product(std::u16string& out) = 0;
  virtual bool SerialNumber(std::u16string& out) = 0;
  virtual bool IndexedString(int index, std::u16string& out) = 0;

  // Text of the last failure on this device.
  virtual std::u16string LastError() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Every HID interface with the given ids (0 for "any").
  virtual std::vector<DeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) = 0;

  // Opens a device by path; nullptr on failure (see LastError()).
  virtual std::unique_ptr<Device> Open(const std::string& path) = 0;

  // Text of the last failure of Enumerate() or Open().
  virtual std::u16string LastError() = 0;
};

}  // namespace velmox::hid
