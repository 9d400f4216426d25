// The DSP memory console: reads and writes single 32-bit words of the DSP's
// memory by address, for service staff. The last address and data are kept
// in the settings file ([config] mem_addr, mem_data): the console opens on
// them and writes them when the user reads or writes a word and when the
// unit's answer fills the fields, never on opening. A read's answer arrives
// as WM_READ_MEM_DATA and fills both fields. UI thread only.
//
// The fields are read as every value edit is (model::ReadTypedWord: "0x"
// and hexadecimal digits, as the fields show them, or a whole decimal
// number). A field whose text is no word ("", "abc", "12abc", beyond 32
// bits) refuses: the button sends nothing and the field shows the word it
// held again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kit/edit.h"
#include "ui/dialog_base.h"

namespace velmox::device {
class DeviceProtocol;
}

namespace velmox::service {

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
  // The field's word; nullopt when its text is no word.
  std::optional<std::uint32_t> GetAddress() const;
  std::optional<std::uint32_t> GetData() const;

  ui::LRESULT HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  void Notify(kit::TNotifyUI& msg) override;

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  void OnFinalMessage(ui::HWND hwnd) override;
  // The console opens for typing: the keyboard in the address.
  kit::CControlUI* GetInitialFocus() override { return addr_edit_; }

 private:
  void ShowAddress(std::uint32_t value);
  void ShowData(std::uint32_t value);
  void Store(std::string_view key, std::uint32_t value);
  // Shows the held word again in a field whose text was refused, selected.
  void Refuse(kit::CEditUI* edit, std::uint32_t held);

  device::DeviceProtocol* device_ = nullptr;
  std::filesystem::path settings_file_;
  kit::CControlUI* read_btn_ = nullptr;
  kit::CControlUI* write_btn_ = nullptr;
  kit::CEditUI* addr_edit_ = nullptr;
  kit::CEditUI* data_edit_ = nullptr;
  // The words the fields show, as the console last wrote them.
  std::uint32_t address_ = 0;
  std::uint32_t data_ = 0;
};

// The opener: runs the console modally over `parent` on `device`.
ui::UINT OpenMemWrWindow(ui::HWND parent, device::DeviceProtocol* device);

}  // namespace velmox::service
