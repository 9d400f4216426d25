// The value callbacks: what each reported value changes in the Profiles and
// what the main page is told, with out-of-range numbers from the unit refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "device/command_codes.h"
#include "device/value_records.h"
#include "model/model_config.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {
namespace {

using platform::MakeRecord;
using RecordMaker = std::function<std::unique_ptr<platform::MessageRecord>()>;

// One reported value and its expected effect. code and value travel as wParam and lParam of the
// message; values that need more than one number come in a record instead, and then value is 0.
struct ValueCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  platform::UINT message;
  platform::WPARAM code;
  platform::LPARAM value;
  // A maker rather than a record, because the message takes ownership through a unique_ptr and the
  // table is const. An empty maker stands for a message without a record.
  RecordMaker record;
  std::function<void(EqualizerManager&)> check;  // what the Profiles hold afterwards
  std::vector<std::string> shown;                // the view calls, in order
};

class ValueCallbackTest : public SessionTest, public ::testing::WithParamInterface<ValueCase> {};

// Runs one table row: puts the profiles into a known state, hands the message straight to the
// manager, then checks the stored data and the complete list of view calls. No unit is connected,
// so the message is the only source of change.
TEST_P(ValueCallbackTest, stores_the_value_and_refreshes_only_what_shows_it) {
  const ValueCase& c = GetParam();
  view.controls.insert("slider_acc");
  NewManager();
  // The selected output decides which reports reach the page: an EQ band of output 1 is shown,
  // while one of output 4 only schedules a redraw.
  manager->profile().currOutChannel = 1;
  // The mix mask rows report source 3, so they concern the source on display. The source switch
  // rows expect 2 or the optical source, so a report that was ignored would show up.
  manager->profile().source = 3;
  manager->profile().inputs[3][1] = 0;     // nothing routed to output 1
  manager->profile().inputs[3][2] = 0b10;  // input 1 routed to output 2
  // Cleared beforehand so that the stored-scene band row can prove that the report leaves the flag
  // alone.
  manager->scene_profile(2).GetChannelEqBands(1)[2].enable = 0;
  // Forgets the calls made while the manager was built; only those caused by the message may
  // remain.
  view.calls.clear();
  platform::Message m{window, c.message, c.code, c.value, c.record ? c.record() : nullptr};
  manager->HandleSessionMessage(m);
  c.check(*manager);
  // Compares the whole list in order, so an empty `shown` demands that the page is not touched at
  // all.
  EXPECT_EQ(view.calls, c.shown);
}

// Builds a band report whose frequency of 1000 and gain of -4 serve as markers: a row for an
// accepted band looks for them, and a row for a refused band checks that 1000 did not arrive.
device::DspEqBandRecord Band(int scene, int channel, int band, int type) {
  return device::DspEqBandRecord{scene, channel, band, 1000, 2.5f, -4.0f, type};
}

// Packs link pairs into a record, one pair per byte. Bytes not given stay 0, which reads as output
// 0 paired with itself, so the receiver has to skip such pairs. The copy has no bounds check:
// pairs must fit into r.links.
device::DspLinkRecord Link(int scene, int flag, std::initializer_list<std::uint8_t> pairs) {
  device::DspLinkRecord r{scene, flag, {}};
  std::copy(pairs.begin(), pairs.end(), r.links.begin());
  return r;
}

// Numbers in the rows follow a few conversions. Source codes start at 81, so 83 is source 2.
// Volume is stored with 60 added and capped at 66: 0 gives 60, and 10 would give 70 but ends at
// 66. Scene 0 is the current profile, while scene n from 1 to 10 is scene_profile(n - 1), which is
// why scene 11 is refused. Rows for refused input expect no view calls, besides unchanged data
// where there is a field to look at.
const ValueCase kDspCases[] = {
    {"source_code_83_is_bluetooth",
     device::WM_READ_DSP_VALUE,
     device::DSP_SOURCE_SWITCH,
     83,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().source, 2); },
     {"ShowInputSource 2"}},
    // This model has no low-level inputs: the first source it lists.
    {"source_code_outside_81_to_90_is_a_listed_source",
     device::WM_READ_DSP_VALUE,
     device::DSP_SOURCE_SWITCH,
     0x50,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().source, model::kSourceOpt); },
     {"ShowInputSource 0"}},
    {"volume_0_shows_60",
     device::WM_READ_DSP_VALUE,
     device::DSP_VOLUME,
     0,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().mainVolume, 60); },
     {"ShowMainVolume 60 60.0"}},
    {"volume_10_is_clamped_to_the_slider",
     device::WM_READ_DSP_VALUE,
     device::DSP_VOLUME,
     10,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().mainVolume, 66); },
     {"ShowMainVolume 66 66.0"}},
    {"eq_band_of_scene_3_goes_to_record_2_unshown",
     device::WM_READ_DSP_VALUE,
     device::DSP_EQ_CH,
     0,
     [] { return MakeRecord(Band(3, 1, 2, 0)); },
     [](EqualizerManager& e) {
       // Scene 3 lands in record 2, since stored scenes count from 1 and records from 0.
       const model::EqBand& b = e.scene_profile(2).GetChannelEqBands(1)[2];
       EXPECT_EQ(b.freq, 1000);
       EXPECT_FLOAT_EQ(b.gain, -4.0f);
       EXPECT_EQ(b.enable, 0) << "only scene 0 bands are enabled";
     },
     {}},
    {"all_pass_band_of_the_current_channel_has_no_gain",
     device::WM_READ_DSP_VALUE,
     device::DSP_EQ_CH,
     0,
     [] { return MakeRecord(Band(0, 1, 5, model::kEqAllPass)); },
     [](EqualizerManager& e) {
       const model::EqBand& b = e.profile().GetChannelEqBands(1)[5];
       // The report carried -4, but an all-pass band keeps no gain, so 0 is stored in its place.
       EXPECT_FLOAT_EQ(b.gain, 0.0f);
       // Bands of the current scene are switched on by their report, unlike the stored-scene band
       // above.
       EXPECT_EQ(b.enable, 1);
       EXPECT_EQ(b.type, model::kEqAllPass);
     },
     {"ShowEqBand 1 5", "ScheduleEqRefresh"}},
    {"band_of_another_channel_only_schedules_the_redraw",
     device::WM_READ_DSP_VALUE,
     device::DSP_EQ_CH,
     0,
     [] { return MakeRecord(Band(0, 4, 0, 0)); },
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().GetChannelEqBands(4)[0].freq, 1000); },
     {"ScheduleEqRefresh"}},
    {"band_index_at_the_band_count_is_refused",
     device::WM_READ_DSP_VALUE,
     device::DSP_EQ_CH,
     0,
     [] { return MakeRecord(Band(0, 1, 31, 0)); },
     [](EqualizerManager& e) { EXPECT_NE(e.profile().GetChannelEqBands(1)[30].freq, 1000); },
     {}},
    {"eq_band_of_scene_11_is_refused",
     device::WM_READ_DSP_VALUE,
     device::DSP_EQ_CH,
     0,
     [] { return MakeRecord(Band(11, 1, 2, 0)); },
     [](EqualizerManager& e) { EXPECT_NE(e.profile().GetChannelEqBands(1)[2].freq, 1000); },
     {}},
    {"delay_of_channel_40_is_refused",
     device::WM_READ_DSP_VALUE,
     device::DSP_DELAY_CH,
     0,
     [] {
       // Output 40 has no entry that could be checked, so this row relies on the empty view list
       // alone.
       return MakeRecord(device::DspChannelFloatRecord{0, 40, 1.5f});
     },
     [](EqualizerManager&) {},
     {}},
    {"delay_of_the_current_scene_is_shown",
     device::WM_READ_DSP_VALUE,
     device::DSP_DELAY_CH,
     0,
     [] {
       // Output 3 is not the selected one, yet its delay is shown: unlike EQ bands, delays are not
       // filtered by the selected output.
       return MakeRecord(device::DspChannelFloatRecord{0, 3, 1.5f});
     },
     [](EqualizerManager& e) { EXPECT_FLOAT_EQ(e.profile().outChannels[3].delay, 1.5f); },
     {"ShowChannelDelay 3 1.500"}},
    {"trim_takes_the_slider_position",
     device::WM_READ_DSP_VALUE,
     device::DSP_TRIM_CH,
     0,
     [] {
       // The slider works in tenths: -3.26 rounds to position -33, and the profile then takes -3.3
       // from that position, so page and profile agree.
       return MakeRecord(device::DspChannelFloatRecord{0, 2, -3.26f});
     },
     [](EqualizerManager& e) { EXPECT_NEAR(e.profile().outChannels[2].gain, -3.3f, 1e-5); },
     {"ShowChannelTrim 2 -33"}},
    {"trim_of_a_stored_scene_is_kept_as_received",
     device::WM_READ_DSP_VALUE,
     device::DSP_TRIM_CH,
     0,
     [] {
       // Scene 2 is record 1. No slider is involved for a stored scene, so -3.26 is not rounded to
       // tenths.
       return MakeRecord(device::DspChannelFloatRecord{2, 2, -3.26f});
     },
     [](EqualizerManager& e) { EXPECT_FLOAT_EQ(e.scene_profile(1).outChannels[2].gain, -3.26f); },
     {}},
    {"mix_mask_of_the_shown_source",
     device::WM_READ_DSP_VALUE,
     device::DSP_MIX_CH,
     0,
     [] {
       // The fields are scene, source, output and mask; 0x21 has bits 0 and 5 set, which are
       // inputs 0 and 5. The page is told because source 3 is the selected one.
       return MakeRecord(device::DspMixMaskRecord{0, 3, 5, 0x21});
     },
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().inputs[3][5], 0x21); },
     {"ShowRouting 5 0x21"}},
    {"mix_mask_of_output_8_is_refused",
     device::WM_READ_DSP_VALUE,
     device::DSP_MIX_CH,
     0,
     [] {
       // Outputs run from 0 to 7, so 8 is the first number that must be refused.
       return MakeRecord(device::DspMixMaskRecord{0, 3, 8, 0x21});
     },
     [](EqualizerManager& e) { EXPECT_NE(e.profile().inputs[3][8], 0x21); },
     {}},
    {"link_pair_01_makes_partners",
     device::WM_READ_DSP_VALUE,
     device::DSP_CH_LINK,
     0,
     [] {
       // Each byte holds two output numbers, one per hex digit. 0x01 links outputs 0 and 1. 0x00
       // and 0x11 pair an output with itself and 0x80 names output 8, which does not exist, so
       // these three must leave no trace.
       return MakeRecord(Link(0, 1, {0x01, 0x00, 0x11, 0x80}));
     },
     [](EqualizerManager& e) {
       // A link is stored on both sides: each partner holds the other's index.
       EXPECT_EQ(e.profile().linkOutputs[0], 1);
       EXPECT_EQ(e.profile().linkOutputs[1], 0);
       // -1 means no partner. Output 1 keeps partner 0 although the later byte 0x11 names it
       // again.
       for (int ch = 2; ch < 8; ++ch) EXPECT_EQ(e.profile().linkOutputs[ch], -1) << ch;
       EXPECT_EQ(e.profile().lockMode, 1);
     },
     {"ShowLinkLock 1 1", "ReselectChannel 1"}},
    {"link_of_a_stored_scene_sets_only_its_mode",
     device::WM_READ_DSP_VALUE,
     device::DSP_CH_LINK,
     0,
     [] { return MakeRecord(Link(4, 1, {0x01})); },
     [](EqualizerManager& e) {
       // Scene 4 is record 3. The current profile is checked too, because a stored scene's report
       // must not switch its mode.
       EXPECT_EQ(e.scene_profile(3).linkMode, 1);
       EXPECT_EQ(e.profile().linkMode, 0);
     },
     {}},
    {"input_mix_trim_0_of_a_routed_input_is_100",
     device::WM_READ_DSP_VALUE,
     device::DSP_INPUT_MIX_CH_TRIM,
     0,
     [] {
       device::DspInputMixTrimRecord r{0, 3, 1, 1, 3, {}};
       // The record starts at output 1, so trims[0] belongs to output 1 and trims[2] to output 3.
       r.trims = {0, 0, 7};  // outputs 1, 2, 3
       return MakeRecord(r);
     },
     [](EqualizerManager& e) {
       // A reported 0 is ambiguous and the routing decides. Output 1 has no inputs routed, so 0
       // stays 0. Output 2 has mask 0b10, which contains input 1, so 0 becomes 100. A value other
       // than 0, such as the 7 for output 3, is stored unchanged.
       EXPECT_EQ(e.profile().inputMixVolume[3][1][1], 0);
       EXPECT_EQ(e.profile().inputMixVolume[3][1][2], 100);
       EXPECT_EQ(e.profile().inputMixVolume[3][1][3], 7);
     },
     {}},
    {"noise_gate_threshold_index_10_is_minus_45_db",
     device::WM_READ_DSP_VALUE,
     device::DSP_NOISE_GATE_THRESHOLD,
     10,
     nullptr,
     [](EqualizerManager& e) { EXPECT_FLOAT_EQ(e.profile().noiseGateThreshold, -45.0f); },
     {}},
    {"noise_gate_gain_index_32_is_0_db",
     device::WM_READ_DSP_VALUE,
     device::DSP_NOISE_GATE_DRC_GAIN,
     32,
     nullptr,
     [](EqualizerManager& e) { EXPECT_FLOAT_EQ(e.profile().noiseGateDrcGain, 0.0f); },
     {}},
    {"cross_source_of_a_stored_scene_drops_the_source_offset",
     device::WM_READ_DSP_VALUE,
     device::DSP_CROSS_SOURCE_MIX,
     0,
     [] {
       // Scene 2 is record 1, and the next two numbers, source 3 and channel 1, pick the entry.
       // Source code 83 loses its offset of 81 and is stored as 2, channel 4 is kept, and the 40
       // arrives as 8.
       return MakeRecord(device::DspCrossSourceRecord{2, 3, 1, 83, 4, 40});
     },
     [](EqualizerManager& e) {
       EXPECT_EQ(e.scene_profile(1).csmViceSource[3][1], 2);
       EXPECT_EQ(e.scene_profile(1).csmViceCh[3][1], 4);
       EXPECT_EQ(e.scene_profile(1).csmViceGain[3][1], 8);
     },
     {}},
    {"cross_source_channel_at_its_bound_is_refused",
     device::WM_READ_DSP_VALUE,
     device::DSP_CROSS_SOURCE_MIX,
     0,
     [] {
       // Channel 6 is the first one past the range. Had the record been accepted, csmViceCh would
       // hold 4 instead of 0.
       return MakeRecord(device::DspCrossSourceRecord{0, 3, 6, 1, 4, 40});
     },
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().csmViceCh[3][6], 0); },
     {}},
    {"dsp_off_closes_the_session_and_tells_the_user",
     device::WM_READ_DSP_VALUE,
     device::DSP_DSP_STATUS,
     0,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().fwModelId, -1); },
     {"ShowBtFwVersion 0 255 -1.-1", "SetConnectButton 0", "ShowTips ${dsp_is_off}"}},
    {"unknown_code_changes_nothing",
     device::WM_READ_DSP_VALUE,
     200,
     5,
     nullptr,
     [](EqualizerManager&) {},
     {}},
    {"usb_power_0_selects_scp",
     device::WM_READ_MCU_VALUE,
     device::MCU_USB_POWER,
     0,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.mUsbUdpOrScp.load(), 1); },
     {"ShowUsbMode 1"}},
    {"usb_power_1_selects_udp",
     device::WM_READ_MCU_VALUE,
     device::MCU_USB_POWER,
     1,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.mUsbUdpOrScp.load(), 0); },
     {"ShowUsbMode 0"}},
    {"acc_is_shown_on_its_slider",
     device::WM_READ_MCU_VALUE,
     device::MCU_ACC,
     3,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().acc, 3); },
     {"ShowAcc 3"}},
    {"flash_version_takes_the_four_version_bytes",
     device::WM_READ_MCU_VALUE,
     device::MCU_GET_DSPFLASH_VER,
     0,
     [] {
       // Only the last four of the eight bytes are the version; they go to dspFlashVer[0] to [3],
       // so the leading zeros must not show up there.
       return MakeRecord(device::McuFlashVersionRecord{{0, 0, 0, 0, 1, 2, 3, 4}});
     },
     [](EqualizerManager& e) {
       EXPECT_EQ(e.profile().dspFlashVer[0], 1);
       EXPECT_EQ(e.profile().dspFlashVer[3], 4);
     },
     {}},
    {"stale_handshake_record_is_ignored",
     device::WM_READ_MCU_VALUE,
     device::MCU_HANDSHAKE,
     0,
     [] {
       // The manager never connected, so fwModelId is still -1. None of the record's numbers is
       // -1, so taking the id from any of them would be noticed.
       return MakeRecord(device::HandshakeValueRecord{0, 89, 1, 47, 77});
     },
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().fwModelId, -1); },
     {}},
    {"karaoke_echo_delay",
     device::WM_READ_KTV_VALUE,
     device::KTV_ECHO_DELAY,
     12,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().ktvEchoDelay, 12); },
     {}},
    {"karaoke_treble_gain",
     device::WM_READ_KTV_VALUE,
     device::KTV_TREBLE_GAIN,
     -3,
     nullptr,
     [](EqualizerManager& e) { EXPECT_EQ(e.profile().ktvTrebleGain, -3); },
     {}},
    {"scene_name_is_cut_to_its_slot",
     device::WM_SAVE_SENCE,
     device::FLASH_SCENE_NAME,
     0,
     [] {
       // Here the number is used directly as the index into scene_names(), without the shift by
       // one that scene records need.
       device::SceneNameRecord r{0, 3, {}};
       // Nine characters are sent and seven survive, as "Clubbin". They arrive as single bytes and
       // are kept as a UTF-16 string.
       const std::string name = "Clubbing9";
       std::copy(name.begin(), name.end(), r.name.begin());
       return MakeRecord(r);
     },
     [](EqualizerManager& e) { EXPECT_EQ(e.scene_names()[3], u"Clubbin"); },
     {}},
    {"scene_name_of_slot_10_is_dropped",
     device::WM_SAVE_SENCE,
     device::FLASH_SCENE_NAME,
     0,
     [] {
       return MakeRecord(device::SceneNameRecord{0, 10, {'A'}});
     },
     [](EqualizerManager& e) {
       // Looks at every slot, so a name that was redirected to a valid slot instead of dropped
       // would fail as well.
       for (const auto& name : e.scene_names()) EXPECT_TRUE(name.empty());
     },
     {}},
    {"scene_valid_mask",
     device::WM_SAVE_SENCE,
     device::FLASH_SCENE_VALID,
     0,
     [] { return MakeRecord(device::SceneValidRecord{0x205}); },
     [](EqualizerManager& e) { EXPECT_EQ(e.scene_valid_mask(), 0x205); },
     {}},
};

// Each row becomes a test of its own with a fresh fixture, listed under the row's name, so one
// failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Codes, ValueCallbackTest, ::testing::ValuesIn(kDspCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cache entry is found by the selected unit's name, so the device list has to be filled and a
// unit selected before the report arrives.
TEST_F(SessionTest, main_volume_report_updates_the_cached_profile_of_the_selected_unit) {
  NewManager();
  manager->UpdateDeviceList();
  manager->SelectFirstDevice();
  model::Profile cached;
  // Differs from the expected 60, so the final check can pass only if the report reached the
  // cached copy.
  cached.mainVolume = 10;
  session.profile_cache.Store("VX89-000001", cached);
  platform::Message m{window, device::WM_READ_DSP_VALUE, device::DSP_VOLUME, 0, nullptr};
  manager->HandleSessionMessage(m);
  EXPECT_EQ(session.profile_cache.Find("VX89-000001")->mainVolume, 60);
}

// A source code that names no source falls back to low level when the model
// lists it, else to the first source the list offers (the USB item the
// preferences chose among the two).
TEST_F(SessionTest, unknown_source_code_falls_back_to_a_source_the_list_offers) {
  const struct {
    const char* what;
    // Edits a copy of the compiled-in model, so a case lists only what differs from it.
    std::function<void(model::ModelConfig&)> change;
    bool scp;
    int source;
  } cases[] = {
      {"compiled-in model", [](model::ModelConfig&) {}, false, model::kSourceOpt},
      {"with low-level inputs", [](model::ModelConfig& m) { m.mLOW_INPUT_CHANNEL_NUMBER = 4; },
       false, model::kSourceLow},
      {"high level alone",
       [](model::ModelConfig& m) {
         // With the optical, Bluetooth and auxiliary inputs gone and no low-level ones in this
         // model, high level is the first source left.
         m.mOPT_INPUT_CHANNEL_NUMBER = m.mBT_INPUT_CHANNEL_NUMBER = m.mAUX_INPUT_CHANNEL_NUMBER = 0;
       },
       false, model::kSourceHi},
      {"USB as SCP",
       [](model::ModelConfig& m) {
         // Removes the analogue and optical sources step by step until only USB can be offered;
         // the scp flag then decides which of the two USB items that is.
         m.mOPT_INPUT_CHANNEL_NUMBER = m.mBT_INPUT_CHANNEL_NUMBER = m.mAUX_INPUT_CHANNEL_NUMBER = 0;
         m.mHI_INPUT_CHANNEL_NUMBER = 0;
         m.mSUPPORT_USB_DEVICE_OPTION = true;
       },
       true, model::kSourceScp},
  };
  for (const auto& c : cases) {
    model::ModelConfig record = model::CompiledInModel();
    c.change(record);
    // Must be in place before the manager is built, and it lasts until the end of this pass, after
    // DestroyManager. No manager therefore outlives the model table it was created with.
    model::ScopedModelTableForTest table({record});
    NewManager();
    // 1 stands for SCP and 0 for UDP, the reverse of the number the unit reports for its USB power
    // mode.
    manager->mUsbUdpOrScp.store(c.scp ? 1 : 0);
    // Code 0 lies outside 81 to 90 and so names no source.
    platform::Message m{window, device::WM_READ_DSP_VALUE, device::DSP_SOURCE_SWITCH, 0, nullptr};
    manager->HandleSessionMessage(m);
    EXPECT_EQ(manager->profile().source, c.source) << c.what;
    // Checks the rule behind the expected numbers: whatever the fallback picks must be an entry
    // the user can see in the list.
    EXPECT_TRUE(manager->IsSourceListed(c.source)) << c.what;
    DestroyManager();
  }
}

// Reports two thresholds in turn. Both are stored as received, but the switch on the page has just
// two states: -60 shows 1 and -50 shows 0.
TEST_F(SessionTest, noise_switch_shows_open_only_for_minus_60) {
  model::ModelConfig record = model::CompiledInModel();
  record.mENABLE_NOISE_SWITCH = true;
  model::ScopedModelTableForTest table({record});
  view.controls.insert("option_noise");
  NewManager();
  view.calls.clear();
  for (int threshold : {-60, -50}) {
    platform::Message m{window, device::WM_READ_DSP_VALUE, device::DSP_INPUT_THRESHOLD, threshold,
                        nullptr};
    manager->HandleSessionMessage(m);
    EXPECT_EQ(manager->profile().inputThreshold, threshold);
  }
  EXPECT_EQ(view.calls, (std::vector<std::string>{"ShowNoiseSwitch 1", "ShowNoiseSwitch 0"}));
}

// For such a model the pairs in the report do not count: partners are worked out from the output
// types, and the report contributes only the mode and the lock.
TEST_F(SessionTest, link_report_of_a_model_that_selects_pairs_links_the_counterpart_types) {
  model::ModelConfig record = model::CompiledInModel();
  record.mSELECT_LINK_CHANNEL = true;
  record.mHAS_LINK_SEL_CH_BUTTON = true;
  model::ScopedModelTableForTest table({record});
  NewManager();
  model::Profile& p = manager->profile();
  // Types 1 and 7, 2 and 8, and 6 and 12 belong together, each six apart. Type 0 has no
  // counterpart.
  const int types[] = {1, 7, 2, 0, 0, 8, 6, 12};
  std::copy(std::begin(types), std::end(types), std::begin(p.outputs));
  p.linkOutputs[3] = 4;  // stale: replaced by the partners of the types
  // The byte 0x23 would link outputs 2 and 3. Neither link appears in the expected partners, which
  // shows that the pair was not used.
  platform::Message m{window, device::WM_READ_DSP_VALUE, device::DSP_CH_LINK, 0,
                      MakeRecord(Link(0, 1, {0x23}))};
  manager->HandleSessionMessage(m);
  // Output 2 has type 2 and output 5 has type 8, so they point at each other. Outputs 3 and 4 have
  // type 0 and get -1, which also clears the stale link set above.
  const int partners[8] = {1, 0, 5, -1, -1, 2, 7, 6};
  EXPECT_TRUE(std::equal(std::begin(partners), std::end(partners), p.linkOutputs));
  EXPECT_EQ(p.linkMode, 1);
  EXPECT_EQ(p.lockMode, 1);
  // Pairs edit together from now on: the per-channel link buttons wait.
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "EnableLinkGroupButtons 0"), 1);
}

}  // namespace
}  // namespace velmox::control::testing
