// The update windows' interface: a job on its own thread reports its stages,
// its progress and its result by posted messages, confirms the restarted
// application, and leaves a unit that another job repairs after a cancel.
#include "device/upgrade_job.h"

#include <gtest/gtest.h>

#include <optional>

#include "hid/device_change.h"
#include "tests/device/upgrade_test_support.h"

namespace velmox::device {
namespace {

using emulator::LoaderTarget;
using testing::MakeMcuImage;
using testing::Pattern;

// Runs whole upgrade jobs against the emulated unit and checks what they post, what state the
// engine keeps and which frames reached the unit. A request built from the open link goes to a
// job; the test joins or destroys that job and only then takes the messages from the window's
// queue with PeekMessage, so the handler has nothing to do. Engine, link and unit are shared by
// the jobs of one test, and a failed job's repair mark carries over to the next one. Tests that
// repeat an upgrade therefore clear faults and reconnect between runs.
class NullHandler : public platform::MessageHandler {
 public:
  platform::LRESULT HandleMessage(platform::Message&) override { return 0; }
};

// Adds a message window to the upgrade fixture. The window goes first in TearDown, while the
// engine and link that the base class then resets still exist.
class UpgradeJobTest : public testing::UpgradeTest {
 protected:
  void TearDown() override {
    platform::DestroyWindowHandle(window);
    UpgradeTest::TearDown();
  }

  // Reads the device path from the link at the moment of the call. A unit gets a new node when it
  // re-enumerates, so a repair builds a fresh request after reconnecting. The lock folder is the
  // test's private one, so locks of other programs cannot interfere.
  UpgradeRequest Request(const std::filesystem::path& image) {
    UpgradeRequest r;
    r.image = image;
    r.device_path = OpenPath();
    r.window = window;
    r.lock_folder = dir->path();
    return r;
  }

  // Runs one job to its end and takes its result. Progress and stage messages stay queued for the
  // caller. A null return means that no result was posted, which callers check before they read
  // it.
  std::unique_ptr<UpgradeResultRecord> RunJob(const UpgradeRequest& request) {
    UpgradeJob job(*engine);
    EXPECT_TRUE(job.Start(request));
    job.Join();
    return Result();
  }

  static bool Mentions(const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
  }

  // Removes the window's queued messages of one kind and returns their wParam values in queue
  // order. Messages of other kinds stay, so stages and progress can be drained separately.
  std::vector<int> Drain(platform::UINT message) {
    std::vector<int> out;
    platform::Message m;
    while (platform::PeekMessage(m, window, message)) out.push_back(static_cast<int>(m.wParam));
    return out;
  }

  // Takes one result message and moves its record to the caller. The release comes only after the
  // cast has succeeded: until then the message still owns the record, and afterwards the returned
  // pointer is its sole owner.
  std::unique_ptr<UpgradeResultRecord> Result() {
    platform::Message m;
    if (!platform::PeekMessage(m, window, WM_UPGRADE_RESULT)) return nullptr;
    auto* record = dynamic_cast<UpgradeResultRecord*>(m.record.get());
    if (record == nullptr) return nullptr;
    m.record.release();
    return std::unique_ptr<UpgradeResultRecord>(record);
  }

  NullHandler handler;
  // Must stay declared after the handler, because members are initialized in declaration order and
  // the window is created with it.
  platform::HWND window = platform::CreateWindowHandle(handler);
};

TEST_F(UpgradeJobTest, a_confirmed_image_goes_through_every_stage_to_the_new_firmware) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}));
  const auto summary = InspectImage(path, {true, testing::kModel});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->model_id, testing::kModel);
  std::array<std::uint8_t, 32> digest{};
  // Turns the 64 hex digits into 32 bytes, two digits each: i = 0 reads characters 0 and 1, i = 31
  // reads 62 and 63, and "0a" becomes 10.
  for (std::size_t i = 0; i < 32; ++i) {
    digest[i] =
        static_cast<std::uint8_t>(std::stoi(summary->sha256_hex.substr(2 * i, 2), nullptr, 16));
  }
  UpgradeJob job(*engine);
  UpgradeRequest request = Request(path);
  // Ties the job to the inspected file: a digest that differs from the file's ends the start with
  // UPG_FILE_INVALID.
  request.confirmed_sha256 = digest;
  ASSERT_TRUE(job.Start(request));
  job.Join();
  EXPECT_EQ(Drain(WM_UPGRADE_STAGE), (std::vector<int>{2, 3, 4}));
  const auto progress = Drain(WM_UPGRADE_PROGRESS);
  ASSERT_FALSE(progress.empty());
  // Sorted allows equal neighbours, so a value may be posted twice but may never fall back. The
  // 300 bytes go in 32-byte frames from the end, 12 bytes at offset 288 first and then nine full
  // ones.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kSucceeded);
  EXPECT_TRUE(result->application_confirmed);
  EXPECT_FALSE(engine->IsOperationClaimed());
  EXPECT_TRUE(link->IsCmdCtrlEnabled());
}

TEST_F(UpgradeJobTest, a_wrong_image_is_refused_with_nothing_sent) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.model = 3}));
  std::string why;
  EXPECT_FALSE(InspectImage(path, {true, testing::kModel}, &why));
  EXPECT_EQ(why, "firmware model id does not match");
  UpgradeJob job(*engine);
  // Start succeeds even for a bad image. It only launches the job; the refusal comes later as the
  // posted result.
  ASSERT_TRUE(job.Start(Request(path)));
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kImageInvalid);
  EXPECT_EQ(result->start_result, UPG_FILE_INVALID);
  // The refusal comes before the unit is told to leave its application, so the application still
  // counts as confirmed and the status stays 0.
  EXPECT_TRUE(result->application_confirmed);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
}

TEST_F(UpgradeJobTest, a_cancel_leaves_a_marked_unit_that_the_next_job_repairs) {
  const auto path =
      WriteImage("m_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(2000)}));
  UpgradeJob job(*engine);
  ASSERT_TRUE(job.Start(Request(path)));
  // The payload is 2000 bytes, which is 40 data frames of 50, so the transfer has far to go when
  // the cancel arrives right after the start.
  job.Cancel();
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kCancelled);
  EXPECT_FALSE(result->application_confirmed);
  EXPECT_NE(result->message.find("loader"), std::string::npos);
  // 82 is UPG_RECOVERY, the repair mark. BeginUpgradeOperation accepts a claim from this status,
  // which is what lets the next job run.
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(engine->IsOperationClaimed());
  // The repair: the unit is opened in its loader and the same job runs again.
  Connect();
  Drain(WM_UPGRADE_STAGE);
  // A joined job can be started again. The request is rebuilt because Connect may have opened the
  // unit on another node.
  ASSERT_TRUE(job.Start(Request(path)));
  job.Join();
  const auto again = Result();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, UpgradeOutcome::kSucceeded);
  EXPECT_TRUE(unit.Config().application_running);
}

TEST_F(UpgradeJobTest, closing_the_program_mid_job_marks_the_unit_for_repair) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(4000)}));
  {
    UpgradeJob job(*engine);
    // Leaving this block destroys the job with neither Cancel nor Join called. The checks below
    // rely on the destructor having ended the work: the claim is free and the unit is marked.
    ASSERT_TRUE(job.Start(Request(path)));
  }
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(engine->IsOperationClaimed());
  EXPECT_FALSE(unit.Config().application_running);
}

TEST_F(UpgradeJobTest, a_second_upgrade_meanwhile_is_told_it_is_busy) {
  // The claim belongs to the thread that takes it. The test thread holds it here, so the job's own
  // thread cannot get it.
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  UpgradeJob job(*engine);
  ASSERT_TRUE(job.Start(Request(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({})))));
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kBusy);
  // A job that was refused must not release a claim it never held.
  EXPECT_TRUE(engine->OwnsUpgradeOperation());
}

// ---- two units, moving nodes, unplugs, cancels, other copies of the program

TEST_F(UpgradeJobTest, with_two_units_plugged_in_the_upgrade_follows_its_unit_by_its_key) {
  emulator::VirtualAmplifier& other =
      bus.Add({.serial_number = u"VX89-000002", .port_path = "1-2"});
  struct Case {
    const char* file;
    testing::Bytes image;
    LoaderTarget target;
  };
  const Case cases[] = {
      {"m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}), LoaderTarget::kMcu},
      {"m_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(300)}), LoaderTarget::kFlash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!link->IsDeviceOpen()) Connect();
    const auto path = WriteImage(c.file, c.image);
    const auto result = RunJob(Request(path));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UpgradeOutcome::kSucceeded) << result->message;
    EXPECT_TRUE(result->application_confirmed);
    EXPECT_FALSE(Mentions(result->message, "loader")) << result->message;
    EXPECT_TRUE(loader.Stored(c.target).valid);
    // The link must end on the node the upgraded unit has now, not on its old path and not on the
    // other unit.
    EXPECT_EQ(OpenPath(), bus.PathOf(unit));
  }
  // A cancelled upgrade leaves the unit in its loader; the repair follows
  // it back to its application, and nobody is told it still waits there.
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(2000)}));
  {
    UpgradeJob job(*engine);
    ASSERT_TRUE(job.Start(Request(path)));
    job.Cancel();
    job.Join();
    const auto cancelled = Result();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->outcome, UpgradeOutcome::kCancelled);
    EXPECT_TRUE(Mentions(cancelled->message, "loader"));
  }
  Connect();
  const auto repaired = RunJob(Request(path));
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->outcome, UpgradeOutcome::kSucceeded) << repaired->message;
  EXPECT_FALSE(Mentions(repaired->message, "loader")) << repaired->message;
  EXPECT_TRUE(unit.Config().application_running);
  // The other unit heard nothing of it.
  for (const emulator::Frame& f : other.Recorder().Received()) {
    // Commands 1 to 4 of the MCU group are the enter, start, data and end frames of an MCU
    // upgrade. Other MCU commands are allowed here, but no FLASH frame is.
    EXPECT_FALSE(f.group == group::MCU && (f.command >= 1 && f.command <= 4)) << int(f.command);
    EXPECT_FALSE(f.group == group::FLASH) << int(f.command);
  }
}

TEST_F(UpgradeJobTest, a_start_refused_on_the_loaders_node_is_recovered_on_that_node) {
  // The unit re-enumerates in its loader, then refuses the start.
  unit.AddFault({.match = {3, 2}, .times = 1, .ack_status = 0x01});
  const auto result =
      RunJob(Request(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}))));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kRefused);
  // The recovery looked for the application where the unit is, instead of
  // giving up at once on the window's old path.
  EXPECT_FALSE(LoggedContaining("target path mismatch"));
  // A first attempt in the log shows that the recovery really tried the unit's current node.
  EXPECT_TRUE(LoggedContaining("WaitForApplicationReady attempt=1"));
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_TRUE(Mentions(result->message, "loader"));
}

TEST_F(UpgradeJobTest, a_start_whose_enter_fails_says_that_the_same_update_repairs_the_unit) {
  struct Case {
    const char* name;
    std::optional<emulator::FaultRule> rule;  // none: the enter is answered without a status
  };
  const Case cases[] = {
      {"no reply", emulator::FaultRule{.match = {3, 1}, .times = 1, .silence = true}},
      {"refused", emulator::FaultRule{.match = {3, 1}, .times = 1, .ack_status = ACK_NOT_READY}},
      {"wrong status", emulator::FaultRule{.match = {3, 1}, .times = 1, .ack_status = 0x01}},
      {"bad checksum", emulator::FaultRule{.match = {3, 1}, .times = 1, .bad_checksum = true}},
      {"short reply", std::nullopt},
  };
  const auto image = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit.ClearFaults();
    // The previous case may have left the unit in its loader or off the bus. An empty path means
    // unplugged, so it is plugged in and put back into its application before the next case.
    if (!unit.Config().application_running || bus.PathOf(unit).empty()) {
      bus.Plug(unit);
      unit.SetApplicationRunning(true);
    }
    // A new link and engine drop the status and session of the previous case, so the mark checked
    // below can only come from this one.
    NewLink();
    Connect();
    if (c.rule) {
      unit.AddFault(*c.rule);
    } else {
      loader.ShortAck(3, 1, 1);
    }
    const auto result = RunJob(Request(image));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UpgradeOutcome::kRefused) << result->message;
    // All five failures must end alike, even a missing or damaged reply, which does not tell
    // whether the unit entered its loader.
    EXPECT_EQ(engine->GetUpgradeStatus(), 82) << "marked for repair";
    EXPECT_FALSE(result->application_confirmed);
    EXPECT_TRUE(result->waits_in_loader);
    EXPECT_TRUE(Mentions(result->message, "loader")) << result->message;
    EXPECT_TRUE(Mentions(result->message, "again with the same file")) << result->message;
    EXPECT_FALSE(Mentions(result->message, "Restart the unit")) << result->message;

    // And so it does.
    unit.ClearFaults();
    if (!link->IsDeviceOpen()) Connect();
    const auto repaired = RunJob(Request(image));
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->outcome, UpgradeOutcome::kSucceeded) << repaired->message;
    EXPECT_FALSE(repaired->waits_in_loader);
    EXPECT_TRUE(loader.Stored(LoaderTarget::kMcu).valid);
  }
}

TEST_F(UpgradeJobTest, an_unplug_during_the_enter_or_the_start_is_reported_as_an_unplug) {
  struct Case {
    int command;
    bool in_loader;  // the unit had left its application when it went
  };
  // Command 1 is the enter, so the unit vanishes while still in its application; command 2 is the
  // start, sent once it runs its loader. Only the second result may mention the loader.
  for (const Case c : {Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.command);
    unit.ClearFaults();
    if (!unit.Config().application_running || bus.PathOf(unit).empty()) {
      bus.Plug(unit);
      unit.SetApplicationRunning(true);
    }
    NewLink();
    Connect();
    unit.AddFault({.match = {3, c.command}, .times = 1, .vanish = true});
    const auto result =
        RunJob(Request(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(100)}))));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UpgradeOutcome::kNoDevice) << result->message;
    EXPECT_EQ(Mentions(result->message, "loader"), c.in_loader) << result->message;
  }
}

TEST_F(UpgradeJobTest, closing_the_program_while_the_unit_moves_to_its_loader_does_not_wait) {
  // Shared ownership, because the fixture keeps the on_plug callback after this test body has
  // returned. The event starts unset.
  auto gone = std::make_shared<platform::Event>(true, false);
  on_plug = [gone](platform::WPARAM event, const std::u16string&) {
    if (event == hid::DBT_DEVICEREMOVECOMPLETE) gone->Set();
  };
  // Held in an optional so that the job can be destroyed at a chosen moment and that destruction
  // timed.
  std::optional<UpgradeJob> job(std::in_place, *engine);
  ASSERT_TRUE(job->Start(Request(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({})))));
  ASSERT_TRUE(gone->Wait());  // the unit left for its loader
  // Measured on the fixture's manual clock, so the limit below counts simulated waiting and not
  // real run time.
  const auto before = clock.Now();
  job.reset();  // what closing the program does
  const auto closing = std::chrono::duration_cast<Millis>(clock.Now() - before);
  // Neither the 8 s pause for the re-enumeration nor an acknowledgement's
  // 10 s was waited out.
  EXPECT_LT(closing, Millis(8000));
  // The result was posted to the window before the job was gone, so it can still be read after the
  // destruction.
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kCancelled);
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(engine->IsOperationClaimed());
}

TEST_F(UpgradeJobTest, another_copy_upgrading_the_unit_or_no_lock_refuses_with_nothing_sent) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({}));
  unit.Recorder().Clear();
  const bool command_control = link->IsCmdCtrlEnabled();
  {
    // Another copy of the program holds the unit's lock.
    UnitLock other_copy(link->OpenDeviceKey(), dir->path());
    ASSERT_EQ(other_copy.state(), UnitLock::State::kHeld);
    const auto result = RunJob(Request(path));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UpgradeOutcome::kBusy);
  }
  {
    // No lock file can be made: the upgrade is refused, not run unguarded.
    UpgradeRequest request = Request(path);
    request.lock_folder = dir->path() / "no-such-folder";
    const auto result = RunJob(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UpgradeOutcome::kNoUnitLock);
  }
  // The recorder was cleared before both refusals, so an empty list covers the two jobs together.
  EXPECT_TRUE(UpgradeFrames().empty());
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
  // Compared with the value saved at the start, because a refused job must leave command control
  // as it found it.
  EXPECT_EQ(link->IsCmdCtrlEnabled(), command_control);
  EXPECT_TRUE(unit.Config().application_running);
  // With the lock free the same request runs.
  const auto result = RunJob(Request(path));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kSucceeded);
}

}  // namespace
}  // namespace velmox::device
