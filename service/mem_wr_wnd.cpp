// The DSP memory console.
#include "service/mem_wr_wnd.h"

#include <cinttypes>
#include <cstdio>

#include "control/settings_notice.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "device/value_records.h"
#include "kit/text_util.h"
#include "model/typed_value.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace velmox::service {

namespace {

// Lets the user read or write one 32-bit word of DSP memory at a typed address. A button press
// checks the edits, saves the accepted values to the settings file and then asks the device; the
// answer to a read returns as a window message and is shown and saved the same way. `address_` and
// `data_` hold the last accepted values, which replace a typed text that is no number. The device
// knows the window's handle from InitControls until OnFinalMessage.
std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

}  // namespace

CMemWrWnd::CMemWrWnd() : DialogBase(ui::WindowClass("CMemWrWnd")) {}

CMemWrWnd::~CMemWrWnd() = default;

void CMemWrWnd::InitControls() {
  read_btn_ = Find("read_btn");
  write_btn_ = Find("write_btn");
  addr_edit_ = Find<kit::CEditUI>("addr_edit");
  data_edit_ = Find<kit::CEditUI>("data_edit");
  // A path that is already set is kept; the default only fills an empty one.
  if (settings_file_.empty()) settings_file_ = platform::GetIniFilePath();
  // Shown, not written back: the file already holds them (or nothing, for
  // 0), and a write here would replace the whole file on every opening.
  ShowAddress(static_cast<std::uint32_t>(
      platform::GetPrivateProfileInt("config", "mem_addr", 0, settings_file_)));
  ShowData(static_cast<std::uint32_t>(
      platform::GetPrivateProfileInt("config", "mem_data", 0, settings_file_)));
  if (device_) device_->SetMemoryWindow(GetHWND());
}

// The handle is withdrawn only while it is still this window's, so another window registered since
// then keeps its replies.
void CMemWrWnd::OnFinalMessage(ui::HWND hwnd) {
  // A reply that comes after closing goes nowhere rather than to a window
  // that may reuse nothing of ours.
  if (device_ && device_->memory_window() == hwnd) device_->SetMemoryWindow({});
  DialogBase::OnFinalMessage(hwnd);
}

// The word is saved as a signed decimal, so 0xfffffffe is written as -2; InitControls casts the
// number it reads back to unsigned.
void CMemWrWnd::Store(std::string_view key, std::uint32_t value) {
  const std::string text = std::to_string(static_cast<std::int32_t>(value));
  platform::SettingsWriteProblem problem{};
  platform::WritePrivateProfileString("config", key, text, settings_file_, &problem);
  control::TellSettingsWriteProblem(GetHWND(), settings_file_, problem);
}

// Changes the held value and the edit but not the file; SetAddress is the variant that also saves.
void CMemWrWnd::ShowAddress(std::uint32_t value) {
  address_ = value;
  if (addr_edit_) addr_edit_->SetText(Hex8(value));
}

void CMemWrWnd::ShowData(std::uint32_t value) {
  data_ = value;
  if (data_edit_) data_edit_->SetText(Hex8(value));
}

void CMemWrWnd::SetAddress(std::uint32_t value) {
  ShowAddress(value);
  Store("mem_addr", value);
}

void CMemWrWnd::SetData(std::uint32_t value) {
  ShowData(value);
  Store("mem_data", value);
}

// Gives nullopt when the typed text is no word; without an edit the held value stands in.
std::optional<std::uint32_t> CMemWrWnd::GetAddress() const {
  if (!addr_edit_) return address_;
  return model::ReadTypedWord(addr_edit_->GetText());
}

std::optional<std::uint32_t> CMemWrWnd::GetData() const {
  if (!data_edit_) return data_;
  return model::ReadTypedWord(data_edit_->GetText());
}

// Puts the held value back and selects it, so the next typing replaces it.
void CMemWrWnd::Refuse(kit::CEditUI* edit, std::uint32_t held) {
  if (!edit) return;
  platform::LogPrint("%s: '%s' is no word, kept 0x%08x\n", edit->GetName(), edit->GetText(), held);
  edit->SetText(Hex8(held));
  edit->SetSelAll();
}

void CMemWrWnd::OnButton(std::string_view name) {
  if (name == "read_btn") {
    const std::optional<std::uint32_t> address = GetAddress();
    if (!address) {
      Refuse(addr_edit_, address_);
      return;
    }
    // Saved before the request and even without a device, so the address is kept whether or not an
    // answer comes.
    SetAddress(*address);
    platform::LogPrint("read_btn read dsp mem, addr(0x%08x)\n", *address);
    if (device_) device_->Get_MemData(*address);
  } else if (name == "write_btn") {
    const std::optional<std::uint32_t> address = GetAddress();
    const std::optional<std::uint32_t> data = GetData();
    // Both edits are checked before returning, so one press restores both bad entries. Nothing is
    // saved or sent unless both are valid.
    if (!address) Refuse(addr_edit_, address_);
    if (!data) Refuse(data_edit_, data_);
    if (!address || !data) return;
    SetAddress(*address);
    SetData(*data);
    platform::LogPrint("write_btn write dsp mem, addr(0x%08x), data(0x%08x)\n", *address, *data);
    if (device_) device_->Set_MemData(*address, *data, false);
  }
}

// Focus messages bypass DialogBase and go straight to WindowImplBase, except those from controls
// whose name starts with "file_path_edt" in any case, which end here.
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
      // The address comes from the reply, not from the edit, so the pair shown belongs together
      // even if another address was typed meanwhile.
      SetAddress(record->address);
      SetData(record->data);
    }
  }
  return result;
}

// The device is set before the window runs because InitControls registers with it. With a null
// device the console still opens, but its buttons only save the values.
ui::UINT OpenMemWrWindow(ui::HWND parent, device::DeviceProtocol* device) {
  CMemWrWnd wnd;
  wnd.SetDevice(device);
  return wnd.RunModal(parent);
}

}  // namespace velmox::service
