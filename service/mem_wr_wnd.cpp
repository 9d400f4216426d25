// The DSP memory console.
#include "service/mem_wr_wnd.h"

#include <cinttypes>
#include <cstdio>

#include "control/settings_notice.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/value_records.h"
#include "kit/text_util.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace velmox::service {

namespace {

int DigitValue(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

}  // namespace

std::uint32_t ParseNumberText(std::string_view text) {
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  std::uint32_t value = 0;  // unsigned: longer numbers wrap modulo 2^32
  for (char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) break;
    value = value * base + static_cast<std::uint32_t>(digit);
  }
  return value;
}

CMemWrWnd::CMemWrWnd() : DialogBase(ui::WindowClass("CMemWrWnd")) {}

CMemWrWnd::~CMemWrWnd() = default;

void CMemWrWnd::InitControls() {
  read_btn_ = Find("read_btn");
  write_btn_ = Find("write_btn");
  addr_edit_ = Find<kit::CEditUI>("addr_edit");
  data_edit_ = Find<kit::CEditUI>("data_edit");
  if (settings_file_.empty()) settings_file_ = platform::GetIniFilePath();
  SetAddress(static_cast<std::uint32_t>(
      platform::GetPrivateProfileInt("config", "mem_addr", 0, settings_file_)));
  SetData(static_cast<std::uint32_t>(
      platform::GetPrivateProfileInt("config", "mem_data", 0, settings_file_)));
  if (device_) device_->SetMemoryWindow(GetHWND());
}

void CMemWrWnd::OnFinalMessage(ui::HWND hwnd) {
  // A reply that comes after closing goes nowhere rather than to a window
  // that may reuse nothing of ours.
  if (device_ && device_->memory_window() == hwnd) device_->SetMemoryWindow({});
  DialogBase::OnFinalMessage(hwnd);
}

void CMemWrWnd::Store(std::string_view key, std::uint32_t value) {
  const std::string text = std::to_string(static_cast<std::int32_t>(value));
  platform::SettingsWriteProblem problem{};
  platform::WritePrivateProfileString("config", key, text, settings_file_, &problem);
  control::TellSettingsWriteProblem(GetHWND(), settings_file_, problem);
}

void CMemWrWnd::SetAddress(std::uint32_t value) {
  if (addr_edit_) addr_edit_->SetText(Hex8(value));
  Store("mem_addr", value);
}

void CMemWrWnd::SetData(std::uint32_t value) {
  if (data_edit_) data_edit_->SetText(Hex8(value));
  Store("mem_data", value);
}

std::uint32_t CMemWrWnd::GetAddress() const {
  return addr_edit_ ? ParseNumberText(addr_edit_->GetText()) : 0;
}

std::uint32_t CMemWrWnd::GetData() const {
  return data_edit_ ? ParseNumberText(data_edit_->GetText()) : 0;
}

void CMemWrWnd::OnButton(std::string_view name) {
  if (name == "read_btn") {
    const std::uint32_t address = GetAddress();
    SetAddress(address);
    platform::LogPrint("read_btn read dsp mem, addr(0x%08x)\n", address);
    if (device_) device_->Get_MemData(address);
  } else if (name == "write_btn") {
    const std::uint32_t address = GetAddress();
    const std::uint32_t data = GetData();
    SetAddress(address);
    SetData(data);
    platform::LogPrint("write_btn write dsp mem, addr(0x%08x), data(0x%08x)\n", address, data);
    if (device_) device_->Set_MemData(address, data, false);
  }
}

void CMemWrWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.sType == "setfocus" && msg.pSender) {
    platform::LogPrint("Notify %s\n", msg.sType);
    platform::LogPrint("on %s DUI_MSGTYPE_SETFOCUS\n", msg.pSender->GetName());
    if (kit::ToLowerAscii(msg.pSender->GetName()).starts_with("file_path_edt")) return;
    WindowImplBase::Notify(msg);
    return;
  }
  DialogBase::Notify(msg);
}

ui::LRESULT CMemWrWnd::HandleMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::LRESULT result = DialogBase::HandleMessage(uMsg, wParam, lParam);
  if (uMsg == device::WM_READ_MEM_DATA) {
    if (auto* record = CurrentRecordAs<device::DspMemDataRecord>()) {
      platform::LogPrint("mem data = addr(0x%08x), data(0x%08x)\n", record->address, record->data);
      SetAddress(record->address);
      SetData(record->data);
    }
  }
  return result;
}

ui::UINT OpenMemWrWindow(ui::HWND parent, device::DeviceProtocol* device) {
  CMemWrWnd wnd;
  wnd.SetDevice(device);
  return wnd.RunModal(parent);
}

}  // namespace velmox::service
