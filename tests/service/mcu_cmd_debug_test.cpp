// The raw command console: its text rules as tables, then the real window on
// the emulated amplifier: the exact frame it sends, the confirmation of
// dangerous commands, the remembered codes, the live trace and its caps, and
// the settings it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "device/command_codes.h"
#include "device/device_protocol.h"
#include "emulator/command_table.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "emulator/wire.h"
#include "kit/combo.h"
#include "kit/edit.h"
#include "kit/list.h"
#include "kit_test_support.h"
#include "model/shell_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "service/mcu_cmd_debug_wnd.h"
#include "service/mcu_cmd_text.h"
#include "tests/ui/read_only_settings.h"
#include "ui/screen_dpi.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using kit::testing::Centre;
using kit::testing::Click;

// The header names of the row's texts, in TraceRowTexts' order.
constexpr std::array<const char*, 7> kColumnNames = {
    "col_time", "col_dir", "col_type", "col_cmd", "col_core", "col_ascii", "col_hex"};

TEST(McuCmdText, command_and_payload_entry) {
  const struct {
    const char* typed;
    const char* shown;
    std::optional<std::uint8_t> code;
  } commands[] = {{"g1z2", "12", 0x12}, {"7", "7", 0x07}, {"abc", "AB", 0xAB}, {"xyz", "", {}}};
  for (const auto& c : commands) {
    EXPECT_EQ(FormatSubcmdText(c.typed, std::string_view(c.typed).size()).text, c.shown) << c.typed;
    EXPECT_EQ(ParseHexByte(c.shown), c.code) << c.typed;
  }
  EXPECT_EQ(FormatSubcmdText("g1z2", 2).caret, 1u) << "one digit stood before the caret";

  EXPECT_EQ(FormatPayloadText("abc", 3).text, "AB C");
  EXPECT_EQ(ParsePayload("abc"), (std::vector<std::uint8_t>{0x0A, 0xBC}))
      << "an odd count gets a leading zero";
  EXPECT_EQ(FormatPayloadText("0a1b2c", 6).text, "0A 1B 2C");
  EXPECT_EQ(FormatPayloadText("0A 1B2C", 4).caret, 4u) << "before the third digit, after a space";
  const std::string long_payload(200, 'f');
  EXPECT_EQ(ParsePayload(long_payload).size(), 52u) << "one frame carries 52 bytes";
  EXPECT_LE(FormatPayloadText(long_payload, 0).text.size(), 238u);
}

TEST(McuCmdText, default_operation_and_dangerous_commands) {
  const struct {
    std::uint8_t group, command, op;
  } ops[] = {{3, 6, kOpGet},  {3, 10, kOpGet},  {1, 26, kOpGet}, {2, 251, kOpGet},
             {1, 64, kOpGet}, {3, 200, kOpSet}, {4, 1, kOpSet}};
  for (const auto& c : ops)
    EXPECT_EQ(DefaultOpForCommand(c.group, c.command), c.op)
        << int(c.group) << "/" << int(c.command);
  for (std::uint8_t code : {1, 2, 3, 4, 143, 144}) EXPECT_TRUE(IsDangerousCommand(3, code));
  for (std::uint8_t code : {1, 2, 3, 4}) EXPECT_TRUE(IsDangerousCommand(2, code));
  EXPECT_FALSE(IsDangerousCommand(3, 5));
  EXPECT_FALSE(IsDangerousCommand(1, 1)) << "DSP commands only change the sound";
}

TEST(McuCmdText, remembered_codes_and_widths) {
  EXPECT_EQ(ParseCodes("8A, 8b,c zz,11"), (std::vector<std::uint8_t>{0x8A, 0x8B, 0x0C}));
  EXPECT_EQ(JoinCodes(std::vector<std::uint8_t>{0x8A, 0x0B}), "8A,0B");
  EXPECT_EQ(ParseCodes(std::string(200, 'A')).size(), 32u);
  EXPECT_EQ(ParseWidths("120, 40 7;9"), (std::vector<int>{120, 40, 7}));
}

TEST(McuCmdText, trace_rows_of_frames_and_texts) {
  device::TraceRecord frame;
  frame.time.hour = 9;
  frame.time.minute = 5;
  frame.time.second = 7;
  frame.time.milliseconds = 42;
  frame.direction = device::kTraceSent;
  frame.parsed = 1;
  frame.group = 1;
  frame.command = 26;
  frame.op = 0x66;
  frame.length = 4;
  frame.bytes = {'A', 0, 'z', 0xFF};
  const auto row = TraceRowTexts(frame);
  EXPECT_EQ(row[0], "09:05:07.042");
  EXPECT_EQ(row[1], "TX");
  EXPECT_EQ(row[2], "DSP");
  EXPECT_EQ(row[3], SubcmdItemText(1, 26));
  EXPECT_EQ(row[4], "01/1A/66");
  EXPECT_EQ(row[5], "A.z.");
  EXPECT_EQ(row[6], "41 00 7A FF");

  device::TraceRecord text;
  text.direction = device::kTraceReceived;
  text.length = 3;
  text.bytes = {'o', 'k', '\n'};
  const auto log_row = TraceRowTexts(text);
  EXPECT_EQ(log_row[1], "RX");
  EXPECT_EQ(log_row[2], "LOG");
  EXPECT_EQ(log_row[3], "-");
  EXPECT_EQ(log_row[4], "ok.");
}

class Boxes : public model::MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>&, int, int) override {
    shown.emplace_back(text);
    titles.emplace_back(title);
    return answer;
  }
  // A box in the warning look is also kept as its text and the name of its
  // confirm button.
  int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                        const std::array<std::string_view, 3>& buttons, int count,
                        int confirm_width) override {
    warnings.push_back(std::string(text) + " " + std::string(buttons[0]));
    return ShowMsgBoxChoice(owner, title, text, buttons, count, confirm_width);
  }
  // A failure is also kept as its title and text.
  void ShowFailure(platform::HWND owner, std::string_view title, std::string_view text) override {
    failures.push_back(std::string(title) + " " + std::string(text));
    ShowMsgBoxChoice(owner, title, text, {"${confirm}", "", ""}, 1, 0);
  }
  std::vector<std::string> shown;
  std::vector<std::string> titles;  // of every box, as `shown`
  std::vector<std::string> warnings;
  std::vector<std::string> failures;
  int answer = 1;
};

class McuConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    link_->OpenUSBHIDDevice(bus_.PathOf(*unit_));
    ASSERT_TRUE(link_->HandshakeConnect(0));
    // The reader thread traces a reply after it has woken the request, so the
    // handshake's reply can reach the trace ring after HandshakeConnect
    // returned; a window opened before then would count it as a new row.
    ASSERT_TRUE(PumpUntil([&] { return HandshakeReplyTraced(); }));
  }
  bool HandshakeReplyTraced() const {
    std::array<device::TraceRecord, 8> records{};
    const int count = link_->GetTraceRecords(records);
    return std::any_of(records.begin(), records.begin() + count, [](const auto& record) {
      return record.direction == device::kTraceReceived;
    });
  }
  std::unique_ptr<CMcuCmdDebugWnd> OpenWindow() {
    auto w = std::make_unique<CMcuCmdDebugWnd>();
    w->SetDevice(link_.get());
    w->SetSettingsFile(settings());
    EXPECT_TRUE(w->Open({}));
    return w;
  }
  template <class T = kit::CControlUI>
  T* Get(CMcuCmdDebugWnd& w, std::string_view name) {
    return w.GetPaintManager().FindControlAs<T>(name);
  }
  void Type(CMcuCmdDebugWnd& w, std::string_view name, std::string_view text) {
    kit::testing::TypeInto(w, *Get<kit::CEditUI>(w, name), text);
  }
  void ChooseGroup(CMcuCmdDebugWnd& w, std::string_view name) {
    auto* combo = Get<kit::CComboUI>(w, "cmb_cmd_type");
    for (int i = 0; i < combo->GetCount(); ++i)
      if (combo->GetItemAt(i)->GetText() == name) combo->SelectItem(i, true);
  }
  void ClickOn(CMcuCmdDebugWnd& w, std::string_view name) { Click(w, Centre(*Get(w, name))); }
  std::vector<emulator::Frame> FramesOf(std::uint8_t group, std::uint8_t command) {
    std::vector<emulator::Frame> out;
    for (const auto& f : unit_->Recorder().Received())
      if (f.group == group && f.command == command) out.push_back(f);
    return out;
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  // The reader thread posts a received frame's trace row after it has woken
  // the waiting request, so the row may arrive a moment after the reply.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (Pump(); !done(); Pump()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::filesystem::path settings() const { return temp_.path() / "settings.ini"; }

  // Commands the unit leaves unanswered wait their two seconds on this clock.
  platform::ManualClock clock_;
  std::optional<platform::ScopedClockOverride> use_clock_{std::in_place, clock_};
  platform::TempDir temp_ = *platform::TempDir::Create("mcucmd");
  Boxes boxes_;
  model::ScopedMsgBoxService use_boxes_{boxes_};
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier* unit_ = &bus_.Add();
  emulator::EmulatorBackend backend_{bus_};
  std::unique_ptr<device::DeviceProtocol> link_ =
      std::make_unique<device::DeviceProtocol>(backend_);
};

TEST_F(McuConsole, a_typed_command_goes_out_as_one_exact_frame) {
  auto w = OpenWindow();
  ChooseGroup(*w, "DSP");
  Type(*w, "edit_subcmd", "g1z1");  // 0x11 as typed with stray letters
  EXPECT_EQ(Get(*w, "edit_subcmd")->GetText(), "11");
  EXPECT_EQ(w->CurrentSubcmd(), 0x11);
  Type(*w, "edit_payload", "1 2 abc");
  EXPECT_EQ(Get(*w, "edit_payload")->GetText(), "12 AB C");
  const std::uint8_t op = w->SelectedOp();
  ClickOn(*w, "btn_send");
  const auto frames = FramesOf(1, 0x11);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].op, op);
  EXPECT_EQ(frames[0].payload, (std::vector<std::uint8_t>{0x01, 0x2A, 0xBC}));
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(McuConsole, dangerous_commands_are_sent_only_when_confirmed) {
  auto w = OpenWindow();
  ChooseGroup(*w, "MCU");
  Type(*w, "edit_subcmd", "01");
  boxes_.answer = 0;
  ClickOn(*w, "btn_send");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"${mcu_cmd_debug_danger}"}));
  EXPECT_EQ(boxes_.warnings,
            (std::vector<std::string>{"${mcu_cmd_debug_danger} ${mcu_cmd_debug_send}"}))
      << "asked in the warning look, the button naming the act";
  EXPECT_TRUE(FramesOf(3, 1).empty()) << "declined: nothing is sent";
  boxes_.answer = 1;
  ClickOn(*w, "btn_send");
  EXPECT_EQ(FramesOf(3, 1).size(), 1u);
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>(2, "${mcu_cmd_debug_title}")))
      << "titled by the console";
}

// A settings write the file refuses is told once per run: at the first send
// (over the console) and not again at the next send or when the console
// closes. The commands go out all the same.
TEST_F(McuConsole, a_settings_file_that_refuses_the_console_is_told_once) {
  const ui::testing::ReadOnlySettingsFile read_only(settings());
  auto w = OpenWindow();
  EXPECT_TRUE(boxes_.shown.empty()) << "opening writes nothing";
  ChooseGroup(*w, "DSP");
  Type(*w, "edit_subcmd", "11");
  ClickOn(*w, "btn_send");
  EXPECT_EQ(read_only.NoticesIn(boxes_.shown), 1) << "told at the first send";
  EXPECT_EQ(read_only.FailuresIn(boxes_.failures), 1) << "as a failure of the settings file";
  ClickOn(*w, "btn_send");
  w->DestroyWindow();
  Pump();
  EXPECT_EQ(boxes_.shown.size(), 1u) << "told once";
  EXPECT_EQ(FramesOf(1, 0x11).size(), 2u) << "sent all the same";
}

// Closed before any send, the console tells the refusal over its owner.
TEST_F(McuConsole, a_refused_write_at_closing_is_told) {
  const ui::testing::ReadOnlySettingsFile read_only(settings());
  auto w = OpenWindow();
  w->DestroyWindow();
  Pump();
  EXPECT_EQ(read_only.NoticesIn(boxes_.shown), 1);
  EXPECT_EQ(read_only.FailuresIn(boxes_.failures), 1);
}

TEST_F(McuConsole, without_a_unit_nothing_is_sent) {
  link_->CloseHIDDevice(false);
  auto w = OpenWindow();
  ClickOn(*w, "btn_send");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"${mcu_cmd_debug_not_connected}"}));
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>{"${mcu_cmd_debug_title}"}));
}

TEST_F(McuConsole, unnamed_codes_are_remembered_once_and_at_most_32) {
  auto w = OpenWindow();
  ChooseGroup(*w, "KTV");
  std::vector<std::uint8_t> unnamed;
  for (int code = 0; code < 256 && unnamed.size() < 34; ++code)
    if (device::CommandName(7, static_cast<std::uint8_t>(code)).empty())
      unnamed.push_back(static_cast<std::uint8_t>(code));
  ASSERT_EQ(unnamed.size(), 34u);
  for (std::uint8_t code : unnamed) {  // answered, so no send waits out its two seconds
    for (auto op : {emulator::Op::kSet, emulator::Op::kGet})
      unit_->SetHandler(7, code, op, [](emulator::CommandContext& ctx) { ctx.Ack(); });
  }
  for (int repeat = 0; repeat < 2; ++repeat) {
    Type(*w, "edit_subcmd", SubcmdItemText(7, unnamed[0]).substr(2, 2));
    ClickOn(*w, "btn_send");
  }
  EXPECT_EQ(w->CustomCodes(7), (std::vector<std::uint8_t>{unnamed[0]}));
  for (std::size_t i = 1; i < unnamed.size(); ++i) {
    Type(*w, "edit_subcmd", SubcmdItemText(7, unnamed[i]).substr(2, 2));
    ClickOn(*w, "btn_send");
  }
  EXPECT_EQ(w->CustomCodes(7).size(), 32u) << "the 33rd code is not remembered";
  w->Close(0);
  EXPECT_EQ(w->ShowModal(), 0u);
  EXPECT_EQ(
      ParseCodes(platform::GetPrivateProfileString("mcu_cmd_debug", "custom_7", "", settings())),
      std::vector<std::uint8_t>(unnamed.begin(), unnamed.begin() + 32));
}

TEST_F(McuConsole, the_trace_shows_the_links_frames_newest_first_and_keeps_500) {
  // Real time: the reply must be read within its wait, which a clock that
  // jumps ahead on a loaded machine could cut short.
  use_clock_.reset();
  auto w = OpenWindow();
  auto* list = Get<kit::CListUI>(*w, "list_trace");
  const int history = w->row_count();
  EXPECT_GT(history, 0) << "the handshake is in the link's history";
  ChooseGroup(*w, "DSP");
  Type(*w, "edit_subcmd", "1A");  // a read the unit answers
  ClickOn(*w, "btn_send");
  EXPECT_TRUE(PumpUntil([&] { return w->row_count() >= history + 2; }));
  EXPECT_EQ(w->row_count(), history + 2) << "the request and the reply";
  auto* top = static_cast<kit::CListTextElementUI*>(list->GetElementAt(0));
  EXPECT_EQ(top->GetText(1), "RX") << "the reply came last";

  device::TraceRecord record;
  record.length = 1;
  for (int i = 0; i < 600; ++i) w->AppendTraceRow(record);
  EXPECT_EQ(w->row_count(), 500);
  EXPECT_EQ(list->GetElementCount(), 500);

  ClickOn(*w, "btn_pause");
  EXPECT_EQ(Get(*w, "btn_pause")->GetText(), "${mcu_cmd_debug_resume}");
  w->AppendTraceRow(record);
  ClickOn(*w, "btn_clear");
  EXPECT_EQ(w->row_count(), 0);
  EXPECT_EQ(list->GetElementCount(), 0);
  w->AppendTraceRow(record);
  EXPECT_EQ(w->row_count(), 0) << "paused";
}

// The longest frame a record holds: every column's text fits its column, and
// the columns past the list's right edge (the printable text last) are reached by
// scrolling sideways with the list's own scroll bar, header and all.
TEST_F(McuConsole, every_byte_of_the_longest_frame_scrolls_into_view) {
  auto w = OpenWindow();
  auto* list = Get<kit::CListUI>(*w, "list_trace");
  device::TraceRecord record;
  record.parsed = 1;
  record.group = 1;
  record.command = 26;
  record.op = 0xDD;
  record.length = 80;
  for (int i = 0; i < 80; ++i)
    record.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i % 16);
  w->AppendTraceRow(record);
  kit::CPaintManagerUI& pm = w->GetPaintManager();
  pm.UpdateLayout();
  kit::CScrollBarUI* bar = list->GetHorizontalScrollBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->IsVisible()) << "the columns are wider than the list";
  for (int page = 0; page < 50 && bar->GetScrollPos() < bar->GetScrollRange(); ++page) {
    const kit::Rect track = bar->GetPos();
    Click(*w, {track.right - 2, (track.top + track.bottom) / 2});  // the track right of the thumb
    pm.UpdateLayout();
  }
  ASSERT_EQ(bar->GetScrollPos(), bar->GetScrollRange());

  const kit::ListInfo& info = list->GetListInfo();
  const kit::FontSpec font = pm.GetFont(info.font);
  const int padding = pm.ScaleValue(info.text_padding.left + info.text_padding.right);
  const auto texts = TraceRowTexts(record);
  kit::CListHeaderUI* header = list->GetHeader();
  ASSERT_EQ(header->GetCount(), 7);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const kit::CControlUI* column = header->FindSubControl(kColumnNames[i]);
    ASSERT_NE(column, nullptr) << kColumnNames[i];
    EXPECT_GE(column->GetPos().Width() - padding,
              pm.GetTextMeasurer().MeasureText(text, font, kit::TextFlags::kSingleLine, 0).cx)
        << kColumnNames[i] << ": " << text;
  }
  const kit::Rect last = header->GetItemAt(header->GetCount() - 1)->GetPos();
  const kit::Rect shown = list->GetPos().Deflate(list->GetInset());
  EXPECT_LE(last.right, shown.right - (list->GetVerticalScrollBar()->IsVisible()
                                           ? list->GetVerticalScrollBar()->GetThickness()
                                           : 0))
      << "the last column is inside the list once scrolled";
  EXPECT_LE(last.right, header->GetPos().right) << "the header is drawn over the scrolled columns";
  const kit::CControlUI* row = list->GetElementAt(0);
  EXPECT_LE(last.right, row->GetPos().right) << "the row spans every column";
}

// A trace of long frames whose text is printable widens the text columns;
// at 150 % the bytes, header and row alike, still start inside the list
// when the console opens, then and after a restart that restores the
// widened columns.
TEST_F(McuConsole, the_bytes_are_in_view_when_the_console_opens_on_a_long_trace) {
  ui::ScopedScreenFitDpi large([] { return 144; });
  device::TraceRecord record;
  record.parsed = 1;
  record.group = 1;
  record.command = 59;  // the longest command name
  record.op = 0xBB;
  record.length = 80;
  for (int i = 0; i < 80; ++i)
    record.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i % 26);
  for (int reopen = 0; reopen < 2; ++reopen) {
    SCOPED_TRACE(reopen ? "reopened" : "first opened");
    auto w = OpenWindow();
    w->AppendTraceRow(record);
    kit::CPaintManagerUI& pm = w->GetPaintManager();
    pm.UpdateLayout();
    auto* list = Get<kit::CListUI>(*w, "list_trace");
    const kit::Rect shown = list->GetPos().Deflate(list->GetInset());
    // The first 16 bytes as the hex column shows them.
    const std::string sixteen = TraceRowTexts(record)[6].substr(0, 16 * 3 - 1);
    const int bytes_width =
        pm.GetTextMeasurer()
            .MeasureText(sixteen, pm.GetFont(list->GetListInfo().font), kit::TextFlags::kSingleLine,
                         0)
            .cx;
    const kit::Rect hex = list->GetHeader()->FindSubControl("col_hex")->GetPos();
    EXPECT_GE(hex.left, shown.left);
    EXPECT_LE(hex.left + bytes_width, shown.right) << "the header's byte column is in view";
    auto* row = static_cast<kit::CListTextElementUI*>(list->GetElementAt(0));
    EXPECT_EQ(row->GetText(list->GetHeader()->GetItemIndex(
                  list->GetHeader()->FindSubControl("col_hex"))),
              TraceRowTexts(record)[6])
        << "the row's bytes stand under their header";
    w->Close(0);
    EXPECT_EQ(w->ShowModal(), 0u);  // keeps the widened columns in the settings file
  }
}

TEST_F(McuConsole, a_restored_operation_stays_selected) {
  platform::WritePrivateProfileString("mcu_cmd_debug", "last_type", "3", settings());
  platform::WritePrivateProfileString("mcu_cmd_debug", "last_subcmd", "06", settings());
  platform::WritePrivateProfileString("mcu_cmd_debug", "last_op", "BB", settings());
  ASSERT_EQ(DefaultOpForCommand(3, 6), kOpGet);
  auto w = OpenWindow();
  EXPECT_EQ(w->SelectedGroup(), 3);
  EXPECT_EQ(w->CurrentSubcmd(), 6);
  EXPECT_EQ(w->SelectedOp(), kOpSet) << "the stored operation wins over the default once";
}

}  // namespace
}  // namespace velmox::service
