// The upgrade of each target against the emulated unit: the exact frames on
// the wire, the stored image, the unit's restart and the progress values.
#include <gtest/gtest.h>

#include "tests/device/upgrade_test_support.h"

namespace velmox::device {
namespace {

using emulator::LoaderTarget;
using testing::Bytes;
using testing::MakeCombined;
using testing::MakeMcu2Image;
using testing::MakeMcuImage;
using testing::Pattern;

struct TargetCase {
  const char* name;
  const char* file;
  Bytes image;
  LoaderTarget stored_as;
  Bytes payload;  // what the unit must hold afterwards
  std::vector<std::string> frames;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class TargetSequence : public testing::UpgradeTest,
                       public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetSequence, frames_image_and_restart) {
  const TargetCase& c = GetParam();
  const auto before = unit.Config();
  const auto run = Upgrade(WriteImage(c.file, c.image));
  ASSERT_EQ(run.start, kUpgradeStarted);
  ASSERT_EQ(run.transfer, kUpgradeFinished);
  EXPECT_EQ(UpgradeFrames(), c.frames);
  const emulator::StoredImage stored = loader.Stored(c.stored_as);
  EXPECT_TRUE(stored.valid);
  Bytes expected = c.payload;
  expected.resize(stored.bytes.size(), 0);  // the bootloader's zero padding
  EXPECT_EQ(stored.bytes, expected);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  EXPECT_TRUE(ApplicationBack());
  EXPECT_TRUE(unit.Config().application_running);
  if (c.stored_as == LoaderTarget::kMcu) {
    EXPECT_EQ(link->GetHandshakeVersionMinor(), before.firmware_minor + 1);
  }
  // Progress only grows, from 0 towards 100.
  EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
  EXPECT_LE(run.progress.back(), 100);
}

const Bytes kMcuPayload = Pattern(100);
const Bytes kBlPayload = Pattern(70, 3);
const Bytes kMcu2Payload = Pattern(70, 5);
const Bytes kFlashPayload = Pattern(120, 9);

INSTANTIATE_TEST_SUITE_P(
    Targets, TargetSequence,
    ::testing::Values(
        // From the end to the start; the first frame carries the odd 4 bytes.
        TargetCase{"mcu",
                   "m89_MCU_UPG.BIN",
                   MakeMcuImage({.payload = kMcuPayload}),
                   LoaderTarget::kMcu,
                   kMcuPayload,
                   {"3/1", "3/2", "3/3@96+4", "3/3@64+32", "3/3@32+32", "3/3@0+32", "3/4"}},
        // Always 36 bytes; the odd 6 bytes first, padded.
        TargetCase{"bootloader",
                   "m89_BL_UPG.BIN",
                   MakeMcuImage({.payload = kBlPayload}),
                   LoaderTarget::kBootloader,
                   kBlPayload,
                   {"3/160", "3/161", "3/162@64+32", "3/162@32+32", "3/162@0+32", "3/163"}},
        // No enter; from the start to the end.
        TargetCase{"mcu2",
                   "m89_MCU2_UPG.BIN",
                   MakeMcu2Image({.payload = kMcu2Payload}),
                   LoaderTarget::kMcu2,
                   kMcu2Payload,
                   {"3/168", "3/169@0+32", "3/169@32+32", "3/169@64+6", "3/170"}},
        // 50-byte frames, then finish and the restart.
        TargetCase{"flash",
                   "m89_FLASH_UPG.BIN",
                   MakeMcuImage({.part = 2, .payload = kFlashPayload}),
                   LoaderTarget::kFlash,
                   kFlashPayload,
                   {"3/1", "2/3", "2/4@0+50", "2/4@50+50", "2/4@100+20", "2/5", "3/143"}},
        // Only the DSP part of a combined image is sent.
        TargetCase{"combined",
                   "UPG_FW.BIN",
                   MakeCombined(0x73, 0,
                                {MakeMcuImage({.payload = kMcuPayload}),
                                 MakeMcuImage({.part = 2, .payload = kFlashPayload})}),
                   LoaderTarget::kFlash,
                   kFlashPayload,
                   {"3/1", "2/3", "2/4@0+50", "2/4@50+50", "2/4@100+20", "2/5", "3/143"}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

using UpgradeStartTest = testing::UpgradeTest;

TEST_F(UpgradeStartTest, download_tool_name_touches_neither_unit_nor_status) {
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  unit.Recorder().Clear();
  EXPECT_EQ(engine->UpgradeStart(WriteImage("download.bat", {1}), false, OpenPath()), 0);
  EXPECT_TRUE(UpgradeFrames().empty());
  EXPECT_EQ(engine->GetUpgradeStatus(), 16);
}

TEST_F(UpgradeStartTest, another_device_path_is_refused_before_the_file_is_read) {
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  EXPECT_EQ(engine->UpgradeStart(dir->path() / "missing_MCU_UPG.BIN", false, "/dev/other"),
            UPG_CONNECT_FAIL);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  EXPECT_TRUE(engine->EndUpgradeOperation());
}

TEST_F(UpgradeStartTest, bad_images_and_names_end_at_rest_with_nothing_sent) {
  struct Case {
    const char* file;
    Bytes bytes;
    int result;
  };
  const Case cases[] = {
      {"readme.txt", MakeMcuImage({}), UPG_FILE_INVALID},
      {"x_MCU_UPG.BIN", MakeMcuImage({.fix_sum = false}), UPG_FILE_INVALID},
      {"x_MCU_UPG.BIN", MakeMcuImage({.model = 3}), UPG_FILE_INVALID},
  };
  unit.Recorder().Clear();
  for (const Case& c : cases) {
    EXPECT_EQ(Upgrade(WriteImage(c.file, c.bytes)).start, c.result) << c.file;
    EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  }
  EXPECT_TRUE(UpgradeFrames().empty());
  FirmwareImage none;
  EXPECT_TRUE(engine->image().payload.empty());
}

TEST_F(UpgradeStartTest, an_image_changed_after_confirmation_is_refused) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({}));
  const auto confirmed = Sha256(MakeMcuImage({.payload = Pattern(100, 2)}));
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  EXPECT_EQ(engine->UpgradeStart(path, false, OpenPath(), nullptr, &confirmed), UPG_FILE_INVALID);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
}

TEST_F(UpgradeStartTest, operation_claim_and_release_rules) {
  // Only the owner releases, and only at rest.
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  EXPECT_FALSE(engine->BeginUpgradeOperation());
  std::thread other([&] {
    EXPECT_FALSE(engine->EndUpgradeOperation());
    EXPECT_FALSE(engine->BeginUpgradeOperation());
  });
  other.join();
  EXPECT_TRUE(LoggedContaining("EndUpgradeOperation ignored"));
  engine->SetUpgradeStatus(64);
  EXPECT_FALSE(engine->EndUpgradeOperation());
  EXPECT_TRUE(LoggedContaining("EndUpgradeOperation deferred: non-terminal status=0x40"));
  engine->SetUpgradeStatus(0);
  EXPECT_TRUE(engine->EndUpgradeOperation());
  // From UPG_RECOVERY the claim succeeds (a repair); from BIN_DATA it fails.
  engine->SetUpgradeStatus(82);
  EXPECT_TRUE(engine->BeginUpgradeOperation());
  EXPECT_EQ(engine->GetUpgradeStatus(), 16);
  engine->SetUpgradeStatus(0);
  EXPECT_TRUE(engine->EndUpgradeOperation());
  engine->SetUpgradeStatus(48);
  EXPECT_FALSE(engine->BeginUpgradeOperation());
  // A failure never hides the repair mark, and a late start ACK after a
  // failure does not revive the transfer.
  engine->SetUpgradeStatus(82);
  EXPECT_FALSE(engine->SetUpgradeStatusUnlessRecovery(80));
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  engine->SetUpgradeStatus(80);
  unit.SendReport(emulator::Frame{3, 2, 0xEE, {0x0A}});
  clock.SleepFor(Millis(50));
  EXPECT_EQ(engine->GetUpgradeStatus(), 80);
}

TEST_F(UpgradeStartTest, the_application_wait_rules) {
  // Time-out 0 gives false at once; a confirmed unit answers on the first
  // attempt without a new handshake.
  EXPECT_FALSE(engine->WaitForApplicationReadyDefault(OpenPath(), Millis(0), Millis(250)));
  unit.Recorder().Clear();
  EXPECT_TRUE(engine->WaitForApplicationReadyDefault(OpenPath(), Millis(15000), Millis(250)));
  EXPECT_TRUE(unit.Recorder().Received().empty());
  // Another path that the fallback did not open is not handshaked.
  EXPECT_FALSE(engine->WaitForApplicationReadyDefault("/dev/not-this", Millis(15000), Millis(250)));
  EXPECT_TRUE(LoggedContaining("target path mismatch"));
  // A unit in its loader never confirms: 15 s, then failure; a cancel ends
  // the wait before its time.
  unit.SetApplicationRunning(false);
  link->CloseHIDDevice(false);
  const auto start = clock.Now();
  EXPECT_FALSE(engine->WaitForApplicationReadyDefault({}, Millis(15000), Millis(250)));
  EXPECT_GE(clock.Now() - start, Millis(15000));
  platform::Event cancel(true, true);
  EXPECT_FALSE(engine->WaitForApplicationReady({}, Millis(15000), Millis(250), &cancel));
  EXPECT_TRUE(LoggedContaining("WaitForApplicationReady cancelled"));
  // Recovery without waiting on a unit that is not confirmed marks it.
  EXPECT_FALSE(engine->RecoverAfterUpgradeFailure({}, false));
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(link->IsCmdCtrlEnabled());
}

TEST_F(UpgradeStartTest, the_end_of_a_transfer_writes_the_stall_log_once) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(64)}));
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  ASSERT_EQ(engine->UpgradeStart(path, false, OpenPath(), nullptr), kUpgradeStarted);
  int value = 0;
  while ((value = engine->UpgradeProcessing()) <= 100) {
  }
  EXPECT_EQ(value, kUpgradeFinished);
  engine->UpgradeProcessing();
  EXPECT_EQ(CountLogged("[upg-stall] tick="), 1);
  EXPECT_TRUE(LoggedContaining("[upg-stall] packets=2 not_ready=0 ack_latency_ms n=2"));
  for (const char* line : {"[upg-stall] write_in_flight=0", "[upg-stall] read_thread",
                           "[upg-stall] locks sync_read", "[upg-stall] queues report=",
                           "[upg-stall] ack_boundary baseline=", "[upg-stall] caller_tid="}) {
    EXPECT_EQ(CountLogged(line), 1) << line;
  }
}

TEST_F(UpgradeStartTest, a_flash_upgrade_can_erase_the_chip_first) {
  const Bytes payload = Pattern(60, 4);
  const auto path = WriteImage("m_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = payload}));
  unit.Recorder().Clear();
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  bool started = false;
  ASSERT_EQ(engine->UpgradeStart(path, true, OpenPath(), &started), kUpgradeStarted);
  EXPECT_TRUE(started);
  int value = 0;
  while ((value = engine->UpgradeProcessing()) <= 100) {
  }
  EXPECT_EQ(value, kUpgradeFinished);
  EXPECT_EQ(UpgradeFrames(), (std::vector<std::string>{"2/2", "3/1", "2/3", "2/4@0+50", "2/4@50+10",
                                                       "2/5", "3/143"}));
  EXPECT_EQ(loader.Stored(LoaderTarget::kFlash).bytes, payload);
}

TEST_F(UpgradeStartTest, a_unit_back_on_a_new_node_beside_another_unit_is_found_by_its_key) {
  emulator::VirtualAmplifier& other =
      bus.Add({.serial_number = u"VX89-000002", .port_path = "1-2"});
  const std::string old_path = OpenPath();
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({}));
  const auto run = Upgrade(path);
  EXPECT_EQ(run.start, kUpgradeStarted);
  EXPECT_EQ(run.transfer, kUpgradeFinished);
  EXPECT_TRUE(LoggedContaining("UpgradeStart rebind upgrade target to enumerated path"));
  EXPECT_NE(engine->bound_device_path(), old_path);
  EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  EXPECT_TRUE(ApplicationBack());
  EXPECT_EQ(OpenPath(), bus.PathOf(unit));
  EXPECT_TRUE(other.Config().application_running);
}

TEST_F(UpgradeStartTest, another_unit_is_never_taken_for_one_that_did_not_come_back) {
  bus.Add({.serial_number = u"VX89-000002", .port_path = "1-2"});
  unit.WithState([](emulator::AmplifierState& s) { s.config.restart_time = Millis(60000); });
  const auto run = Upgrade(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({})));
  EXPECT_EQ(run.start, UPG_CONNECT_FAIL);
  EXPECT_TRUE(LoggedContaining("fallback skipped: no listed device is the selected one"));
  EXPECT_FALSE(link->IsDeviceOpen());
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
}

TEST_F(UpgradeStartTest, no_progress_for_5_s_logs_the_stall_at_most_every_30_s) {
  // A transfer step that makes no progress: the unit accepted the upgrade
  // mode but the start never came.
  engine->SetUpgradeStatus(32);
  engine->UpgradeProcessing();  // the first look only notes the time
  EXPECT_EQ(CountLogged("[upg-stall] tick="), 0);
  clock.Advance(Millis(5000));
  engine->UpgradeProcessing();
  EXPECT_EQ(CountLogged("[upg-stall] tick="), 1);
  clock.Advance(Millis(10000));
  engine->UpgradeProcessing();
  EXPECT_EQ(CountLogged("[upg-stall] tick="), 1);
  clock.Advance(Millis(20000));
  engine->UpgradeProcessing();
  EXPECT_EQ(CountLogged("[upg-stall] tick="), 2);
  engine->SetUpgradeStatus(0);
}

TEST_F(UpgradeStartTest, the_mode_recovery_guard_closes_only_a_current_loader_session) {
  // A guard of an old session holds nothing.
  {
    ModeRecoveryGuard stale(*link, link->hid_session() - 1);
    EXPECT_FALSE(stale.held());
    EXPECT_FALSE(stale.CloseDevice());
  }
  // The unit reports its loader: the session is marked and the guard closes it.
  unit.SetApplicationRunning(false);
  clock.SleepFor(Millis(50));
  ASSERT_EQ(engine->GetUpgradeStatus(), 82);
  ModeRecoveryGuard guard(*link, link->hid_session());
  EXPECT_TRUE(guard.held());
  EXPECT_TRUE(guard.CloseDevice());
  EXPECT_FALSE(link->IsDeviceOpen());
  EXPECT_FALSE(guard.CloseDevice());
}

}  // namespace
}  // namespace velmox::device
