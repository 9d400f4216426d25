// The raw command console.
#include "service/mcu_cmd_debug_wnd.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "control/settings_notice.h"
#include "device/command_codes.h"
#include "device/device_protocol.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "model/shell_services.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "service/mcu_cmd_text.h"

namespace velmox::service {

namespace {

constexpr std::string_view kSection = "mcu_cmd_debug";
constexpr device::Millis kReplyWait{2000};
constexpr int kRowHeight = 16;
// Widths up to and including this are neither saved nor applied: 23 is dropped, 24 is kept.
constexpr int kMinColumnWidth = 23;
// Group items in their list order, and their history slots' settings keys.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kGroups = {
    {{"DSP", 1}, {"MCU", 3}, {"FLASH", 2}, {"KTV", 7}}};
// Entry i names the setting for custom_[i], so this order must stay in step with the slots
// CustomSlotOf returns. That is why custom_3 comes second.
constexpr std::array<std::string_view, 4> kCustomKeys = {"custom_1", "custom_3", "custom_2",
                                                         "custom_7"};
// In the order of the texts from TraceRowTexts. ColumnPosition looks these names up in the header,
// so they must match the names of its items.
constexpr std::array<std::string_view, 7> kColumns = {
    "col_time", "col_dir", "col_type", "col_cmd", "col_core", "col_ascii", "col_hex"};
// What the edit shows as its hint when the language has no text for it.
constexpr std::string_view kBuiltInHint = "输入命令字或点右侧选择";

// The one open console. ShowMcuCmdDebugWnd sets it and OnFinalMessage clears it.
CMcuCmdDebugWnd* g_instance = nullptr;

// Two uppercase digits, 10 giving "0A". The command and GET/SET lists keep their values in this
// form, and SelectByValue compares text, so another spelling would not be found.
std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Reads digits up to the first character that is not one, so "12x" in base 10 gives 12, and text
// without a leading digit gives 0. The value is capped at 0xFFFF after each digit, which keeps
// long input from overflowing: "1FFFF" in base 16 gives 0xFFFF.
unsigned ParseUnsigned(std::string_view text, int base) {
  unsigned value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) break;
    value = std::min(value * static_cast<unsigned>(base) + static_cast<unsigned>(digit), 0xFFFFu);
  }
  return value;
}

// The value of the selected item (its user data), or nullopt.
std::optional<std::string> SelectedValue(const kit::CComboUI* combo) {
  // A negative index means that nothing is selected.
  if (!combo || combo->GetCurSel() < 0) return std::nullopt;
  const kit::CControlUI* item = combo->GetItemAt(combo->GetCurSel());
  if (!item) return std::nullopt;
  return item->GetUserData();
}

}  // namespace

// Searches by name because the header may show its columns in another order. If the hex column,
// number 6, is shown first, the result is 0. A name the header lacks falls back to its own number.
int CMcuCmdDebugWnd::ColumnPosition(const kit::CListHeaderUI& header, std::size_t column) {
  for (int i = 0; i < header.GetCount(); ++i) {
    if (header.GetItemAt(i)->GetName() == kColumns[column]) return i;
  }
  return static_cast<int>(column);
}

CMcuCmdDebugWnd::CMcuCmdDebugWnd() : DialogBase(ui::WindowClass("CMcuCmdDebugWnd")) {}

int CMcuCmdDebugWnd::CustomSlotOf(std::uint8_t group) {
  return CustomSlot(group);
}

// The group and GET/SET lists are filled before LoadSettings, which can select only items that
// exist. The command list comes after it, since it depends on the restored group, command text and
// custom codes.
void CMcuCmdDebugWnd::InitControls() {
  cmb_cmd_type_ = Find<kit::CComboUI>("cmb_cmd_type");
  cmb_subcmd_ = Find<kit::CComboUI>("cmb_subcmd");
  cmb_optype_ = Find<kit::CComboUI>("cmb_optype");
  edit_subcmd_ = Find<kit::CEditUI>("edit_subcmd");
  edit_payload_ = Find<kit::CEditUI>("edit_payload");
  list_trace_ = Find<CTraceListUI>("list_trace");
  btn_pause_ = Find("btn_pause");
  if (settings_file_.empty()) settings_file_ = platform::GetIniFilePath();
  if (edit_subcmd_) {
    std::string hint = kit::CResourceManager::GetInstance().GetText("${mcu_cmd_debug_cmd_hint}");
    // An empty text, or one that still begins with "${", counts as having no translation.
    if (hint.empty() || hint.starts_with("${")) hint = kBuiltInHint;
    edit_subcmd_->SetToolTip(hint);
  }
  PopulateGroupCombo();
  PopulateOpCombo();
  LoadSettings();
  PopulateSubcmdCombo();
  if (device_) {
    device_->SetTraceWindow(GetHWND(), WM_MCU_CMD_TRACE);
    LoadTraceHistory();
  }
}

// The settings are saved while the controls can still be read, and the deletion comes last because
// no member may be touched after it.
void CMcuCmdDebugWnd::OnFinalMessage(ui::HWND hwnd) {
  // The window is gone: a refused write is told over its owner.
  SaveSettings(GetParentHWND());
  // Takes the window off the device, which would otherwise go on sending trace messages to a
  // window that is gone.
  if (device_) device_->SetTraceWindow({}, 0);
  if (g_instance == this) g_instance = nullptr;
  DialogBase::OnFinalMessage(hwnd);
  // The flag is set after a successful Open. Until then the opener's unique_ptr owns the object,
  // and deleting it here as well would free it twice.
  if (self_owned_) delete this;
}

// Selects the first item whose user data equals the text exactly. Without a match the selection
// stays as it was, and callers rely on that to keep their default.
bool CMcuCmdDebugWnd::SelectByValue(kit::CComboUI* combo, std::string_view value) {
  if (!combo) return false;
  for (int i = 0; i < combo->GetCount(); ++i) {
    if (combo->GetItemAt(i)->GetUserData() == value) {
      combo->SelectItem(i, false);
      return true;
    }
  }
  return false;
}

// The group numbers are stored in decimal, the base in which SelectedGroup reads them back. The
// first group stays selected unless LoadSettings finds a saved one.
void CMcuCmdDebugWnd::PopulateGroupCombo() {
  if (!cmb_cmd_type_) return;
  cmb_cmd_type_->RemoveAllItems();
  for (const auto& [name, value] : kGroups) {
    cmb_cmd_type_->AddString(name, std::to_string(value));
  }
  cmb_cmd_type_->SelectItem(0, false);
}

// These values are hexadecimal text, read back in base 16 by SelectedOp.
void CMcuCmdDebugWnd::PopulateOpCombo() {
  if (!cmb_optype_) return;
  cmb_optype_->RemoveAllItems();
  cmb_optype_->AddString("GET", "66");
  cmb_optype_->AddString("SET", "BB");
  cmb_optype_->SelectItem(0, false);
}

// Without a selection the result is 1, the value of the first group in the list.
std::uint8_t CMcuCmdDebugWnd::SelectedGroup() const {
  const auto value = SelectedValue(cmb_cmd_type_);
  return value ? static_cast<std::uint8_t>(ParseUnsigned(*value, 10)) : 1;
}

std::uint8_t CMcuCmdDebugWnd::SelectedOp() const {
  const auto value = SelectedValue(cmb_optype_);
  return value ? static_cast<std::uint8_t>(ParseUnsigned(*value, 16)) : kOpGet;
}

std::uint8_t CMcuCmdDebugWnd::SelectedSubcmd() const {
  const auto value = SelectedValue(cmb_subcmd_);
  return value ? static_cast<std::uint8_t>(ParseUnsigned(*value, 16)) : 0;
}

// The edit wins over the list, so a command that the list lacks can be typed. Text that does not
// parse as a byte falls back to the list's selection, and to 0 when there is none.
std::uint8_t CMcuCmdDebugWnd::CurrentSubcmd() const {
  if (edit_subcmd_ && !edit_subcmd_->GetText().empty()) {
    return ParseHexByte(edit_subcmd_->GetText()).value_or(SelectedSubcmd());
  }
  return SelectedSubcmd();
}

void CMcuCmdDebugWnd::AddSubcmdItem(std::uint8_t group, std::uint8_t command) {
  if (cmb_subcmd_) cmb_subcmd_->AddString(SubcmdItemText(group, command), Hex2(command));
}

// The flag keeps Notify from treating this change as typing. It ends as false whatever it was
// before, so do not call this inside a stretch that still needs the flag set.
void CMcuCmdDebugWnd::SetSubcmdEditText(std::uint8_t command) {
  if (!edit_subcmd_) return;
  programmatic_ = true;
  edit_subcmd_->SetText(Hex2(command));
  programmatic_ = false;
}

// Rebuilds the command list for the selected group: the named commands in code order, then the
// remembered custom ones. Afterwards it brings the edit, the list selection and the GET/SET choice
// back into agreement.
void CMcuCmdDebugWnd::PopulateSubcmdCombo() {
  const std::uint8_t group = SelectedGroup();
  // Read before the list is emptied, because with an empty edit the command comes from the list's
  // selection.
  const std::uint8_t command = CurrentSubcmd();
  programmatic_ = true;
  if (cmb_subcmd_) {
    cmb_subcmd_->RemoveAllItems();
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
      if (!device::CommandName(group, static_cast<std::uint8_t>(code)).empty()) {
        AddSubcmdItem(group, static_cast<std::uint8_t>(code));
      }
    }
    for (std::uint8_t code : custom_[static_cast<std::size_t>(CustomSlotOf(group))]) {
      // A remembered code may already be in the list, so it is added only when no item has its
      // value.
      bool present = false;
      for (int i = 0; i < cmb_subcmd_->GetCount() && !present; ++i) {
        present = cmb_subcmd_->GetItemAt(i)->GetUserData() == Hex2(code);
      }
      if (!present) AddSubcmdItem(group, code);
    }
    // A default for the case that the previous command does not exist in this group. The steps
    // below replace it where they can.
    if (cmb_subcmd_->GetCount() > 0) cmb_subcmd_->SelectItem(0, false);
  }
  programmatic_ = false;
  // Typed text survives a change of group: it is put into its two-digit form and the list follows
  // it. With an empty edit the list leads: the earlier command is selected again if the group has
  // it, and the edit then takes over the selection.
  if (edit_subcmd_ && !edit_subcmd_->GetText().empty()) {
    if (const auto byte = ParseHexByte(edit_subcmd_->GetText())) SetSubcmdEditText(*byte);
    SyncSubcmdComboFromEdit();
  } else {
    programmatic_ = true;
    SelectByValue(cmb_subcmd_, Hex2(command));
    programmatic_ = false;
    SyncEditFromSubcmdCombo();
  }
  // A GET/SET choice from the settings must not be replaced by the command's default. Recording
  // the current pair as the last one makes UpdateDefaultOp leave it alone until the group or
  // command changes.
  if (op_restored_) {
    last_group_ = SelectedGroup();
    last_command_ = CurrentSubcmd();
    op_restored_ = false;
  } else {
    UpdateDefaultOp();
  }
}

// Acts when the group or command differs from the last pair. Repeated notifications for the same
// command therefore do not undo a GET or SET the user picked by hand.
void CMcuCmdDebugWnd::UpdateDefaultOp() {
  const std::uint8_t group = SelectedGroup();
  const std::uint8_t command = CurrentSubcmd();
  if (group == last_group_ && command == last_command_) return;
  last_group_ = group;
  last_command_ = command;
  programmatic_ = true;
  SelectByValue(cmb_optype_, Hex2(DefaultOpForCommand(group, command)));
  programmatic_ = false;
}

void CMcuCmdDebugWnd::SyncEditFromSubcmdCombo() {
  // With nothing selected the edit keeps its text.
  if (cmb_subcmd_ && cmb_subcmd_->GetCurSel() >= 0) SetSubcmdEditText(SelectedSubcmd());
}

// Makes the list follow the typed text, or clears its selection so that it does not show a command
// other than the typed one.
void CMcuCmdDebugWnd::SyncSubcmdComboFromEdit() {
  if (!cmb_subcmd_ || !edit_subcmd_) return;
  programmatic_ = true;
  const std::string text = edit_subcmd_->GetText();
  const auto digits = std::count_if(text.begin(), text.end(), IsHexDigit);
  const auto byte = ParseHexByte(text);
  // A single digit selects nothing: with "1" on the way to "1A" the list does not jump to 01.
  // SelectByValue also makes the selection here, so the body runs when there was nothing to match.
  if (digits < 2 || !byte || !SelectByValue(cmb_subcmd_, Hex2(*byte))) {
    if (cmb_subcmd_->GetCurSel() >= 0) cmb_subcmd_->SelectItem(-1, false);
    cmb_subcmd_->Invalidate();
  }
  programmatic_ = false;
}

// Without a native editor there is no caret to ask for, so the end of the text is used. A negative
// position counts as 0.
std::size_t CMcuCmdDebugWnd::CaretOf(const kit::CEditUI& edit) {
  if (edit.HasNativeEditor()) return static_cast<std::size_t>(std::max(0, edit.GetSel().second));
  return edit.GetText().size();
}

// Rewrites the typed command in its normal form and puts the caret where the formatter moved it.
// The flag stops the text change made here from starting the formatting again. The list is
// synchronised even when the text was already in form.
void CMcuCmdDebugWnd::FormatSubcmdEdit() {
  if (formatting_command_ || programmatic_ || !edit_subcmd_) return;
  const std::string text = edit_subcmd_->GetText();
  const EditedText formatted = FormatSubcmdText(text, CaretOf(*edit_subcmd_));
  if (formatted.text != text) {
    formatting_command_ = true;
    edit_subcmd_->SetText(formatted.text);
    const int caret = static_cast<int>(formatted.caret);
    edit_subcmd_->SetSel(caret, caret);
    formatting_command_ = false;
  }
  SyncSubcmdComboFromEdit();
}

// Works as FormatSubcmdEdit does, under its own flag, and has no list to synchronise.
void CMcuCmdDebugWnd::FormatPayloadEdit() {
  if (formatting_payload_ || !edit_payload_) return;
  const std::string text = edit_payload_->GetText();
  const EditedText formatted = FormatPayloadText(text, CaretOf(*edit_payload_));
  if (formatted.text == text) return;
  formatting_payload_ = true;
  edit_payload_->SetText(formatted.text);
  const int caret = static_cast<int>(formatted.caret);
  edit_payload_->SetSel(caret, caret);
  formatting_payload_ = false;
}

// Supplies the trace list for its own tag; null means that this window has no control of its own
// for the tag.
std::unique_ptr<kit::CControlUI> CMcuCmdDebugWnd::CreateControl(std::string_view tag) {
  if (tag == CTraceListUI::kTag) return std::make_unique<CTraceListUI>();
  return nullptr;
}

void CMcuCmdDebugWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.pSender) {
    const kit::CControlUI* sender = msg.pSender;
    // The payload is tested outside programmatic_, as its own flag already stops repeated
    // formatting.
    if (msg.sType == "textchanged" && sender == edit_payload_) {
      FormatPayloadEdit();
    } else if (!programmatic_) {
      if (msg.sType == "itemselect" && sender == cmb_cmd_type_) {
        // No UpdateDefaultOp is needed here, because rebuilding the list ends with it.
        PopulateSubcmdCombo();
      } else if (msg.sType == "itemselect" && sender == cmb_subcmd_) {
        SyncEditFromSubcmdCombo();
        UpdateDefaultOp();
      } else if (msg.sType == "textchanged" && sender == edit_subcmd_) {
        FormatSubcmdEdit();
        UpdateDefaultOp();
      }
    }
  }
  DialogBase::Notify(msg);
}

void CMcuCmdDebugWnd::OnButton(std::string_view name) {
  if (name == "btn_send") {
    SendCommand();
  } else if (name == "btn_clear") {
    if (list_trace_) list_trace_->RemoveAllElements();
    // AppendTraceRow trims the list by this count, so it must go to 0 together with the rows.
    row_count_ = 0;
  } else if (name == "btn_pause") {
    // Records that arrive during a pause are dropped by AppendTraceRow and are not added on
    // resume.
    paused_ = !paused_;
    if (btn_pause_) {
      btn_pause_->SetText(paused_ ? "${mcu_cmd_debug_resume}" : "${mcu_cmd_debug_pause}");
    }
  }
}

// Takes group, command and GET/SET once, so that the danger question and the send concern the same
// values. The custom code and the settings are stored before sending, so they are kept even if the
// send fails.
void CMcuCmdDebugWnd::SendCommand() {
  if (!device_ || !device_->IsDeviceOpen()) {
    model::CurrentMsgBoxService().ShowMsgBoxChoice(GetHWND(), "${mcu_cmd_debug_title}",
                                                   "${mcu_cmd_debug_not_connected}",
                                                   {"${confirm}", "", ""}, 1, 0);
    return;
  }
  const std::uint8_t group = SelectedGroup();
  const std::uint8_t command = CurrentSubcmd();
  const std::uint8_t op = SelectedOp();
  // A reset, erase or restart cannot be undone: asked in the warning look,
  // the button naming the act.
  if (IsDangerousCommand(group, command) &&
      model::CurrentMsgBoxService().ShowWarningChoice(
          GetHWND(), "${mcu_cmd_debug_title}", "${mcu_cmd_debug_danger}",
          {"${mcu_cmd_debug_send}", "${cancel}", ""}, 2) != 1) {
    return;
  }
  RememberCustomCommand(group, command);
  // Shows the byte that is about to go out, which may come from the list when the typed text does
  // not parse.
  SetSubcmdEditText(command);
  const std::vector<std::uint8_t> payload =
      edit_payload_ ? ParsePayload(edit_payload_->GetText()) : std::vector<std::uint8_t>{};
  SaveSettings(GetHWND());
  if (!device_->SendCtrlCommandAnySession(group, command, op, payload)) return;
  // The reply reaches the trace like every received report; this only waits
  // for it, at most two seconds.
  std::array<std::uint8_t, 64> reply{};
  device_->ReadHIDDataLocked(reply, kReplyWait);
}

// Keeps codes that have no name, each once per group. When the group's history is full a new code
// is still sent but not remembered.
void CMcuCmdDebugWnd::RememberCustomCommand(std::uint8_t group, std::uint8_t command) {
  if (!device::CommandName(group, command).empty()) return;
  auto& codes = custom_[static_cast<std::size_t>(CustomSlotOf(group))];
  if (std::find(codes.begin(), codes.end(), command) != codes.end()) return;
  if (codes.size() >= kCustomCodesMax) return;
  codes.push_back(command);
  if (!cmb_subcmd_) return;
  programmatic_ = true;
  // The code may already be in the list, so it is added only when it cannot be selected.
  if (!SelectByValue(cmb_subcmd_, Hex2(command))) {
    AddSubcmdItem(group, command);
    SelectByValue(cmb_subcmd_, Hex2(command));
  }
  programmatic_ = false;
}

// New rows go in at the top, so the trimming at the end of the list removes the oldest one.
void CMcuCmdDebugWnd::AppendTraceRow(const device::TraceRecord& record) {
  if (paused_ || !list_trace_) return;
  const auto texts = TraceRowTexts(record);
  // The row's texts in the order the list shows its columns.
  const kit::CListHeaderUI* header = list_trace_->GetHeader();
  std::vector<std::string> shown(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto at = static_cast<std::size_t>(header ? ColumnPosition(*header, i) : i);
    // texts[i] moves to the place where its column is shown. Without a header the original order
    // stays, and a position beyond the row is skipped so that the write stays in range.
    if (at < shown.size()) shown[at] = texts[i];
  }
  list_trace_->InsertRow(shown, 0, kRowHeight);
  ++row_count_;
  while (row_count_ > kTraceRowsMax) {
    list_trace_->RemoveAt(list_trace_->GetCount() - 1);
    --row_count_;
  }
}

// Each record is inserted at the top, so the last one read ends up first. Needs a device, which
// InitControls checks before the call.
void CMcuCmdDebugWnd::LoadTraceHistory() {
  std::vector<device::TraceRecord> records(kTraceHistory);
  const int count = device_->GetTraceRecords(records);
  for (int i = 0; i < count; ++i) AppendTraceRow(records[static_cast<std::size_t>(i)]);
}

ui::LRESULT CMcuCmdDebugWnd::HandleCustomMessage(ui::UINT uMsg, ui::WPARAM, ui::LPARAM,
                                                 bool& bHandled) {
  if (uMsg != WM_MCU_CMD_TRACE) {
    bHandled = false;
    return 0;
  }
  // A message without a trace record adds no row but still counts as handled.
  if (const auto* record = CurrentRecordAs<device::TraceRecord>()) AppendTraceRow(*record);
  bHandled = true;
  return 0;
}

// Restores what SaveSettings wrote. A value that is missing or not in its list leaves the default
// made by the Populate methods.
void CMcuCmdDebugWnd::LoadSettings() {
  const auto read = [this](std::string_view key, std::size_t limit) {
    std::string text = platform::GetPrivateProfileString(kSection, key, "", settings_file_);
    // Text from the file is cut to a fixed length before it is parsed or shown, so an overlong
    // entry cannot fill the edits or the lists.
    if (text.size() > limit) text.resize(limit);
    return text;
  };
  SelectByValue(cmb_cmd_type_, std::to_string(platform::GetPrivateProfileInt(kSection, "last_type",
                                                                             1, settings_file_)));
  const std::string subcmd = read("last_subcmd", 16);
  if (const auto byte = ParseHexByte(subcmd)) SetSubcmdEditText(*byte);
  const std::string op = read("last_op", 16);
  if (!op.empty()) {
    // Parsing and formatting again brings the stored text into the lists' form: "bb" becomes "BB"
    // and then matches the SET item.
    SelectByValue(cmb_optype_, Hex2(ParseUnsigned(op, 16)));
    // Tells the PopulateSubcmdCombo call that follows in InitControls to keep this choice.
    op_restored_ = true;
  }
  if (edit_payload_) {
    // Holds off FormatPayloadEdit, so the saved payload appears just as it was stored.
    formatting_payload_ = true;
    edit_payload_->SetText(read("last_payload", 256));
    formatting_payload_ = false;
  }
  for (std::size_t slot = 0; slot < kCustomKeys.size(); ++slot) {
    custom_[slot] = ParseCodes(read(kCustomKeys[slot], 256));
  }
  ApplyColumnWidths(ParseWidths(read("list_col_widths", 256)));
}

// Widths are matched to columns through ColumnPosition. Columns beyond the end of the list, and
// those with too small a width, keep the width they have.
void CMcuCmdDebugWnd::ApplyColumnWidths(const std::vector<int>& widths) {
  kit::CListHeaderUI* header = list_trace_ ? list_trace_->GetHeader() : nullptr;
  if (!header) return;
  for (std::size_t i = 0; i < widths.size() && i < kColumns.size(); ++i) {
    if (widths[i] <= kMinColumnWidth) continue;
    if (kit::CControlUI* column = header->GetItemAt(ColumnPosition(*header, i))) {
      column->SetFixedWidth(widths[i]);
    }
  }
  header->NeedUpdate();
}

// Writes every value even if an earlier one was refused, then reports over the window `tell_over`.
void CMcuCmdDebugWnd::SaveSettings(ui::HWND tell_over) {
  platform::SettingsWriteProblem problem{};
  const auto write = [this, &problem](std::string_view key, const std::string& value) {
    platform::SettingsWriteProblem this_write{};
    platform::WritePrivateProfileString(kSection, key, value, settings_file_, &this_write);
    // The first problem is kept; a later success or a different problem does not replace it.
    if (problem == platform::SettingsWriteProblem::kNone) problem = this_write;
  };
  // Told once the writes are done, whichever of them was refused.
  struct TellAtEnd {
    ui::HWND owner;
    // References, so that the destructor sees the problem as it stands after the last write. Being
    // a destructor, it also covers the early return when there is no header.
    const std::filesystem::path& file;
    const platform::SettingsWriteProblem& problem;
    ~TellAtEnd() { control::TellSettingsWriteProblem(owner, file, problem); }
  } tell{tell_over, settings_file_, problem};
  write("last_type", std::to_string(SelectedGroup()));
  write("last_subcmd", Hex2(CurrentSubcmd()));
  write("last_op", Hex2(SelectedOp()));
  write("last_payload", edit_payload_ ? edit_payload_->GetText() : std::string());
  for (std::size_t slot = 0; slot < kCustomKeys.size(); ++slot) {
    write(std::string(kCustomKeys[slot]), JoinCodes(custom_[slot]));
  }
  kit::CListHeaderUI* header = list_trace_ ? list_trace_->GetHeader() : nullptr;
  if (!header) return;
  std::string widths;
  // At least 1, because the widths are divided by it.
  const int scale = std::max(1, m_pm.GetScale());
  // In the order of the row's texts, whatever order the list shows them in.
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    const kit::CControlUI* column = header->GetItemAt(ColumnPosition(*header, i));
    if (!column) continue;
    // Stored as at 100 percent scale: a width of 120 at scale 150 is saved as 120 * 100 / 150 =
    // 80.
    const int width = column->GetFixedWidth() * 100 / scale;
    if (width <= kMinColumnWidth) continue;
    if (!widths.empty()) widths.push_back(',');
    widths += std::to_string(width);
  }
  // When no width qualifies, the entry already in the file is left as it is.
  if (!widths.empty()) write("list_col_widths", widths);
}

// Keeps a single console: if one is open it is shown again, with the device it was opened with.
// Otherwise a new one is opened, and it frees itself when its window ends.
void ShowMcuCmdDebugWnd(ui::HWND parent, device::DeviceProtocol* device) {
  if (g_instance && platform::IsWindow(g_instance->GetHWND())) {
    g_instance->ShowWindow(true, true);
    return;
  }
  auto wnd = std::make_unique<CMcuCmdDebugWnd>();
  wnd->SetDevice(device);
  g_instance = wnd.get();
  if (!wnd->Open(parent)) {
    // The pointer must not outlive the object, which the unique_ptr deletes on this return.
    g_instance = nullptr;
    return;  // Open reported the error
  }
  wnd->ShowWindow(true, true);
  // Set only now that the window exists, so that OnFinalMessage deletes the object once the
  // unique_ptr has let go of it.
  wnd->self_owned_ = true;
  wnd.release();  // owned by its window from here: deleted in OnFinalMessage
}

// Null when no console is open. The pointer is borrowed and becomes invalid when the window
// closes.
CMcuCmdDebugWnd* OpenMcuCmdDebugWnd() {
  return g_instance;
}

}  // namespace velmox::service
