// The device list, nicknames, selection and plug events, and the per-device
// Profile cache with its firmware checks, against several emulated units.
#include "control/device_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "control/settings_notice.h"
#include "device/command_codes.h"
#include "model/shell_services.h"
#include "platform/profile.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

// Builds the config of a further emulated unit. Only the serial number and the USB port differ
// between units here, and the rest keeps the config's defaults. Tests hand the result to
// `bus.Add`, beside the unit the fixture already provides.
emulator::AmplifierConfig Unit(std::u16string serial, std::string port) {
  emulator::AmplifierConfig config;
  config.serial_number = std::move(serial);
  config.port_path = std::move(port);
  return config;
}

TEST(DeviceListText, nickname_key_is_the_hash_of_the_device_key) {
  // The hash multiplies by 31 and adds the next character: 97 * 31 + 98 = 3105, which is 0xc21.
  // The ini key below is that value as eight lower-case hex digits after "dev_".
  EXPECT_EQ(HashWideString(u"ab"), 97u * 31u + 98u);
  EXPECT_EQ(NickNameIniKey("ab"), "dev_00000c21");
  // Spaces and tabs go at both ends, while the blank inside the text stays.
  EXPECT_EQ(TrimBlanks(std::string_view("  VX 1 \t")), "VX 1");
}

TEST_F(SessionTest, units_are_listed_by_stable_key_with_blank_free_serials) {
  // The blanks around this serial must not reach the key, or the same unit could be stored under
  // two names. The next unit has an empty serial and falls back to its port path.
  bus.Add(Unit(u"  SN-2 ", "1-2"));
  bus.Add(Unit(u"", "1-3.4"));
  NewManager().UpdateDeviceList();
  const auto devices = session.devices.Snapshot();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].key, "VX89-000001");
  EXPECT_EQ(devices[1].key, "SN-2");
  EXPECT_EQ(devices[2].key, "usb-1-3.4") << "no serial number: the USB port names the unit";
  EXPECT_EQ(view.items.size(), 3u);
  EXPECT_EQ(devices[1].nickname, "SN-2") << "no nickname stored: the key is shown";
}

TEST_F(SessionTest, nickname_is_saved_per_unit_and_blanks_restore_the_key) {
  NewManager().UpdateDeviceList();
  // EditDeviceName works on the selected unit, so a selection has to exist before the edit starts.
  manager->SelectFirstDevice();
  manager->EditDeviceName();
  ASSERT_TRUE(view.editing);
  view.editor_text = "  Boot amp ";
  manager->CommitDeviceName();
  EXPECT_FALSE(view.editing);
  EXPECT_EQ(session.devices.Selection().nickname, "Boot amp");
  const auto ini = platform::GetIniFilePath();
  EXPECT_EQ(
      platform::GetPrivateProfileString("DeviceNickNames", NickNameIniKey("VX89-000001"), "", ini),
      "Boot amp");
  // The second section uses the same hashed entry name but stores the plain key with the nickname,
  // split by a bar, since the hash cannot be turned back into the key.
  EXPECT_EQ(
      platform::GetPrivateProfileString("DeviceMappings", NickNameIniKey("VX89-000001"), "", ini),
      "VX89-000001|Boot amp");
  manager->UpdateDeviceList();
  EXPECT_EQ(view.items[0].second, "Boot amp");

  // A text of blanks alone trims to nothing, which counts as "no nickname" and not as a nickname
  // of zero length, so the key is shown again.
  manager->EditDeviceName();
  view.editor_text = "   ";
  manager->CommitDeviceName();
  EXPECT_EQ(session.devices.Selection().nickname, "VX89-000001");
}

// The language texts of the notice, as the skin's files have them.
class NoticeTexts : public model::TextSource {
 public:
  // The first text takes two values in a fixed order, the file and then the reason, and the
  // expected tip further down is built the same way. An unknown key gives an empty string.
  std::string LookupText(std::string_view key) const override {
    if (key == "${settings_not_saved}") return "Settings are not kept: %s cannot be written. %s";
    if (key == "${settings_read_only}") return "It is read-only.";
    if (key == "${settings_hard_links}") return "It has hard links.";
    if (key == "${settings_not_regular}") return "It is not a regular file.";
    return {};
  }
};

// A settings file the user made read-only or hard-linked, or a pipe in its
// place: the nickname is kept in the list for this run, the file is left as
// it is, and the user is told once, naming the file and the reason.
TEST_F(SessionTest, a_nickname_that_cannot_be_saved_is_kept_and_the_user_is_told_once) {
  namespace fs = std::filesystem;
  const NoticeTexts texts;
  // `texts` is declared before this scope object, so it is destroyed after it and outlives its use
  // as the text source.
  const model::ScopedTextSource use_texts(texts);
  const fs::path ini = platform::GetIniFilePath();
  const fs::path other_name = ini.parent_path() / "other-name.ini";
  // Known content, compared again after the commits to show that a refused save did not alter or
  // truncate the file.
  const std::string content = "[config]\nlan=1\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"read-only",
       [&] {
         std::ofstream(ini) << content;
         // This replaces the whole permission set, leaving the owner's read bit alone. The file is
         // written first because it could not be opened for writing in the usual way afterwards.
         fs::permissions(ini, fs::perms::owner_read);
       },
       "It is read-only."},
      {"hard-linked",
       [&] {
         std::ofstream(ini) << content;
         // The second name raises the link count of the file to two, which is the state this case
         // is about.
         fs::create_hard_link(ini, other_name);
       },
       "It has hard links."},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
       "It is not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(ini.parent_path());
    // Both names go before each case. A leftover read-only file or pipe would disturb the next
    // write, and a leftover second name would make create_hard_link fail. Removing a file that
    // does not exist is no error.
    fs::remove(ini);
    fs::remove(other_name);
    c.make();
    // Taken after `make` and before the manager runs, so it describes the state the user left.
    const auto status_before = fs::status(ini);
    // The notice is given once per run, and the three cases share one process. Without this reset
    // the later cases would count no notice.
    ForgetSettingsWriteNotice();  // a new start
    NewManager().UpdateDeviceList();
    manager->SelectFirstDevice();
    view.calls.clear();
    // Two failed saves in a row: the second nickname must still replace the first in the list, yet
    // add no second notice.
    for (const char* name : {"Boot amp", "Kick amp"}) {
      manager->EditDeviceName();
      view.editor_text = name;
      manager->CommitDeviceName();
    }
    EXPECT_EQ(session.devices.Selection().nickname, "Kick amp");
    EXPECT_EQ(view.items[0].second, "Kick amp");
    int notices = 0;
    for (const std::string& call : view.calls) {
      // The view records each call as one line that starts with the method's name, followed by its
      // arguments.
      if (!call.starts_with("ShowTips")) continue;
      ++notices;
      EXPECT_EQ(call, "ShowTips Settings are not kept: " + ini.string() + " cannot be written. " +
                          c.reason);
    }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(fs::status(ini).type(), status_before.type());
    EXPECT_EQ(fs::status(ini).permissions(), status_before.permissions());
    // The pipe is skipped because opening it for reading would block until some writer opens it.
    if (fs::is_regular_file(ini)) {
      std::ifstream in(ini);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    }
  }
  // Removes the pipe of the last case and resets the notice, so that later tests start without
  // either. The second name was already removed when that case began.
  fs::remove(ini);
  ForgetSettingsWriteNotice();
}

TEST_F(SessionTest, switching_the_selection_while_editing_drops_the_edit) {
  bus.Add(Unit(u"SN-2", "1-2"));
  NewManager().UpdateDeviceList();
  manager->SelectFirstDevice();
  manager->EditDeviceName();
  // The edit was begun for the first unit. The text is typed after the switch, so a commit that
  // ignored the switch would rename the wrong unit, SN-2.
  manager->SelectDeviceByIndex(1);
  view.editor_text = "Renamed";
  manager->CommitDeviceName();
  EXPECT_EQ(session.devices.Selection().nickname, "SN-2");
}

TEST_F(SessionTest, select_device_finds_a_path_in_other_letter_case) {
  NewManager().UpdateDeviceList();
  std::string path = bus.PathOf(unit);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(manager->SelectDevice(path), 0);
  EXPECT_EQ(session.devices.Selection().key, "VX89-000001");
  // An unknown path gives -1 and also clears the selection made just before; it does not keep the
  // old unit.
  EXPECT_EQ(manager->SelectDevice("/dev/none"), -1);
  EXPECT_TRUE(session.devices.Selection().empty());
}

TEST_F(SessionTest, plugging_a_second_unit_while_connected_only_lists_it) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  auto& second = bus.Add(Unit(u"SN-2", "1-2"));
  manager->DevicePlugin(bus.PathOf(second));
  Settle();
  // The list grows from one to two, while selection, button and shown item stay with the connected
  // unit.
  EXPECT_EQ(view.items.size(), 2u);
  EXPECT_EQ(session.devices.Selection().key, "VX89-000001");
  EXPECT_EQ(view.button, ConnectButtonState::kConnected);
  EXPECT_EQ(view.selected_item, 0);
}

TEST_F(SessionTest, unplugging_the_connected_unit_disconnects_and_selects_the_next) {
  auto& second = bus.Add(Unit(u"SN-2", "1-2"));
  (void)second;
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  bus.Unplug(unit);
  // The event comes with an empty argument, so it does not name the unit that left. The unit is
  // taken off the bus first, so that the list can already show its absence.
  manager->DevicePlugOut({});
  Settle();
  EXPECT_EQ(view.button, ConnectButtonState::kDisconnected);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  // The next unit is selected but not connected: the button stays at disconnected and the link
  // stays closed.
  EXPECT_EQ(session.devices.Selection().key, "SN-2");
  EXPECT_EQ(view.Count("ShowTips"), 1) << "the unplug message";
  manager->UpdateDeviceList();
  EXPECT_FALSE(session.profile_cache.Contains("VX89-000001"))
      << "an unplugged unit loses its cached Profile with the next list";
}

TEST_F(SessionTest, unplugging_another_unit_only_refreshes_the_list) {
  auto& second = bus.Add(Unit(u"SN-2", "1-2"));
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  bus.Unplug(second);
  manager->DevicePlugOut({});
  Settle();
  EXPECT_EQ(view.items.size(), 1u);
  EXPECT_EQ(view.button, ConnectButtonState::kConnected);
  // The counterpart of the test above: with the connected unit still present, the same event gives
  // no message.
  EXPECT_EQ(view.Count("ShowTips"), 0);
}

TEST_F(SessionTest, plug_events_wait_for_an_upgrade_stage_and_are_deferred_by_a_recovery) {
  NewManager();
  // The stage is set directly in the link's atomic status, so no real upgrade has to run. Storing
  // 0 below ends it.
  manager->link().upgrade_status().store(static_cast<int>(device::UpgradeStatus::UPG_START));
  manager->DevicePlugin(bus.PathOf(unit));
  EXPECT_TRUE(view.items.empty()) << "dropped during an upgrade stage";
  manager->link().upgrade_status().store(0);

  manager->recovery_active_.store(1);
  // Two events arrive during the recovery, but the flag holds 1 and not a count. One refresh
  // afterwards covers both, as the single posted message below shows.
  manager->DevicePlugin(bus.PathOf(unit));
  manager->DevicePlugOut({});
  EXPECT_TRUE(view.items.empty());
  EXPECT_EQ(manager->deferred_device_event_.load(), 1) << "remembered once, never lost";
  manager->recovery_active_.store(0);
  manager->PostDeferredDeviceEvent();
  Pump();
  EXPECT_EQ(router.Count(WM_DEFERRED_DEVICE_EVENT), 1);
  EXPECT_EQ(manager->deferred_device_event_.load(), 0);
}

TEST_F(SessionTest, choosing_the_selected_unit_again_keeps_it_and_an_index_past_the_list_clears) {
  NewManager().UpdateDeviceList();
  manager->SelectFirstDevice();
  // SetDevice takes its index from the item shown in the view, so setting this field stands for
  // the user's choice in the list.
  view.selected_item = 0;
  manager->SetDevice();
  EXPECT_EQ(session.devices.Selection().key, "VX89-000001");
  EXPECT_FALSE(manager->link().IsDeviceOpen()) << "no reconnect for the same unit";
  view.selected_item = 5;
  manager->SetDevice();
  EXPECT_TRUE(session.devices.Selection().empty());
}

TEST_F(SessionTest, connect_does_nothing_during_an_upgrade_stage_or_a_recovery) {
  NewManager().UpdateDeviceList();
  manager->SelectFirstDevice();
  for (auto status : {device::UpgradeStatus::UPG_ENTER, device::UpgradeStatus::UPG_START}) {
    manager->link().upgrade_status().store(static_cast<int>(status));
    manager->ConnectDSP(true);
    EXPECT_FALSE(manager->link().IsDeviceOpen());
  }
  // Back to 0, so that the recovery flag alone has to stop the next attempt.
  manager->link().upgrade_status().store(0);
  manager->recovery_active_.store(1);
  manager->ConnectDSP(true);
  EXPECT_FALSE(manager->link().IsDeviceOpen());
  EXPECT_TRUE(Logged("[factory-reset] ignore ConnectDSP while recovery is active\n"));
  manager->recovery_active_.store(0);
  // The count covers all three refused attempts, two upgrade stages and one recovery.
  EXPECT_EQ(view.Count("SetConnectButton"), 0) << "the button is left alone";
}

// ---- Profile cache ----------------------------------------------------------

TEST_F(SessionTest, a_profile_without_firmware_id_is_not_cached) {
  NewManager().UpdateDeviceList();
  manager->SelectFirstDevice();
  // No connection was made, so the firmware model id was never read and the save is refused with
  // false. The unit is selected, so a missing selection is not the reason.
  EXPECT_FALSE(manager->SaveProfileCache("device-switch", false));
  EXPECT_TRUE(LoggedContaining("skip profile cache save because FW_MODEL_ID is unknown"));
  EXPECT_FALSE(session.profile_cache.Contains("VX89-000001"));
}

TEST_F(SessionTest, second_connect_restores_the_cached_profile_without_a_full_read) {
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  // These values mark the Profile that goes into the cache. The last two must not survive the
  // restore: 12 is no valid output index and becomes 0, and the Bluetooth version has to be asked
  // again.
  manager->profile().mainVolume = 33;
  manager->profile().currOutChannel = 12;  // beyond the 8 outputs
  manager->profile().btVerValid = 1;
  manager->ConnectDSP(true);  // toggles off, caching the Profile
  Settle();
  // Drops the frames of the first connect with its full read, so the count below belongs to the
  // second connect alone.
  unit.Recorder().Clear();
  manager->ConnectDSP(true);
  ASSERT_TRUE(PumpUntil([&] { return view.button == ConnectButtonState::kConnected; }));
  Settle();
  EXPECT_TRUE(LoggedContaining("restore cached profile device=VX89-000001"));
  EXPECT_EQ(manager->profile().currOutChannel, 0);
  EXPECT_TRUE(view.Called("ShowProfile"));
  int dsp_requests = 0;
  for (const emulator::Frame& f : unit.Recorder().Received()) {
    if (f.group == device::group::DSP) {
      ++dsp_requests;
      EXPECT_EQ(f.command, device::DSP_VOLUME) << "only the main volume is read again";
    }
  }
  EXPECT_EQ(dsp_requests, 1);
  // The handshake's report asks before command control is back on; the
  // watchdog asks again.
  EXPECT_TRUE(PumpUntil([&] { return manager->profile().btVerValid == 1; }))
      << "the Bluetooth version was cleared on restore and asked again";
}

TEST_F(SessionTest, switching_units_caches_the_old_units_profile) {
  bus.Add(Unit(u"SN-2", "1-2"));
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  view.selected_item = 1;
  manager->SetDevice();
  ASSERT_TRUE(PumpUntil([&] { return view.button == ConnectButtonState::kConnected; }));
  Settle();
  EXPECT_TRUE(session.profile_cache.Contains("VX89-000001"));
  EXPECT_EQ(session.devices.Selection().key, "SN-2");
  std::string path;
  std::int32_t hid_session = 0;
  // Asks the link itself which path it has open, since a changed selection alone would not prove
  // that the connection moved to the second unit.
  ASSERT_TRUE(manager->link().GetDevicePath(path, hid_session));
  EXPECT_EQ(path, session.devices.Selection().path);
}

// One firmware version with the number of messages it must cause: a forced update for an older
// version, a notice for a newer one.
struct VersionCase {
  const char* name;
  std::uint8_t major, minor;
  int force_update_posts, newer_posts;
};

class FirmwareVersionTest : public SessionTest,
                            public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersionTest, compares_the_units_firmware_with_the_expected_one) {
  const VersionCase& c = GetParam();
  // The version is set before connecting, because the manager learns it from the unit during the
  // connect.
  unit.WithState([&](emulator::AmplifierState& s) {
    s.config.firmware_major = c.major;
    s.config.firmware_minor = c.minor;
  });
  NewManager();
  ASSERT_TRUE(ConnectFirst());
  EXPECT_EQ(router.Count(WM_NEED_FORCE_UPDATE), c.force_update_posts);
  EXPECT_EQ(router.Count(WM_DSP_FW_NEW), c.newer_posts);
  EXPECT_EQ(manager->profile().fwMainVer, c.major);
  EXPECT_EQ(manager->profile().fwSlaveVer, c.minor);
}

// Versions compare by major number first: 2.0 is newer than 1.47 although its minor 0 is below 47.
// The case names use underscores because gtest allows no dots in test names.
INSTANTIATE_TEST_SUITE_P(Versions, FirmwareVersionTest,
                         ::testing::Values(VersionCase{"older_1_46", 1, 46, 1, 0},
                                           VersionCase{"newer_2_0", 2, 0, 0, 1},
                                           VersionCase{"expected_1_47", 1, 47, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmox::control::testing
