// Connecting and disconnecting against the emulated unit: every handshake
// mode, the read of the current scene (as a golden list of requests), the
// connect button, command control and what the main page is told.
#include <gtest/gtest.h>

#include <thread>

#include "device/command_codes.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

// Requests the unit received after the handshake, as "NAME OP" lines.
std::vector<std::string> RequestsAfterHandshake(emulator::VirtualAmplifier& unit) {
  // Collects what the unit was asked after its last handshake, for comparison with a fixed list.
  std::vector<std::string> out;
  bool after = false;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    if (f.group == device::group::MCU && f.command == device::MCU_HANDSHAKE) {
      after = true;
      // A later handshake starts the list afresh, so requests of an earlier attempt do not mix in.
      out.clear();
      continue;
    }
    if (!after) continue;
    // Pings depend on timing and would make the order of the list unpredictable.
    if (f.group == device::group::MCU && f.command == device::MCU_PING) continue;
    out.push_back(std::string(device::CommandName(f.group, f.command)) +
                  (f.op == device::OP_GET ? " GET" : " SET"));
  }
  return out;
}

// A plain successful connection: the loading prompt opens and closes exactly once, and the model
// and version in the profile are the ones the unit reports.
TEST_F(SessionTest, connect_in_application_mode_reads_the_unit_and_enables_command_control) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  EXPECT_TRUE(manager->link().IsCmdCtrlEnabled());
  EXPECT_EQ(manager->profile().fwModelId, unit.Config().model);
  EXPECT_EQ(manager->profile().fwMainVer, unit.Config().firmware_major);
  EXPECT_EQ(router.Count(WM_SHOW_LOADING), 1);
  EXPECT_EQ(router.Count(WM_CLOSE_LOADING), 1);
  EXPECT_FALSE(view.Called("ShowTips ${device_connect_fail}"));
  EXPECT_TRUE(Logged("PC_UI_Status_Init done\n"));
}

struct ModeCase {
  const char* name;
  bool application;
  // No value means the unit asks for no password.
  std::optional<std::uint32_t> password;
  std::uint32_t remembered;  // login value in the store, 0: none
  bool connects;
};

class HandshakeModeTest : public SessionTest, public ::testing::WithParamInterface<ModeCase> {};

// Sets the unit's mode and the remembered login, connects, and checks one of two complete
// outcomes. A failed attempt has to close the device and put the model id back to -1 as well as
// show the failure box.
TEST_P(HandshakeModeTest, ends_connected_or_disconnected_with_the_failure_box) {
  const ModeCase& c = GetParam();
  unit.WithState([&](emulator::AmplifierState& s) {
    s.config.application_running = c.application;
    s.config.password = c.password;
  });
  MemoryLoginStore store;
  if (c.remembered) store.Remember(c.remembered);
  NewManager().SetLoginStore(&store);
  StartConnectFirst();
  if (c.connects) {
    EXPECT_TRUE(PumpUntil([&] { return view.button == ConnectButtonState::kConnected; }));
    Settle();
    EXPECT_TRUE(manager->link().IsDeviceOpen());
    EXPECT_FALSE(view.Called("ShowTips ${device_connect_fail}"));
  } else {
    // Waits for the message that ends the attempt, then settles so that its handler has run before
    // the page is checked.
    EXPECT_TRUE(PumpUntil([&] { return router.Count(WM_DSP_DISCONNECTED) == 1; }));
    Settle();
    EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
    EXPECT_FALSE(manager->link().IsDeviceOpen());
    EXPECT_EQ(manager->profile().fwModelId, -1);
    EXPECT_TRUE(view.Called("ShowTips ${device_connect_fail}"));
    EXPECT_FALSE(manager->link().IsCmdCtrlEnabled());
  }
  // The store is a local of this test and the controller belongs to the fixture, so the pointer is
  // withdrawn before the store goes away.
  manager->SetLoginStore(nullptr);
}

// A unit with a password connects only if the remembered value equals it: 0x1234 against 0x1234
// passes, while 0x9999 or no login fails. A unit whose application is not running fails without
// any password involved.
INSTANTIATE_TEST_SUITE_P(
    Modes, HandshakeModeTest,
    ::testing::Values(ModeCase{"application", true, std::nullopt, 0, true},
                      ModeCase{"loader", false, std::nullopt, 0, false},
                      ModeCase{"password_without_login", true, 0x1234u, 0, false},
                      ModeCase{"password_with_remembered_login", true, 0x1234u, 0x1234u, true},
                      ModeCase{"password_with_wrong_login", true, 0x1234u, 0x9999u, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The skin's texts of the box for a model the program does not know, in each
// language.
class ModelNoticeTexts : public model::TextSource {
 public:
  explicit ModelNoticeTexts(bool chinese) : chinese_(chinese) {}
  std::string LookupText(std::string_view key) const override {
    // Answers just the two keys the notice is built from; any other key reads as an empty text.
    if (key == "${device_not_match}") {
      return chinese_ ? "本程序不支持该功放型号" : "This program does not support the amplifier's model";
    }
    if (key == "${label_gap}") return chinese_ ? "：" : ": ";
    return {};
  }

 private:
  bool chinese_;
};

// A unit of a model the program does not know is named by its number after
// the language's own mark: no ASCII space follows the Chinese full-width colon.
TEST_F(SessionTest, a_unit_of_an_unknown_model_is_named_after_the_languages_mark) {
  // The test needs a number that is in no model record. If 183 were ever added to the table, this
  // stops the test with a clear reason.
  ASSERT_LT(model::findModel(183), 0);
  unit.WithState([](emulator::AmplifierState& s) { s.config.model = 183; });
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    // Declared before the scoped source that refers to it, so it is destroyed after the source has
    // been withdrawn.
    const ModelNoticeTexts texts(chinese);
    const model::ScopedTextSource use_texts(texts);
    // Forgets the calls of the previous language, so each round must produce its own notice.
    view.calls.clear();
    NewManager();
    StartConnectFirst();
    const std::string expected = chinese ? "ShowTips 本程序不支持该功放型号：183"
                                         : "ShowTips This program does not support the "
                                           "amplifier's model: 183";
    EXPECT_TRUE(PumpUntil([&] { return view.Called(expected); }));
    Settle();
  }
}

// The call that connects also disconnects when a unit is already connected. The profile is kept in
// the cache under the unit's key before the live one is reset, as the model id of -1 shows.
TEST_F(SessionTest, connect_button_toggles_a_connected_unit_off_and_saves_its_profile) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  manager->ConnectDSP(true);
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_FALSE(manager->link().IsCmdCtrlEnabled());
  EXPECT_TRUE(session.profile_cache.Contains("VX89-000001"));
  EXPECT_EQ(manager->profile().fwModelId, -1);
}

// Adds the same request several times, for reads that go out as several frames or once per item.
void Append(std::vector<std::string>& list, const char* request, int times = 1) {
  for (int i = 0; i < times; ++i) list.push_back(request);
}

// The read of the compiled-in model (8 outputs, phase shown, input mixer and
// cross-source mixing on, USB device option on) on a page with the ACC, noise
// gate and lock controls. Range reads the link splits into several frames
// appear once per frame: the filters of 8 channels take two, the 31 bands of
// one channel six.
std::vector<std::string> FullPageGolden() {
  // The order matters as much as the content, since the tests compare the whole list. A new
  // request in the read has to be added here at its exact place.
  std::vector<std::string> g;
  for (const char* r :
       {"DSP_SOURCE_SWITCH GET", "DSP_VOLUME GET", "MCU_ACC GET", "MCU_REMOUT_DELAY GET",
        "MCU_USB_POWER GET", "DSP_MUTE GET", "DSP_AMP_MUTE GET", "DSP_NOISE_GATE GET",
        "DSP_NOISE_GATE_DRC_GAIN GET", "DSP_NOISE_GATE_THRESHOLD GET", "FLASH_SCENE_VALID GET",
        "DSP_DELAY_CH GET", "DSP_CH_TYPE GET", "DSP_CH_SOLO GET", "DSP_CH_LINK GET",
        "DSP_CH_LOCK GET"}) {
    Append(g, r);
  }
  Append(g, "DSP_FILTER_SET GET", 2);
  Append(g, "DSP_EQ_BYPASS GET");
  // Eight channels at six frames each make 48 requests.
  Append(g, "DSP_EQ_CH GET", 8 * 6);
  Append(g, "DSP_TRIM_CH GET");
  Append(g, "DSP_MUTE_CH GET");
  Append(g, "DSP_PHASE_CH GET");
  Append(g, "DSP_MIX_CH GET", 6);              // the six sources with inputs
  Append(g, "DSP_INPUT_MIX_CH_TRIM GET", 16);  // one per mixer input of those sources
  Append(g, "DSP_CROSS_SOURCE_MIX GET", 16);
  Append(g, "FLASH_SCENE_NAME GET", 10);
  Append(g, "DSP_OUPUT_BRIDGE GET");
  return g;
}

// Adds the ACC and noise gate controls to the page before the controller reads the unit, so none
// of the optional requests is left out.
TEST_F(SessionTest, scene_read_requests_follow_the_fixed_order) {
  view.controls.insert({"edit_acc", "btn_noise_gate"});
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  EXPECT_EQ(RequestsAfterHandshake(unit), FullPageGolden());
}

TEST_F(SessionTest, scene_read_skips_what_the_page_cannot_show) {
  // Replaces the whole set of controls, so that just the main volume slider remains.
  view.controls = {"slider_main_volume"};
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  std::vector<std::string> expected = FullPageGolden();
  for (const char* gone :
       {"MCU_ACC GET", "MCU_REMOUT_DELAY GET", "DSP_NOISE_GATE GET", "DSP_NOISE_GATE_DRC_GAIN GET",
        "DSP_NOISE_GATE_THRESHOLD GET", "DSP_CH_LOCK GET"}) {
    // Each of these requests occurs once in the full list, so removing the first match is enough.
    // A name that is not in the list would make find return end, which erase must not be given.
    expected.erase(std::find(expected.begin(), expected.end(), gone));
  }
  EXPECT_EQ(RequestsAfterHandshake(unit), expected);
}

TEST_F(SessionTest, stored_scene_read_asks_for_that_scene_in_its_own_order) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  // Drops the requests of the connection, so the list below holds just the read of scene 3.
  unit.Recorder().Clear();
  // Called directly on this thread with the current epoch; a stale one would end the read early.
  ASSERT_TRUE(manager->ReadSceneFromDevice(3, manager->worker_epoch()));
  std::vector<std::string> requests;
  bool all_scene_3 = true;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    if (f.group == device::group::MCU) continue;  // pings
    requests.push_back(std::string(device::CommandName(f.group, f.command)) +
                       (f.op == device::OP_GET ? " GET" : " SET"));
    // The first payload byte of a DSP request is the scene number. One request naming another
    // scene would mix two scenes in the profile.
    if (f.group == device::group::DSP && !f.payload.empty() && f.payload[0] != 3) {
      all_scene_3 = false;
    }
  }
  std::vector<std::string> g;
  // A stored scene is first loaded with a SET, and then only scene values are read. Unlike in the
  // connection read, the delays come after the EQ, and the volume, ACC, noise gate and bridge
  // requests are absent.
  for (const char* r : {"FLASH_SCENE_READ SET", "DSP_CH_TYPE GET", "DSP_CH_LINK GET",
                        "DSP_CH_LOCK GET", "DSP_CH_SOLO GET"}) {
    Append(g, r);
  }
  Append(g, "DSP_FILTER_SET GET", 2);
  Append(g, "DSP_EQ_BYPASS GET");
  Append(g, "DSP_EQ_CH GET", 8 * 6);
  for (const char* r :
       {"DSP_DELAY_CH GET", "DSP_TRIM_CH GET", "DSP_MUTE_CH GET", "DSP_PHASE_CH GET"}) {
    Append(g, r);
  }
  Append(g, "DSP_MIX_CH GET", 6);
  Append(g, "DSP_INPUT_MIX_CH_TRIM GET", 16);
  Append(g, "DSP_CROSS_SOURCE_MIX GET", 16);
  Append(g, "FLASH_SCENE_NAME GET", 10);
  EXPECT_EQ(requests, g);
  EXPECT_TRUE(all_scene_3) << "every DSP request names scene 3";
}

TEST_F(SessionTest, bridge_read_asks_for_the_number_of_output_pairs) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  const auto frames = unit.Recorder().Received();
  auto bridge = std::find_if(frames.begin(), frames.end(), [](const emulator::Frame& f) {
    return f.group == device::group::DSP && f.command == device::DSP_OUPUT_BRIDGE;
  });
  ASSERT_NE(bridge, frames.end());
  // The last payload byte is a count. Eight outputs in pairs of two give 4.
  EXPECT_EQ(bridge->payload.back(), 4) << "8 outputs are 4 pairs, not a last index of 3";
}

// The epoch moves during the ninth EQ frame. Frames 1 to 6 are channel 0 and 7 to 12 channel 1, so
// the ninth is the third of channel 1. That request finishes, the check before the next channel
// sees the stale epoch, and the count stops at 12.
TEST_F(SessionTest, an_epoch_that_goes_stale_among_the_eq_requests_ends_the_read_before_trims) {
  int eq_requests = 0;
  unit.SetHandler(device::group::DSP, device::DSP_EQ_CH, emulator::Op::kGet,
                  [&](emulator::CommandContext& ctx) {
                    // Channel 1. The unit answers inside the link's send lock; the epoch
                    // moves on another thread, as a disconnect on the UI thread would.
                    if (++eq_requests == 9) std::thread(device::InvalidateWorkerEpoch).join();
                    ctx.Ack();
                  });
  NewManager();
  StartConnectFirst();
  // The log line is the sign that the worker noticed the stale epoch and ended without reporting a
  // failure.
  EXPECT_TRUE(PumpUntil([&] {
    return LoggedContaining("ReadMcuValueThread ignores sync failure from stale device context");
  }));
  Settle();
  const std::vector<std::string> requests = RequestsAfterHandshake(unit);
  // A channel's request is six frames; the one in flight completes.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "DSP_EQ_CH GET"), 12);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "DSP_TRIM_CH GET"), 0);
  EXPECT_FALSE(Logged("PC_UI_Status_Init done\n"));
  // No connected message may be posted, or the page would show a connection that has already been
  // given up.
  EXPECT_EQ(router.Count(WM_DSP_CONNECTED), 0);
  EXPECT_NE(view.button, ConnectButtonState::kConnected);
}

// Id 55 belongs to no model, so the device is closed again. What must not appear is the connection
// failure box, as the unit did answer; the log names the mismatch.
TEST_F(SessionTest, a_firmware_id_no_model_has_ends_disconnected_without_a_box) {
  unit.WithState([](emulator::AmplifierState& s) { s.config.model = 55; });
  NewManager();
  StartConnectFirst();
  EXPECT_TRUE(PumpUntil([&] { return router.Count(WM_DSP_DISCONNECTED) == 1; }));
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_FALSE(view.Called("ShowTips ${device_connect_fail}"));
  EXPECT_TRUE(LoggedContaining("not equal to support ids"));
}

// One model setting governs both checks: with mCheckID off, the link is told to skip the model
// check of upgrade images too.
TEST_F(SessionTest, without_the_model_id_check_upgrade_images_are_not_checked_either) {
  model::ModelConfig record = model::CompiledInModel();
  record.mCheckID = false;
  model::ScopedModelTableForTest table({record});
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  EXPECT_EQ(manager->link().check_model_id(), 0);
  // The table is a local and goes away at the end of the test, so the controller built on it is
  // destroyed first.
  DestroyManager();
}

// Two records share one firmware id, so the id alone cannot decide. The page is asked, its answer
// 1 becomes the current model, and it is stored under the unit's key for this unit.
TEST_F(SessionTest, a_firmware_id_of_two_models_lets_the_user_choose) {
  model::ModelConfig record = model::CompiledInModel();
  model::ScopedModelTableForTest table({record, record});
  view.model_choice = 1;
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  EXPECT_TRUE(view.Called("ChooseModel 89"));
  EXPECT_EQ(model::GetCurrentModelIndex(), 1);
  EXPECT_EQ(device::DeviceRegistry::Instance().GetSwModelIdx("VX89-000001"), 1);
  DestroyManager();
}

// The unit reports model 77, whose record names another skin, so connecting ends with the window
// being closed for a reload and not with a failure. The switch is recorded in the current model
// index and in the changed flag.
TEST_F(SessionTest, a_unit_of_a_model_with_another_skin_reloads_the_window_without_a_box) {
  model::ModelConfig current = model::CompiledInModel();
  model::ModelConfig other = current;
  other.mFwModelID = 77;
  std::u16string_view skin = u"skin_other";
  // Clears the whole buffer before copying, so no tail of a longer old path remains and the new
  // one ends in a zero.
  std::fill(std::begin(other.mSkinPath), std::end(other.mSkinPath), u'\0');
  std::copy(skin.begin(), skin.end(), other.mSkinPath);
  model::ScopedModelTableForTest table({current, other});
  unit.WithState([](emulator::AmplifierState& s) { s.config.model = 77; });
  NewManager();
  StartConnectFirst();
  // The read decides the switch before this thread runs the handshake's value
  // message, which would decide it too (and end the read as stale instead).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LoggedContaining("mcuConnectDSP = ") && std::chrono::steady_clock::now() < end) {
    // Sleeps and does not pump, because pumping would run the handshake's message on this thread.
    // The 20 s limit keeps a missing log line from hanging the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(PumpUntil([&] { return router.Count(platform::WM_CLOSE) == 1; }));
  Settle();
  EXPECT_TRUE(device::ModelChangedFlag());
  EXPECT_EQ(model::GetCurrentModelIndex(), 1);
  EXPECT_FALSE(view.Called("ShowTips ${device_connect_fail}"));
  // Either the handshake report on the UI thread or the connect worker
  // switches the model first; both close the window for the reload.
  EXPECT_TRUE(LoggedContaining("PostMessage WM_CLOSE with 1"));
  DestroyManager();  // the main window closes and takes the controller with it
  // The flag is not part of the controller and outlives it, so it is put back for the tests that
  // follow.
  device::SetModelChangedFlag(false);
}

// The login lives in two places, the store and the link. Clearing must empty both, and the page is
// told once through a message, which Pump delivers before the checks.
TEST_F(SessionTest, clearing_the_local_login_forgets_it_everywhere) {
  MemoryLoginStore store;
  store.Remember(0x1234);
  NewManager().SetLoginStore(&store);
  EXPECT_EQ(manager->ReadCachedAuthValue(), 0x1234u);
  manager->link().SetLogin(0x1234, u"user", u"secret");
  manager->ClearLocalAuthCache();
  Pump();
  EXPECT_EQ(manager->ReadCachedAuthValue(), 0u);
  EXPECT_EQ(manager->link().login_token(), 0);
  EXPECT_TRUE(manager->link().login_password().empty());
  EXPECT_EQ(router.Count(WM_AUTH_CACHE_CLEARED), 1);
  manager->SetLoginStore(nullptr);
  EXPECT_EQ(manager->ReadCachedAuthValue(), 0u) << "no login feature, no value";
}

// The controller takes its layout and checks from the model that is current when it is built, so
// the table with 6 outputs has to be in place before NewManager.
TEST_F(SessionTest, construction_follows_the_model) {
  model::ModelConfig record = model::CompiledInModel();
  record.mOUT_CHANNEL_NUMBER = 6;
  record.mCheckID = false;
  model::ScopedModelTableForTest table({record});
  NewManager();
  EXPECT_EQ(manager->profile().outChannelCount, 6) << "the six-channel layout";
  EXPECT_EQ(manager->link().check_model_id(), 0) << "no model id check of upgrade images";
  EXPECT_TRUE(view.Called("ShowVersionCaptions  v6.8.16| v1.47|1"));
  DestroyManager();
}

// The count is one past the last valid index and -1 lies just before the first. Both must return
// before the current model is changed or a switch is logged.
TEST_F(SessionTest, set_model_outside_the_table_does_nothing) {
  NewManager();
  manager->SetModel(model::GetModelCount());
  manager->SetModel(-1);
  EXPECT_EQ(model::GetCurrentModelIndex(), 0);
  EXPECT_FALSE(LoggedContaining("model-switch"));
}

}  // namespace
}  // namespace velmox::control::testing
