// Start-up's diagnostic log: with the marker file present, "save.log" opens
// with the HID frame trace on, so every frame the link writes is logged; a
// log that cannot be written is reported on the error stream.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/hid_trace.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "platform/log.h"

namespace velmox::device {
namespace {

namespace fs = std::filesystem;

class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmox-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    StopDiagnosticLog();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static void Touch(const fs::path& file) { std::ofstream(file) << ""; }

  // "save.log" holds UTF-16LE code units; the log's text here is ASCII.
  std::string LogText() const {
    std::ifstream in(dir_ / "save.log", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      if (raw[i + 1] == 0) text += raw[i];
    }
    return text;
  }

  // What StartDiagnosticLog wrote to its error stream.
  static std::string Captured(std::FILE* stream) {
    std::rewind(stream);
    std::string out;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) out += static_cast<char>(c);
    return out;
  }

  fs::path dir_;
  fs::path previous_;
};

TEST_F(DiagnosticLogTest, opening_the_log_switches_the_frame_trace_on) {
  Touch(dir_ / "savelog.ini");
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  ASSERT_TRUE(StartDiagnosticLog(errors));
  EXPECT_TRUE(IsHidTraceEnabled());

  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  auto link = std::make_unique<DeviceProtocol>(backend);
  link->OpenUSBHIDDevice(bus.PathOf(unit));
  ASSERT_TRUE(link->HandshakeConnect(0));
  link.reset();
  StopDiagnosticLog();

  EXPECT_FALSE(IsHidTraceEnabled());
  EXPECT_NE(LogText().find("write data HEX ("), std::string::npos) << LogText();
  EXPECT_EQ(Captured(errors), "");
  std::fclose(errors);
}

TEST_F(DiagnosticLogTest, an_unwritable_log_is_reported_and_leaves_the_trace_off) {
  Touch(dir_ / "savelog.ini");
  fs::create_directory(dir_ / "save.log");  // a file of that name cannot be opened
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_FALSE(StartDiagnosticLog(errors));
  EXPECT_FALSE(IsHidTraceEnabled());
  const std::string said = Captured(errors);
  EXPECT_NE(said.find("save.log"), std::string::npos) << said;
  EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
  std::fclose(errors);
}

TEST_F(DiagnosticLogTest, a_second_copy_never_empties_the_running_copys_log) {
  Touch(dir_ / "savelog.ini");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // The copy that runs: it logs and keeps its log open.
    close(ready[0]);
    close(release[1]);
    if (!StartDiagnosticLog(nullptr)) _exit(1);
    for (int i = 0; i < 12; ++i) platform::LogPrint("first copy line %d\n", i);  // flushed
    if (write(ready[1], "r", 1) != 1) _exit(2);
    char byte;
    (void)!read(release[0], &byte, 1);  // until the parent is done
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const std::string before = LogText();
  ASSERT_NE(before.find("first copy line 11"), std::string::npos);

  // The second copy starts in the same folder.
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_FALSE(StartDiagnosticLog(errors));
  EXPECT_FALSE(IsHidTraceEnabled());
  EXPECT_EQ(LogText(), before) << "the running copy's log is untouched";
  const std::string said = Captured(errors);
  EXPECT_NE(said.find("another running copy"), std::string::npos) << said;
  std::fclose(errors);

  close(release[1]);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once that copy has ended, the next start has the log.
  EXPECT_TRUE(StartDiagnosticLog(nullptr));
}

TEST_F(DiagnosticLogTest, a_link_in_place_of_the_log_is_not_followed) {
  Touch(dir_ / "savelog.ini");
  { std::ofstream(dir_ / "precious") << "keep me"; }
  fs::create_symlink(dir_ / "precious", dir_ / "save.log");
  EXPECT_FALSE(StartDiagnosticLog(nullptr));
  std::ifstream in(dir_ / "precious");
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
  EXPECT_TRUE(fs::is_symlink(dir_ / "save.log"));
}

TEST_F(DiagnosticLogTest, without_the_marker_nothing_opens_and_nothing_is_said) {
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_FALSE(StartDiagnosticLog(errors));
  EXPECT_FALSE(IsHidTraceEnabled());
  EXPECT_FALSE(fs::exists(dir_ / "save.log"));
  EXPECT_EQ(Captured(errors), "");
  std::fclose(errors);
}

}  // namespace
}  // namespace velmox::device
