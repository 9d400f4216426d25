// The DSP memory console: number parsing, the exact read and write frames
// against the emulated amplifier, the reply filling both fields, and the
// values kept in the settings file.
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

TEST(ParseNumberTextTest, bases_digits_and_wrapping) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"0x1000", 4096},
      {"0X1f", 31},
      {"010", 8},
      {"12abc", 12},
      {" 12", 0},
      {"", 0},
      {"0", 0},
      {"0x", 0},
      {"08", 0},
      {"-5", 0},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"4294967297", 1},
      {"0x123456789", 0x23456789u},
      {"0779", 63},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.value) << '"' << c.text << '"';
}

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
  Type(*w, "addr_edit", "010");  // octal 8
  Type(*w, "data_edit", "0xFFFFFFFF");
  ClickOn(*w, "write_btn");
  EXPECT_EQ(Stored("mem_data"), "-1") << "stored as a signed number";
  EXPECT_EQ(Stored("mem_addr"), "8");
  ASSERT_TRUE(WaitUntil([&] { return MemFrames().size() == 1; }))
      << "the write goes through the queue";

  Type(*w, "data_edit", "0");
  ClickOn(*w, "read_btn");
  Pump();  // the reply arrives as a posted message
  const auto frames = MemFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].op, static_cast<std::uint8_t>(emulator::Op::kSet));
  EXPECT_EQ(frames[0].payload, (std::vector<std::uint8_t>{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "address then data, least significant byte first";
  EXPECT_EQ(frames[1].op, static_cast<std::uint8_t>(emulator::Op::kGet));
  EXPECT_EQ(frames[1].payload, (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Field(*w, "addr_edit"), "0x00000008");
  EXPECT_EQ(Field(*w, "data_edit"), "0xffffffff") << "the unit's word replaces the field";
  EXPECT_EQ(Stored("mem_data"), "-1");
}

// The console keeps its address and word in the settings file: when the
// file refuses, the user is told once per run (as the console opens on the
// stored values), and the console works on.
TEST_F(MemConsole, a_settings_file_that_refuses_the_values_is_told_once) {
  platform::WritePrivateProfileString("config", "mem_addr", "4096", settings());
  const ui::testing::ReadOnlySettingsFile read_only(settings());
  const ui::testing::BoxTexts boxes;
  auto w = OpenWindow();
  EXPECT_EQ(read_only.NoticesIn(boxes.texts), 1);
  EXPECT_EQ(read_only.FailuresIn(boxes.failures), 1) << "as a failure of the settings file";
  Type(*w, "data_edit", "0x2A");
  ClickOn(*w, "write_btn");
  ASSERT_TRUE(WaitUntil([&] { return MemFrames().size() == 1; })) << "written all the same";
  EXPECT_EQ(MemFrames()[0].payload, (std::vector<std::uint8_t>{0, 0x10, 0, 0, 0x2A, 0, 0, 0}));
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
