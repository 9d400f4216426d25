// The raw command console, for service staff: sends one command frame of any
// group (code picked from the named commands or typed in hexadecimal, GET or
// SET, a hexadecimal payload) and shows a live trace of every frame the
// device link writes and reads, newest on top (at most 500 rows). Commands
// that reset, erase or reboot the unit are confirmed first. The last entries
// and the unnamed codes used per group are kept in the settings file
// ([mcu_cmd_debug]). Modeless, one instance; UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "device/hid_trace.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "service/trace_list.h"
#include "ui/dialog_base.h"

namespace velmox::device {
class DeviceProtocol;
}

namespace velmox::service {

// A trace record posted by the device link (the message owns it).
inline constexpr ui::UINT WM_MCU_CMD_TRACE = 1294;

class CMcuCmdDebugWnd : public ui::DialogBase {
 public:
  CMcuCmdDebugWnd();

  void SetDevice(device::DeviceProtocol* device) { device_ = device; }
  void SetSettingsFile(std::filesystem::path file) { settings_file_ = std::move(file); }

  void Notify(kit::TNotifyUI& msg) override;
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view tag) override;

  std::uint8_t SelectedGroup() const;
  std::uint8_t SelectedOp() const;
  std::uint8_t SelectedSubcmd() const;
  std::uint8_t CurrentSubcmd() const;
  int row_count() const { return row_count_; }
  bool paused() const { return paused_; }
  const std::vector<std::uint8_t>& CustomCodes(std::uint8_t group) const {
    return custom_[static_cast<std::size_t>(CustomSlotOf(group))];
  }

  void SendCommand();
  void AppendTraceRow(const device::TraceRecord& record);

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  // The console opens for typing: the keyboard in the command's first edit.
  kit::CControlUI* GetInitialFocus() override { return edit_subcmd_; }
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam,
                                  bool& bHandled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  static int CustomSlotOf(std::uint8_t group);
  void PopulateGroupCombo();
  void PopulateOpCombo();
  void PopulateSubcmdCombo();
  void AddSubcmdItem(std::uint8_t group, std::uint8_t command);
  void UpdateDefaultOp();
  void SyncEditFromSubcmdCombo();
  void SyncSubcmdComboFromEdit();
  void FormatSubcmdEdit();
  void FormatPayloadEdit();
  void RememberCustomCommand(std::uint8_t group, std::uint8_t command);
  void SetSubcmdEditText(std::uint8_t command);
  void LoadSettings();
  // Writes the console's settings; a refused write is told over
  // `tell_over`, once per run.
  void SaveSettings(ui::HWND tell_over);
  void LoadTraceHistory();
  void ApplyColumnWidths(const std::vector<int>& widths);
  static bool SelectByValue(kit::CComboUI* combo, std::string_view value);
  // Where the list shows the row's text `column` (in TraceRowTexts' order):
  // the header item of that column's name, else the same position.
  static int ColumnPosition(const kit::CListHeaderUI& header, std::size_t column);
  static std::size_t CaretOf(const kit::CEditUI& edit);

  device::DeviceProtocol* device_ = nullptr;
  std::filesystem::path settings_file_;
  kit::CComboUI* cmb_cmd_type_ = nullptr;
  kit::CComboUI* cmb_subcmd_ = nullptr;
  kit::CComboUI* cmb_optype_ = nullptr;
  kit::CEditUI* edit_subcmd_ = nullptr;
  kit::CEditUI* edit_payload_ = nullptr;
  CTraceListUI* list_trace_ = nullptr;
  kit::CControlUI* btn_pause_ = nullptr;
  bool paused_ = false;
  bool formatting_payload_ = false;
  bool formatting_command_ = false;
  bool programmatic_ = false;
  int row_count_ = 0;
  std::array<std::vector<std::uint8_t>, 4> custom_;
  std::uint8_t last_group_ = 255;
  std::uint8_t last_command_ = 255;
  bool op_restored_ = false;
  // Set once the opener has handed the object to its window, which deletes
  // it when it is destroyed.
  bool self_owned_ = false;
  friend void ShowMcuCmdDebugWnd(ui::HWND parent, device::DeviceProtocol* device);
};

// Shows the one console (brought to the front when open) on `device`; does
// not wait for it to close.
void ShowMcuCmdDebugWnd(ui::HWND parent, device::DeviceProtocol* device);
// The open console, or nullptr (tests).
CMcuCmdDebugWnd* OpenMcuCmdDebugWnd();

}  // namespace velmox::service
