// The unit behind the edit screenshots' "after a read" picture.
#include "ui/tools/edit_shot_unit.h"

#include <cstdint>

#include "emulator/dsp_state.h"

namespace velmox::ui::shots {

namespace {

// The main volume the unit holds, as the page shows it.
constexpr int kMainVolume = 40;

constexpr TypedField kFields[] = {
    {"edit_ch_volume_0", "-3", "-12"}, {"edit_ch_delay_0", "1", "2.5"}, {"hp_freq", "90", "150"},
    {"eq_freq_4", "900", "1234"},      {"eq_q_4", "1.5", "2.345"},      {"eq_gain_4", "2", "-3.5"},
    {"edit_main_volume", "50", "40"}};

}  // namespace

void HoldReadValues(emulator::VirtualAmplifier& unit) {
  namespace d = emulator::dsp;
  unit.WithState([](emulator::AmplifierState& s) {
    using emulator::DspKey;
    s.values.Set(DspKey(d::kTrimChannel, 0, 0, 0), 12);
    s.values.Set(DspKey(d::kDelayChannel, 0, 0, 0), 2.5);
    s.values.Set(
        DspKey(d::kFilterSet, 0, 0, 0, emulator::kHighPassFilter, emulator::kFilterFrequency), 150);
    s.values.Set(DspKey(d::kFilterSet, 0, 0, 0, emulator::kHighPassFilter, emulator::kFilterSlope),
                 2);
    s.values.Set(DspKey(d::kEqChannel, 0, 0, 0, 4, emulator::kEqFrequency), 1234);
    s.values.Set(DspKey(d::kEqChannel, 0, 0, 0, 4, emulator::kEqQ), 2.345);
    s.values.Set(DspKey(d::kEqChannel, 0, 0, 0, 4, emulator::kEqGain), -3.5);
    // The unit holds the main volume as its attenuation from the top of the
    // range, the byte a write of that level leaves.
    s.values.Set(emulator::MainVolumeKey(),
                 static_cast<std::uint8_t>(emulator::kMainVolumeTop - kMainVolume));
  });
}

std::span<const TypedField> TypedFields() {
  return kFields;
}

}  // namespace velmox::ui::shots
