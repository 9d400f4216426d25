// The DSP memory console: typed words read as every value edit reads them
// (a text that is no word sends nothing), the exact read and write frames
// against the emulated amplifier, the reply filling both fields, and the
// values kept in the settings file, written only when the user reads or
// writes.
#include "service/mem_wr_wnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "emulator/wire.h"
#include "kit/edit.h"
#include "kit_test_support.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tests/ui/read_only_settings.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using kit::testing::Centre;
using kit::testing::Click;

class MemConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::UseProgramSkin();
    link_->OpenUSBHIDDevice(bus_.PathOf(*unit_));
    ASSERT_TRUE(link_->HandshakeConnect(0));
    link_->EnableCmdCtrl();  // queued writes go out, as after a connect
  }
  std::unique_ptr<CMemWrWnd> OpenWindow() {
    auto w = std::make_unique<CMemWrWnd>();
    w->SetDevice(link_.get());
    w->SetSettingsFile(settings());
    EXPECT_TRUE(w->Open({}));
    return w;
  }
  std::string Field(CMemWrWnd& w, std::string_view name) {
    return w.GetPaintManager().FindControl(name)->GetText();
  }
  void Type(CMemWrWnd& w, std::string_view name, std::string_view text) {
    kit::testing::TypeInto(w, *w.GetPaintManager().FindControlAs<kit::CEditUI>(name), text);
    if (text.empty()) kit::testing::Key(w, kit::VK_BACK);  // the selected word cleared
  }
  void ClickOn(CMemWrWnd& w, std::string_view name) {
    Click(w, Centre(*w.GetPaintManager().FindControl(name)));
  }
  std::vector<emulator::Frame> MemFrames() {
    std::vector<emulator::Frame> out;
    for (const auto& f : unit_->Recorder().Received())
      if (f.group == static_cast<std::uint8_t>(emulator::Group::kDsp) &&
          f.command == emulator::dsp::kMemData)
        out.push_back(f);
    return out;
  }
  std::string Stored(std::string_view key) {
    return platform::GetPrivateProfileString("config", key, "", settings());
  }
  std::filesystem::path settings() const { return temp_.path() / "settings.ini"; }
  template <class F>
  static bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static void Pump() { platform::MessageLoop::ForCurrentThread().RunUntilIdle(); }
  // Until the link's queue has sent everything it was given.
  void Settle() {
    EXPECT_TRUE(WaitUntil([&] { return link_->IsQueueIdle(); }));
    Pump();
  }
  // Pumps until `done` (up to five seconds): a reply the reader thread posts
  // after it has woken the read may arrive a moment after the read returns.
  template <class F>
  static bool PumpUntil(F done) {
    return WaitUntil([&] {
      Pump();
      return done();
    });
  }

  platform::TempDir temp_ = *platform::TempDir::Create("memwr");
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier* unit_ = &bus_.Add();
  emulator::EmulatorBackend backend_{bus_};
  std::unique_ptr<device::DeviceProtocol> link_ =
      std::make_unique<device::DeviceProtocol>(backend_);
};

TEST_F(MemConsole, opens_on_the_stored_values) {
  platform::WritePrivateProfileString("config", "mem_addr", "4096", settings());
  platform::WritePrivateProfileString("config", "mem_data", "-1", settings());
  auto w = OpenWindow();
  EXPECT_EQ(Field(*w, "addr_edit"), "0x00001000");
  EXPECT_EQ(Field(*w, "data_edit"), "0xffffffff");
}

TEST_F(MemConsole, write_then_read_sends_the_exact_frames_and_shows_the_reply) {
  auto w = OpenWindow();
  Type(*w, "addr_edit", "010");  // decimal, as in every edit
  Type(*w, "data_edit", "0xFFFFFFFF");
  ClickOn(*w, "write_btn");
  EXPECT_EQ(Stored("mem_data"), "-1") << "stored as a signed number";
  EXPECT_EQ(Stored("mem_addr"), "10");
  ASSERT_TRUE(WaitUntil([&] { return MemFrames().size() == 1; }))
      << "the write goes through the queue";

  Type(*w, "data_edit", "0");
  ClickOn(*w, "read_btn");
  // The reply is a posted message.
  PumpUntil([&] { return Field(*w, "data_edit") == "0xffffffff"; });
  const auto frames = MemFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].op, static_cast<std::uint8_t>(emulator::Op::kSet));
  EXPECT_EQ(frames[0].payload, (std::vector<std::uint8_t>{10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "address then data, least significant byte first";
  EXPECT_EQ(frames[1].op, static_cast<std::uint8_t>(emulator::Op::kGet));
  EXPECT_EQ(frames[1].payload, (std::vector<std::uint8_t>{10, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Field(*w, "addr_edit"), "0x0000000a");
  EXPECT_EQ(Field(*w, "data_edit"), "0xffffffff") << "the unit's word replaces the field";
  EXPECT_EQ(Stored("mem_data"), "-1");
}

// A typed text is a word when it is one whole, as the fields show it (with
// any number of leading zeros) or as a whole decimal number; anything else
// (a fraction too small for a double to keep among them) sends nothing and
// the field shows the word it held again, so no text reaches the unit as 0
// or as the part of it that fitted the field.
TEST_F(MemConsole, a_text_that_is_no_word_is_refused_and_sends_nothing) {
  const struct {
    const char* address;
    const char* data;
    std::vector<std::uint8_t> sent;  // empty: nothing
    const char* shown_address;
    const char* shown_data;
  } cases[] = {
      {" 0x1000 ", "42", {0, 0x10, 0, 0, 42, 0, 0, 0}, "0x00001000", "0x0000002a"},
      {"4096", "0xFFFFFFFF", {0, 0x10, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "0x00001000", "0xffffffff"},
      {"0x00000000000000001",
       "0x00000000DEADBEEF",
       {1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE},
       "0x00000001",
       "0xdeadbeef"},
      {"", "0x2A", {}, "0x00000100", "0x2A"},
      {"0x20", "abc", {}, "0x20", "0x00000007"},
      {"12abc", "1", {}, "0x00000100", "1"},
      {"0x100000000", "1", {}, "0x00000100", "1"},
      {"-1", "1", {}, "0x00000100", "1"},
      {"1", "2,5", {}, "1", "0x00000007"},
      {"1", "4294967295.0000001", {}, "1", "0x00000007"},
      {"0.99999999999999999999", "1", {}, "0x00000100", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.address + "\", \"" + c.data + '"');
    platform::WritePrivateProfileString("config", "mem_addr", "256", settings());
    platform::WritePrivateProfileString("config", "mem_data", "7", settings());
    auto w = OpenWindow();
    unit_->Recorder().Clear();
    Type(*w, "addr_edit", c.address);
    Type(*w, "data_edit", c.data);
    ClickOn(*w, "write_btn");
    Settle();
    const auto frames = MemFrames();
    if (c.sent.empty()) {
      EXPECT_TRUE(frames.empty()) << "sent " << frames.size();
      EXPECT_EQ(Stored("mem_addr"), "256");
      EXPECT_EQ(Stored("mem_data"), "7");
    } else {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].payload, c.sent);
    }
    EXPECT_EQ(Field(*w, "addr_edit"), c.shown_address);
    EXPECT_EQ(Field(*w, "data_edit"), c.shown_data);
  }
  // A read with no word for an address asks nothing.
  auto w = OpenWindow();
  unit_->Recorder().Clear();
  Type(*w, "addr_edit", "");
  ClickOn(*w, "read_btn");
  Settle();
  EXPECT_TRUE(MemFrames().empty());
  EXPECT_EQ(Field(*w, "addr_edit"), "0x00000100");
}

// Opening shows the stored words and writes nothing: a new user's settings
// file is not even made.
TEST_F(MemConsole, opening_writes_nothing) {
  auto w = OpenWindow();
  EXPECT_EQ(Field(*w, "addr_edit"), "0x00000000");
  EXPECT_FALSE(std::filesystem::exists(settings()));
  Type(*w, "addr_edit", "0x10");
  ClickOn(*w, "read_btn");
  EXPECT_EQ(Stored("mem_addr"), "16") << "the user's read is kept";
}

// The console keeps its address and word in the settings file: when the
// file refuses them, the user is told once per run (at the first write the
// user asks for), and the console works on.
TEST_F(MemConsole, a_settings_file_that_refuses_the_values_is_told_once) {
  platform::WritePrivateProfileString("config", "mem_addr", "4096", settings());
  const ui::testing::ReadOnlySettingsFile read_only(settings());
  const ui::testing::BoxTexts boxes;
  auto w = OpenWindow();
  EXPECT_TRUE(boxes.texts.empty()) << "opening writes nothing";
  Type(*w, "data_edit", "0x2A");
  ClickOn(*w, "write_btn");
  EXPECT_EQ(read_only.NoticesIn(boxes.texts), 1);
  EXPECT_EQ(read_only.FailuresIn(boxes.failures), 1) << "as a failure of the settings file";
  ASSERT_TRUE(WaitUntil([&] { return MemFrames().size() == 1; })) << "written all the same";
  EXPECT_EQ(MemFrames()[0].payload, (std::vector<std::uint8_t>{0, 0x10, 0, 0, 0x2A, 0, 0, 0}));
  Type(*w, "data_edit", "0x2B");
  ClickOn(*w, "write_btn");
  EXPECT_EQ(boxes.texts.size(), 1u) << "told once";
  EXPECT_EQ(Stored("mem_data"), "") << "the file is as the user made it";
}

TEST_F(MemConsole, closing_clears_the_reply_receiver) {
  auto w = OpenWindow();
  EXPECT_EQ(link_->memory_window(), w->GetHWND());
  ClickOn(*w, "closebtn");
  EXPECT_EQ(w->ShowModal(), 0u);
  EXPECT_FALSE(link_->memory_window()) << "a late reply goes nowhere";
}

}  // namespace
}  // namespace velmox::service
