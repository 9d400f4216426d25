// The update windows' interface: a job on its own thread reports its stages,
// its progress and its result by posted messages, confirms the restarted
// application, and leaves a unit that another job repairs after a cancel.
#include "device/upgrade_job.h"

#include <gtest/gtest.h>

#include "tests/device/upgrade_test_support.h"

namespace velmox::device {
namespace {

using testing::MakeMcuImage;
using testing::Pattern;

class NullHandler : public platform::MessageHandler {
 public:
  platform::LRESULT HandleMessage(platform::Message&) override { return 0; }
};

class UpgradeJobTest : public testing::UpgradeTest {
 protected:
  void TearDown() override {
    platform::DestroyWindowHandle(window);
    UpgradeTest::TearDown();
  }

  UpgradeRequest Request(const std::filesystem::path& image) {
    UpgradeRequest r;
    r.image = image;
    r.device_path = OpenPath();
    r.window = window;
    return r;
  }

  std::vector<int> Drain(platform::UINT message) {
    std::vector<int> out;
    platform::Message m;
    while (platform::PeekMessage(m, window, message)) out.push_back(static_cast<int>(m.wParam));
    return out;
  }

  std::unique_ptr<UpgradeResultRecord> Result() {
    platform::Message m;
    if (!platform::PeekMessage(m, window, WM_UPGRADE_RESULT)) return nullptr;
    auto* record = dynamic_cast<UpgradeResultRecord*>(m.record.get());
    if (record == nullptr) return nullptr;
    m.record.release();
    return std::unique_ptr<UpgradeResultRecord>(record);
  }

  NullHandler handler;
  platform::HWND window = platform::CreateWindowHandle(handler);
};

TEST_F(UpgradeJobTest, a_confirmed_image_goes_through_every_stage_to_the_new_firmware) {
  const auto path = WriteImage("m_MCU_UPG.BIN", MakeMcuImage({.payload = Pattern(300)}));
  const auto summary = InspectImage(path, {true, testing::kModel});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->model_id, testing::kModel);
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < 32; ++i) {
    digest[i] =
        static_cast<std::uint8_t>(std::stoi(summary->sha256_hex.substr(2 * i, 2), nullptr, 16));
  }
  UpgradeJob job(*engine);
  UpgradeRequest request = Request(path);
  request.confirmed_sha256 = digest;
  ASSERT_TRUE(job.Start(request));
  job.Join();
  EXPECT_EQ(Drain(WM_UPGRADE_STAGE), (std::vector<int>{2, 3, 4}));
  const auto progress = Drain(WM_UPGRADE_PROGRESS);
  ASSERT_FALSE(progress.empty());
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
  ASSERT_TRUE(job.Start(Request(path)));
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kImageInvalid);
  EXPECT_EQ(result->start_result, UPG_FILE_INVALID);
  EXPECT_TRUE(result->application_confirmed);
  EXPECT_EQ(engine->GetUpgradeStatus(), 0);
}

TEST_F(UpgradeJobTest, a_cancel_leaves_a_marked_unit_that_the_next_job_repairs) {
  const auto path =
      WriteImage("m_FLASH_UPG.BIN", MakeMcuImage({.part = 2, .payload = Pattern(2000)}));
  UpgradeJob job(*engine);
  ASSERT_TRUE(job.Start(Request(path)));
  job.Cancel();
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kCancelled);
  EXPECT_FALSE(result->application_confirmed);
  EXPECT_NE(result->message.find("loader"), std::string::npos);
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(engine->IsOperationClaimed());
  // The repair: the unit is opened in its loader and the same job runs again.
  Connect();
  Drain(WM_UPGRADE_STAGE);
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
    ASSERT_TRUE(job.Start(Request(path)));
  }
  EXPECT_EQ(engine->GetUpgradeStatus(), 82);
  EXPECT_FALSE(engine->IsOperationClaimed());
  EXPECT_FALSE(unit.Config().application_running);
}

TEST_F(UpgradeJobTest, a_second_upgrade_meanwhile_is_told_it_is_busy) {
  ASSERT_TRUE(engine->BeginUpgradeOperation());
  UpgradeJob job(*engine);
  ASSERT_TRUE(job.Start(Request(WriteImage("m_MCU_UPG.BIN", MakeMcuImage({})))));
  job.Join();
  const auto result = Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, UpgradeOutcome::kBusy);
  EXPECT_TRUE(engine->OwnsUpgradeOperation());
}

}  // namespace
}  // namespace velmox::device
