// An upgrade never bricks the unit: every acknowledgement fault and an
// unplug at every stage end with a clear result, the unit at rest (status 0
// in its application, or 82 in its loader), and a second upgrade that
// brings it back.
#include <gtest/gtest.h>

#include "tests/device/upgrade_test_support.h"

namespace velmox::device {
namespace {

using emulator::FaultRule;
using emulator::Frame;
using emulator::LoaderTarget;
using testing::Bytes;
using testing::MakeMcu2Image;
using testing::MakeMcuImage;
using testing::Pattern;

// A test image together with what the loader should hold after it: the file as the tool is given
// it, and the bare payload to compare with the stored bytes.
struct Image {
  const char* file;
  Bytes bytes;
  LoaderTarget target;
  // Kept apart from the file bytes because the comparison after an upgrade is with this part
  // alone.
  Bytes payload;
};

// The frame counts in the cases below rest on this length: mcu_last_data lets three data frames
// pass and expects the fourth to be the last. Changing the length means checking those numbers
// again.
const Bytes kPayload = Pattern(100);

Image McuImage() {
  return {"m_MCU_UPG.BIN", MakeMcuImage({.payload = kPayload}), LoaderTarget::kMcu, kPayload};
}
// Built by the same call as the MCU image; what differs is the file name and the target where the
// payload is expected to end up.
Image BootloaderImage() {
  return {"m_BL_UPG.BIN", MakeMcuImage({.payload = kPayload}), LoaderTarget::kBootloader, kPayload};
}
Image Mcu2Image() {
  return {"m_MCU2_UPG.BIN", MakeMcu2Image({.payload = kPayload}), LoaderTarget::kMcu2, kPayload};
}
// Unlike the two images above it names part 2 in its header options, besides its own file name and
// target.
Image FlashImage() {
  return {"m_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = kPayload}), LoaderTarget::kFlash,
          kPayload};
}

// Shared base of the fault and unplug tests. A test breaks one upgrade in a chosen way, checks the
// result it gave, and then calls ExpectRepairable, which performs a second upgrade of the same
// image without faults.
class NeverBrick : public testing::UpgradeTest {
 protected:
  // The unit is at rest and a clean second upgrade restores it.
  void ExpectRepairable(const Image& image) {
    const int status = engine->GetUpgradeStatus();
    EXPECT_TRUE(status == 0 || status == 82) << status;
    // The failed run must have released its claim on the unit by now; a test that claims the
    // operation by hand has to end it before calling this.
    EXPECT_FALSE(engine->IsOperationClaimed());
    // A rule may have matches left, for example when the first run gave up before using them up.
    // They would otherwise strike the repair upgrade.
    unit.ClearFaults();
    // A unit that restarted into its application is found again first, as
    // the update windows do after an upgrade.
    if (status == 0) {
      EXPECT_TRUE(ApplicationBack());
    }
    // A failed run can leave the link open or closed, so it connects only when needed.
    if (!link->IsDeviceOpen()) Connect();
    const auto again = Upgrade(WriteImage(image.file, image.bytes));
    // An assertion in a helper leaves the helper, not the test that called it. That does no harm
    // as long as callers make this their last step.
    ASSERT_EQ(again.start, kUpgradeStarted);
    ASSERT_EQ(again.transfer, kUpgradeFinished);
    const emulator::StoredImage stored = loader.Stored(image.target);
    EXPECT_TRUE(stored.valid);
    Bytes expected = image.payload;
    // The stored area can be longer than the payload, and the rest must be zero: if 128 bytes were
    // stored for a payload of 100, the last 28 would be compared with zeros.
    expected.resize(stored.bytes.size(), 0);
    EXPECT_EQ(stored.bytes, expected);
    EXPECT_TRUE(ApplicationBack());
    EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  }
};

// ---- acknowledgement faults

struct AckCase {
  const char* name;
  // A function and not an image, so the file is built when the test runs and not while the
  // parameter table is set up.
  Image (*image)();
  FaultRule rule;
  int start;                   // expected UpgradeStart result
  int transfer;                // expected end of the transfer (-1: none ran)
  const char* line;            // a log line that says what happened ("" none)
  // With the default of -1 the loader answers normally. The two short-acknowledgement cases set it
  // to the data command of their image: 3 for the MCU, 4 for flash.
  int short_ack_command = -1;  // the loader answers this data command without a status
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// AckCase.
void PrintTo(const AckCase& c, std::ostream* os) {
  *os << c.name;
}

class AckFaults : public NeverBrick, public ::testing::WithParamInterface<AckCase> {};

TEST_P(AckFaults, clear_result_then_repair) {
  const AckCase& c = GetParam();
  const Image image = c.image();
  unit.AddFault(c.rule);
  if (c.short_ack_command >= 0) {
    // The group follows the image: flash data travels in group 2 and MCU data in group 3, the same
    // pairs {2, 4} and {3, 3} that the fault rules match.
    loader.ShortAck(image.target == LoaderTarget::kFlash ? 2 : 3,
                    static_cast<std::uint8_t>(c.short_ack_command), 1);
  }
  const auto run = Upgrade(WriteImage(image.file, image.bytes));
  EXPECT_EQ(run.start, c.start);
  EXPECT_EQ(run.transfer, c.transfer);
  if (*c.line != 0) {
    EXPECT_TRUE(LoggedContaining(c.line)) << c.line;
  }
  ExpectRepairable(image);
}

// Busy is worth a retry during data, where the same frame goes out again up to ten times; in
// answer to an enter or a start command it ends the run with result 5.
constexpr std::uint8_t kBusy = 0x60;
// A status that is not retried: as the answer to a data frame it ends the transfer at once with
// 255.
constexpr std::uint8_t kOther = 0x01;

// A match is {group, command}; after lets that many matching frames pass before the fault, and
// times is how many it then hits. Several cases sit on either side of a limit: nine silent MCU2
// starts succeed on the tenth attempt and ten fail; three busy data answers are survived and
// eleven abort, one more than the ten retries; an acknowledgement 9000 ms late is still inside the
// 10000 ms timeout.
INSTANTIATE_TEST_SUITE_P(
    Faults, AckFaults,
    ::testing::Values(
        AckCase{"enter_busy",
                McuImage,
                {.match = {3, 1}, .times = 1, .ack_status = kBusy},
                5,
                -1,
                "Upgrade command ACK not ready/invalid mcmd=0x03 subcmd=0x01 status=0x60"},
        AckCase{"enter_other_status",
                McuImage,
                {.match = {3, 1}, .times = 1, .ack_status = kOther},
                5,
                -1,
                ""},
        AckCase{"bootloader_enter_busy",
                BootloaderImage,
                {.match = {3, 160}, .times = 1, .ack_status = kBusy},
                5,
                -1,
                ""},
        AckCase{
            "start_busy", McuImage, {.match = {3, 2}, .times = 1, .ack_status = kBusy}, 5, -1, ""},
        AckCase{"start_silent",
                McuImage,
                {.match = {3, 2}, .times = 1, .silence = true},
                4,
                -1,
                "Upgrade command ACK timeout mcmd=0x03 subcmd=0x02 timeout=10000 ms"},
        AckCase{"flash_start_other_status",
                FlashImage,
                {.match = {2, 3}, .times = 1, .ack_status = kOther},
                4,
                -1,
                ""},
        AckCase{"flash_start_silent",
                FlashImage,
                {.match = {2, 3}, .times = 1, .silence = true},
                4,
                -1,
                ""},
        AckCase{"mcu2_start_silent",
                Mcu2Image,
                {.match = {3, 168}, .times = 10, .silence = true},
                4,
                -1,
                "MCU2 upgrade start ACK timeout after 10 attempts"},
        AckCase{"mcu2_start_answers_on_the_tenth",
                Mcu2Image,
                {.match = {3, 168}, .times = 9, .silence = true},
                0,
                101,
                ""},
        AckCase{"data_busy_three_times",
                McuImage,
                {.match = {3, 3}, .times = 3, .ack_status = kBusy, .after = 1},
                0,
                101,
                "Upgrade data ACK_NOT_READY; retransmit same frame retry=3/10"},
        AckCase{"data_busy_eleven_times",
                McuImage,
                {.match = {3, 3}, .times = 11, .ack_status = kBusy, .after = 1},
                0,
                255,
                "Upgrade data ACK_NOT_READY after 10 retries; abort"},
        AckCase{"flash_data_busy_eleven_times",
                FlashImage,
                {.match = {2, 4}, .times = 11, .ack_status = kBusy},
                0,
                255,
                ""},
        AckCase{"bootloader_data_busy_twice",
                BootloaderImage,
                {.match = {3, 162}, .times = 2, .ack_status = kBusy},
                0,
                101,
                ""},
        AckCase{"data_silent",
                McuImage,
                {.match = {3, 3}, .times = 1, .silence = true, .after = 2},
                0,
                255,
                "Upgrade data ACK timeout mcmd=0x03 subcmd=0x03 timeout=10000 ms"},
        AckCase{"flash_data_silent",
                FlashImage,
                {.match = {2, 4}, .times = 1, .silence = true},
                0,
                255,
                ""},
        AckCase{"mcu2_data_silent_three_times",
                Mcu2Image,
                {.match = {3, 169}, .times = 3, .silence = true, .after = 1},
                0,
                101,
                "MCU2: no ACK in 500ms, retransmitting last frame (retry 3/10)"},
        AckCase{"mcu2_data_silent_eleven_times",
                Mcu2Image,
                {.match = {3, 169}, .times = 11, .silence = true, .after = 1},
                0,
                255,
                "MCU2: no ACK after 10 retries, abort!"},
        AckCase{"data_other_status",
                McuImage,
                {.match = {3, 3}, .times = 1, .ack_status = kOther, .after = 1},
                0,
                255,
                "Upgrade data ACK has unsupported status=0x01"},
        AckCase{"data_short_ack", McuImage, {}, 0, 255, "", 3},
        AckCase{"flash_data_short_ack", FlashImage, {}, 0, 255, "", 4},
        AckCase{"data_ack_late_but_in_time",
                McuImage,
                {.match = {3, 3}, .times = 2, .delay = Millis(9000)},
                0,
                101,
                ""},
        AckCase{"data_ack_twice",
                FlashImage,
                {.match = {2, 4}, .times = 2, .duplicates = 1},
                0,
                101,
                ""},
        // A start acknowledgement already on its way before the request is
        // not taken for the answer.
        AckCase{"stale_start_ack",
                BootloaderImage,
                {.match = {3, 160}, .times = 1, .before = {Frame{3, 161, 0xEE, {0x0A}}}},
                0,
                101,
                ""}),
    [](const ::testing::TestParamInfo<AckCase>& info) { return std::string(info.param.name); });

TEST_F(NeverBrick, a_stale_start_ack_never_stands_in_for_a_silent_unit) {
  const Image image = BootloaderImage();
  // The start acknowledgement is sent ahead of the answer to the enter command, before any start
  // was requested. The next rule silences the real start, so only a stale frame could make it look
  // answered; the result must be 4, as for any silent start.
  unit.AddFault({.match = {3, 160}, .times = 1, .before = {Frame{3, 161, 0xEE, {0x0A}}}});
  unit.AddFault({.match = {3, 161}, .times = 1, .silence = true});
  EXPECT_EQ(Upgrade(WriteImage(image.file, image.bytes)).start, 4);
  ExpectRepairable(image);
}

TEST_F(NeverBrick, ten_busy_answers_are_resent_identically_and_the_eleventh_aborts) {
  const Image image = McuImage();
  // One data frame passes, then eleven busy answers in a row: the first sending plus ten retries,
  // after which the transfer gives up.
  unit.AddFault({.match = {3, 3}, .times = 11, .ack_status = kBusy, .after = 1});
  unit.Recorder().Clear();
  EXPECT_EQ(Upgrade(WriteImage(image.file, image.bytes)).transfer, 255);
  const auto frames = UpgradeFrames();
  // Enter, start, the first frame, then the second frame 1 + 10 times.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "3/3@64+32"), 11);
  // The repeated frame is the one at offset 64. A frame at 32 would mean that the offset had moved
  // or the data had been cut differently during the retries.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "3/3@32+32"), 0);
  ExpectRepairable(image);
}

TEST_F(NeverBrick, a_unit_that_restarts_in_its_loader_is_marked_and_repaired) {
  const Image image = McuImage();
  // The loader takes the whole image but does not start the application afterwards, so the
  // transfer itself still counts as finished and the trouble shows only when the application is
  // awaited.
  loader.SetKnobs({.return_to_application = false});
  const auto run = Upgrade(WriteImage(image.file, image.bytes));
  EXPECT_EQ(run.transfer, kUpgradeFinished);
  EXPECT_FALSE(ApplicationBack());
  // The session sees the loader and marks the unit.
  EXPECT_FALSE(engine->RecoverAfterUpgradeFailure({}, true));
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  // Back to the default knobs, without which the repair upgrade would stay in the loader as well.
  loader.SetKnobs({});
  ExpectRepairable(image);
}

TEST_F(NeverBrick, a_unit_that_never_comes_back_after_enter_gives_connect_fail) {
  const Image image = FlashImage();
  // A restart of 60 seconds outlasts the wait for the loader after the enter command, so the start
  // fails before any data is sent.
  unit.WithState([](emulator::AmplifierState& s) { s.config.restart_time = Millis(60000); });
  const auto run = Upgrade(WriteImage(image.file, image.bytes));
  EXPECT_EQ(run.start, UPG_CONNECT_FAIL);
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  clock.SleepFor(Millis(60000));  // it shows up at last, in its loader
  // Reset before the repair, whose own restarts would otherwise take 60 seconds each and fail in
  // the same way.
  unit.WithState([](emulator::AmplifierState& s) { s.config.restart_time = Millis(0); });
  ExpectRepairable(image);
}

TEST_F(NeverBrick, closing_the_program_mid_transfer_leaves_a_unit_the_next_run_repairs) {
  const Image image = FlashImage();
  // The steps are driven by hand here because the Upgrade helper runs a transfer to its end, and
  // this test has to stop in the middle.
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  ASSERT_EQ(engine->UpgradeStart(WriteImage(image.file, image.bytes), false, OpenPath(), nullptr),
            kUpgradeStarted);
  for (int i = 0; i < 6; ++i) engine->UpgradeProcessing();
  // The program ends: engine and link go without a word to the unit.
  engine.reset();
  link.reset();
  // Confirms that the unit really was left without its application; otherwise the next run would
  // have nothing to repair.
  EXPECT_FALSE(unit.Config().application_running);
  // The next run finds the unit in its loader and marks it for repair.
  NewLink();
  Connect();
  clock.SleepFor(Millis(50));
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  ExpectRepairable(image);
}

// ---- unplug at every stage

struct UnplugCase {
  const char* name;
  Image (*image)();
  int group;
  int command;
  // Counts matching frames that pass before the unit vanishes: 0 means it goes at the first such
  // frame, 3 at the fourth.
  int after;
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
  *os << c.name;
}

class UnplugAtEveryStage : public NeverBrick, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(UnplugAtEveryStage, failure_is_reported_and_the_unit_recovers) {
  const UnplugCase& c = GetParam();
  const Image image = c.image();
  // The unit disappears from the bus at the chosen frame, so from then on the tool gets no answer
  // of any kind until the test plugs it in again.
  unit.AddFault({.match = {c.group, c.command}, .times = 1, .vanish = true, .after = c.after});
  const auto run = Upgrade(WriteImage(image.file, image.bytes));
  if (run.transfer == kUpgradeFinished) {
    // Gone after the last frame (at its restart): the image went out, but
    // no application answers, so the update windows recover as after a
    // failure.
    EXPECT_FALSE(ApplicationBack());
    EXPECT_FALSE(engine->RecoverAfterUpgradeFailure({}, true));
  } else {
    // A start that failed or a transfer that failed.
    EXPECT_TRUE(run.start != kUpgradeStarted || run.transfer == kUpgradeFailed)
        << run.start << " " << run.transfer;
    EXPECT_FALSE(run.recovered);  // the unit is gone: no application answered
  }
  // Holds on both branches: whether the transfer failed or seemed to finish, a unit that cannot be
  // reached is marked for repair and not reported as healthy.
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  // The user plugs it in again: the recovery path finds it, and the
  // application answers when the unit never left it.
  bus.Plug(unit);
  link->OpenUSBHIDDevice(bus.PathOf(unit));
  // The recovery runs under a claim of its own, ended below, since ExpectRepairable expects the
  // unit unclaimed.
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  // Read before the recovery, so the expected result comes from where the unit really is: true and
  // status 0 if its application still runs, false and 82 if it sits in its loader.
  const bool application = unit.Config().application_running;
  EXPECT_EQ(engine->RecoverAfterUpgradeFailure({}, true), application);
  EXPECT_EQ(engine->GetUpgradeStatus(), application ? 0 : 82);
  EXPECT_TRUE(engine->EndUpgradeOperation());
  ExpectRepairable(image);
}

// Each image is cut at the stages of its own command sequence: 1 to 4 in group 3 for the MCU, 160
// to 163 for the bootloader, 168 to 170 for MCU2. Flash enters through group 3, moves to 3 to 5 in
// group 2, and restarts through 143 in group 3.
INSTANTIATE_TEST_SUITE_P(
    Stages, UnplugAtEveryStage,
    ::testing::Values(UnplugCase{"mcu_enter", McuImage, 3, 1, 0},
                      UnplugCase{"mcu_start", McuImage, 3, 2, 0},
                      UnplugCase{"mcu_first_data", McuImage, 3, 3, 0},
                      UnplugCase{"mcu_last_data", McuImage, 3, 3, 3},
                      UnplugCase{"mcu_finish", McuImage, 3, 4, 0},
                      UnplugCase{"bootloader_enter", BootloaderImage, 3, 160, 0},
                      UnplugCase{"bootloader_start", BootloaderImage, 3, 161, 0},
                      UnplugCase{"bootloader_data", BootloaderImage, 3, 162, 2},
                      UnplugCase{"bootloader_finish", BootloaderImage, 3, 163, 0},
                      UnplugCase{"mcu2_start", Mcu2Image, 3, 168, 0},
                      UnplugCase{"mcu2_data", Mcu2Image, 3, 169, 2},
                      UnplugCase{"mcu2_finish", Mcu2Image, 3, 170, 0},
                      UnplugCase{"flash_enter", FlashImage, 3, 1, 0},
                      UnplugCase{"flash_start", FlashImage, 2, 3, 0},
                      UnplugCase{"flash_data", FlashImage, 2, 4, 1},
                      UnplugCase{"flash_finish", FlashImage, 2, 5, 0},
                      UnplugCase{"flash_restart", FlashImage, 3, 143, 0}),
    [](const ::testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

// Every parameter of these tests reads as its case's name wherever the
// framework prints it (a failure's "GetParam() = ...", the test list),
// never as raw bytes.
TEST(UpgradeTestParameters, print_as_readable_names) {
  // The instance knows all tests linked into the program, so this also covers parameters defined
  // in other source files of the same test binary.
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  int parameterised = 0;
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      // Null for a test without a parameter, which has nothing to print.
      if (!test.value_param()) continue;
      ++parameterised;
      // GoogleTest's fallback for a type it cannot print is a text such as "40-byte object"
      // followed by the bytes, so finding this piece means a parameter type lacks its PrintTo or
      // stream operator.
      EXPECT_EQ(std::string(test.value_param()).find("-byte object"), std::string::npos)
          << suite.name() << "." << test.name() << ": " << test.value_param();
    }
  }
  // Keeps the test from passing without having looked at a single parameter.
  EXPECT_GT(parameterised, 0);
}

}  // namespace
}  // namespace velmox::device
