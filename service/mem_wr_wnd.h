// The DSP memory console: reads and writes single 32-bit words of the DSP's
// memory by address, for service staff. The last address and data are kept
// in the settings file ([config] mem_addr, mem_data). A read's answer arrives
// as WM_READ_MEM_DATA and fills both fields. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "kit/edit.h"
#include "ui/dialog_base.h"

namespace velmox::device {
class DeviceProtocol;
}

namespace velmox::service {

// A typed number: "0x"/"0X" hexadecimal, a leading "0" octal, else decimal;
// no sign, no blanks; digits up to the first that does not belong; modulo
// 2^32. Empty or no digits: 0.
std::uint32_t ParseNumberText(std::string_view text);

class CMemWrWnd : public ui::DialogBase {
 public:
  CMemWrWnd();
  ~CMemWrWnd() override;

  // Before Open.
  void SetDevice(device::DeviceProtocol* device) { device_ = device; }
  void SetSettingsFile(std::filesystem::path file) { settings_file_ = std::move(file); }

  // Shows the value as "0x%08x" and stores it as a signed decimal.
  void SetAddress(std::uint32_t value);
  void SetData(std::uint32_t value);
  std::uint32_t GetAddress() const;
  std::uint32_t GetData() const;

  ui::LRESULT HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void Notify(kit::TNotifyUI& msg) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void OnFinalMessage(ui::HWND hwnd) override;
  // The console opens for typing: the keyboard in the address.
  kit::CControlUI* GetInitialFocus() override { return addr_edit_; }

 private:
  void Store(std::string_view key, std::uint32_t value);

  device::DeviceProtocol* device_ = nullptr;
  std::filesystem::path settings_file_;
  kit::CControlUI* read_btn_ = nullptr;
  kit::CControlUI* write_btn_ = nullptr;
  kit::CEditUI* addr_edit_ = nullptr;
  kit::CEditUI* data_edit_ = nullptr;
};

// The opener: runs the console modally over `parent` on `device`.
ui::UINT OpenMemWrWindow(ui::HWND parent, device::DeviceProtocol* device);

}  // namespace velmox::service
