// Values the unit reports that the main page must apply as edits: the source
// sets the routing toggles (and only a fallback goes back to the unit), a
// trim reaches the monitor outputs that mirror its channel, reported bridges
// are applied.
#include <gtest/gtest.h>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "tests/control/edit_fixture.h"

namespace velmox::control::testing {
namespace {

class ValueEditingTest : public EditTest {
 protected:
  void Deliver(platform::WPARAM code, platform::LPARAM value,
               std::unique_ptr<platform::MessageRecord> record = nullptr) {
    platform::Message m{{}, device::WM_READ_DSP_VALUE, code, value, std::move(record)};
    manager->HandleSessionMessage(m);
  }
};

// The source the unit reports is the one it holds: shown with its routing,
// never written back (the write would land after a later switch made on the
// unit and undo it). A code that names no source falls back to one the page
// offers, and that one is sent, so the unit holds what the page shows.
TEST_F(ValueEditingTest, a_reported_source_sets_the_routing_toggles_and_is_not_written_back) {
  AddPage();
  controls.Add("btnConnect").selected = true;
  for (int k = 1; k <= 6; ++k) controls.Add("option_ch_in" + std::to_string(k) + "_0");
  NewManager();
  profile().inputs[3][0] = 0b01;
  Deliver(device::DSP_SOURCE_SWITCH, 84);  // 81 + source 3
  EXPECT_EQ(profile().source, 3);
  EXPECT_EQ(device.Only("Source"), std::vector<std::string>{});
  Deliver(device::DSP_SOURCE_SWITCH, 0x50);  // no source's code
  EXPECT_EQ(device.Only("Source"),
            std::vector<std::string>{"Source " + std::to_string(81 + profile().source)});
  Deliver(device::DSP_SOURCE_SWITCH, 84);
  const int inputs = profile().GetSourceInputCount(3);
  EXPECT_TRUE(controls["option_ch_in1_0"].selected) << "input 1 is routed to output 0";
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(controls["option_ch_in" + std::to_string(k) + "_0"].visible, k <= inputs) << k;
  }
}

TEST_F(ValueEditingTest, a_reported_trim_of_the_current_scene_is_sent_on_as_attenuation) {
  AddPage();
  NewManager();
  Deliver(device::DSP_TRIM_CH, 0,
          platform::MakeRecord(device::DspChannelFloatRecord{0, 2, -3.26f}));
  EXPECT_NEAR(profile().outChannels[2].gain, -3.3f, 1e-5);
  EXPECT_EQ(device.Only("Trim"), std::vector<std::string>{"Trim 2-2 [3.3]"});
}

TEST_F(ValueEditingTest, reported_bridges_are_stored_and_sent) {
  AddPage();
  NewManager();
  device::DspBridgeRecord r;
  r.count = 2;
  r.values[0] = 1;
  Deliver(device::DSP_OUPUT_BRIDGE, 0, platform::MakeRecord(r));
  EXPECT_EQ(profile().bridgeOutputs[0], 1);
  EXPECT_EQ(profile().bridgeOutputs[1], 0);
  ASSERT_FALSE(device.Only("Bridge").empty());
  EXPECT_EQ(device.Only("Bridge").back().substr(0, 9), "Bridge 10");
}

}  // namespace
}  // namespace velmox::control::testing
