// HID devices on real hardware: hidapi's hidraw backend, with the read
// cancellation the device link needs built around it.
#pragma once

#include <mutex>

#include "hid/hid_backend.h"

namespace velmox::hid {

class HidapiBackend : public Backend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;

  // Lists hidraw devices; paths are interface paths (hid/hid_paths.h) and the
  // port path comes from udev. An empty list when hidapi cannot start.
  std::vector<DeviceInfo> Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;

  // Opens an interface path or a plain hidraw node path.
  std::unique_ptr<Device> Open(const std::string& path) override;

  std::u16string LastError() override;

 private:
  void SetError(std::u16string text);

  std::mutex mutex_;
  std::u16string last_error_;
  bool initialised_ = false;
};

}  // namespace velmox::hid
