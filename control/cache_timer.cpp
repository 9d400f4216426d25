// The change throttle record, the dB text of a channel level and the device
// writes of channel editing over the link.
#include <cmath>
#include <cstdio>
#include <vector>

#include "control/channel_editing.h"
#include "control/value_edit_rule.h"
#include "device/device_protocol.h"
#include "model/model_config.h"
#include "model/unit_text.h"

namespace velmox::control {

// Throttles outgoing changes, fits channel levels to the model's trim grid and hands channel edits
// to the device link. Touch either lets a change go now or marks it pending and arms a window
// timer; when that timer ticks, the owner calls TakePending and sends the latest value. Both paths
// measure time from the last-send tick, which only Touch and Reset move. The ProtocolEditDevice
// methods hold no edit state: each narrows its arguments to the link's types and forwards them.
// Without bound timers the clock reads 0.
std::uint64_t CacheTimer::Now() const {
  return timers_ ? timers_->NowMs() : 0;
}

// A change exactly one interval after the last send still waits, because the comparison includes
// equality. Once the interval has passed, the next change goes out at once and the timer is
// killed, so no tick repeats it.
bool CacheTimer::Touch() {
  const std::uint64_t now = Now();
  const std::uint64_t elapsed = now - last_send_;
  if (elapsed <= interval_) {
    pending_ = true;
    ScheduleRemaining();
    return false;
  }
  last_send_ = now;
  pending_ = false;
  if (timers_ && id_ != 0) timers_->Kill(id_);
  return true;
}

// The delay counts from the last send, not from this change, so a stream of changes does not
// restart the full interval. With interval 200 and minimum 100, a change at 50 ms arms 150 ms,
// while one at 150 ms has 50 ms left and is raised to 100.
void CacheTimer::ScheduleRemaining() {
  pending_ = true;
  const std::uint64_t elapsed = Now() - last_send_;
  std::uint64_t delay = minimum_;
  // The test comes before the subtraction because the values are unsigned: an elapsed time beyond
  // the interval would wrap to a huge delay.
  if (elapsed < interval_) delay = std::max<std::uint64_t>(interval_ - elapsed, minimum_);
  Arm(static_cast<std::uint32_t>(delay));
}

// An id of 0 means the record has no timer; the change then stays pending until someone takes it.
void CacheTimer::Arm(std::uint32_t delay_ms) {
  if (!timers_ || id_ == 0) return;
  timers_->Kill(id_);
  timers_->Arm(id_, delay_ms);
}

void CacheTimer::Reset() {
  last_send_ = Now();
  pending_ = false;
  if (timers_ && id_ != 0) timers_->Kill(id_);
}

// Neither the last-send tick nor the repeating timer is touched here; later ticks find nothing
// pending and get false until a new change arrives.
bool CacheTimer::TakePending() {
  if (!pending_) return false;
  pending_ = false;
  return true;
}

int HeldTrimTenths(double tenths) {
  const model::ModelConfig& m = model::CurrentModel();
  // Tenths in one grid step: a whole dB, half a dB, or a tenth.
  const int grid = !m.mSUPPORT_FLOAT_TRIM ? 10 : (m.mAlignTrimTo5 ? 5 : 1);
  // Dividing by the grid, rounding to a whole step and multiplying back keeps the result in
  // tenths. On the half-dB grid, -24.5 / 5 = -4.9 becomes -5 steps, so -25.
  return static_cast<int>(HeldWhole(tenths / grid)) * grid;
}

std::string FormatTrimDb(float value) {
  const model::ModelConfig& m = model::CurrentModel();
  if (!m.mSUPPORT_FLOAT_TRIM)
    return model::ValueWithUnit(std::trunc(value), model::Unit::kDecibel, 0);
  float v = value;
  // Doubling makes each half dB a whole number, so the cut lands on a half: -3.7 gives -7.4, then
  // -7, then -3.5.
  if (m.mAlignTrimTo5) v = std::trunc(v * 2.0f) / 2.0f;
  return model::ValueWithUnit(v, model::Unit::kDecibel, 1);
}

// The same object is held twice: as the command set for writes and as the protocol for the queue
// query. Neither is owned, so the link must outlive this adapter.
ProtocolEditDevice::ProtocolEditDevice(device::DeviceProtocol& link) : link_(link), queue_(&link) {}
ProtocolEditDevice::ProtocolEditDevice(device::DeviceCommands& commands) : link_(commands) {}

// The link's command takes a channel range, so a single channel goes as a one-element array with
// first and last both equal to ch. The other single-channel writes with an array do the same.
void ProtocolEditDevice::CH_Type_Ctrl(int scene, int ch, std::uint8_t type) {
  const std::uint8_t v[1] = {type};
  link_.CH_Type_Ctrl(static_cast<std::uint8_t>(scene), 0, ch, ch, v, false);
}
void ProtocolEditDevice::Delay_Ctrl(int scene, int ch, float delay_ms) {
  const float v[1] = {delay_ms};
  link_.Delay_Ctrl(static_cast<std::uint8_t>(scene), 0, ch, ch, v, false);
}
// Frequency stays an int, while the other arguments are cut to a byte: 300 would arrive as 44, so
// callers must keep them within 0 to 255.
void ProtocolEditDevice::Filter_Ctrl(int scene, int ch, int filter, int frequency, int slope,
                                     int type) {
  link_.Filter_Ctrl(static_cast<std::uint8_t>(scene), 0, static_cast<std::uint8_t>(ch),
                    static_cast<std::uint8_t>(filter), frequency, static_cast<std::uint8_t>(slope),
                    static_cast<std::uint8_t>(type), false);
}
// The span is forwarded as given, without comparing its length with first..last; the caller must
// make the two agree.
void ProtocolEditDevice::Mute_Ch_Ctrl(int scene, int first, int last,
                                      std::span<const std::uint8_t> mutes) {
  link_.Mute_Ch_Ctrl(static_cast<std::uint8_t>(scene), 0, first, last, mutes, false);
}
void ProtocolEditDevice::Phase_Ctrl(int scene, int ch, std::uint8_t phase) {
  const std::uint8_t v[1] = {phase};
  link_.Phase_Ctrl(static_cast<std::uint8_t>(scene), 0, ch, ch, v, false);
}
void ProtocolEditDevice::Trim_Ctrl(int scene, int first, int last,
                                   std::span<const float> trims_db) {
  link_.Trim_Ctrl(static_cast<std::uint8_t>(scene), 0, first, last, trims_db, false);
}
void ProtocolEditDevice::Solo_Ctrl(int scene, int first, int last,
                                   std::span<const std::uint8_t> solos) {
  link_.Solo_Ctrl(static_cast<std::uint8_t>(scene), 0, first, last, solos, false);
}
void ProtocolEditDevice::Output_Bridge_Ctrl(int scene, std::span<const std::int32_t> bridged) {
  link_.Output_Bridge_Ctrl(static_cast<std::uint8_t>(scene), 0, bridged, false);
}
void ProtocolEditDevice::EQ_Ctrl(int scene, int ch, int band, int frequency, float q, float gain,
                                 int type) {
  link_.EQ_Ctrl(static_cast<std::uint8_t>(scene), 0, static_cast<std::uint8_t>(ch),
                static_cast<std::uint8_t>(band), frequency, q, gain,
                static_cast<std::uint8_t>(type), false);
}
void ProtocolEditDevice::PEQ_Bypass_Ctrl(int scene, int ch, std::uint8_t bypass) {
  const std::uint8_t v[1] = {bypass};
  link_.PEQ_Bypass_Ctrl(static_cast<std::uint8_t>(scene), 0, ch, ch, v, false);
}

void ProtocolEditDevice::PEQ_Reset_Ctrl(int scene, std::span<const std::uint8_t> channels) {
  link_.PEQ_Reset_Ctrl(static_cast<std::uint8_t>(scene), 0, channels, false);
}

void ProtocolEditDevice::CH_Link_Ctrl(int scene, bool link, std::span<const std::uint8_t> pairs) {
  std::vector<device::LinkPair> list;
  // The flat list is read two entries at a time, so {0, 1, 2, 3} becomes (0,1) and (2,3), and an
  // odd last entry is dropped. Testing i + 1 rather than size() - 1 keeps an empty list from
  // wrapping; the command is then still issued with no pairs.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) list.push_back({pairs[i], pairs[i + 1]});
  link_.CH_Link_Ctrl(static_cast<std::uint8_t>(scene), link ? 1 : 0, list, false);
}
void ProtocolEditDevice::CH_Lock_Ctrl(int scene, bool lock) {
  link_.CH_Lock_Ctrl(static_cast<std::uint8_t>(scene), lock ? 1 : 0, false);
}
// The mask keeps its full 32 bits; only scene and source are narrowed to bytes.
void ProtocolEditDevice::Mix_Ch_Ctrl(int scene, int source, int ch, std::uint32_t mask) {
  const std::uint32_t v[1] = {mask};
  link_.Mix_Ch_Ctrl(static_cast<std::uint8_t>(scene), static_cast<std::uint8_t>(source), ch, ch, v,
                    false);
}
void ProtocolEditDevice::Input_Mix_Trim_Ctrl(int source, int input, int ch, std::int8_t trim) {
  const std::int8_t v[1] = {trim};
  link_.Input_Mix_Trim_Ctrl(0, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(input),
                            ch, ch, v, false);
}
void ProtocolEditDevice::Main_Volume_Ctrl(float volume) {
  link_.Main_Volume_Ctrl(volume, false);
}
void ProtocolEditDevice::Mute_Ctrl(std::uint8_t mute) {
  link_.Mute_Ctrl(mute, false);
}
void ProtocolEditDevice::Set_Acc(int value) {
  link_.Set_Acc(value, false);
}
void ProtocolEditDevice::Source_Switch_Ctrl(std::uint8_t code) {
  link_.Source_Switch_Ctrl(code, false);
}
void ProtocolEditDevice::Amp_Mute_Ctrl(std::uint8_t mute) {
  link_.Amp_Mute_Ctrl(mute, false);
}
void ProtocolEditDevice::Rem_Out_Ctrl(std::uint8_t out1, std::uint8_t out2) {
  link_.Rem_Out_Ctrl(out1, out2, false);
}
void ProtocolEditDevice::Spk_Ohm_Ctrl(std::uint8_t ohm) {
  link_.Spk_Ohm_Ctrl(ohm, false);
}
void ProtocolEditDevice::Spk_Ohm13_21_Ctrl(std::uint8_t ohm13, std::uint8_t ohm21) {
  link_.Spk_Ohm13_21_Ctrl(ohm13, ohm21, false);
}
void ProtocolEditDevice::Noise_Gate_Ctrl(std::uint8_t on) {
  link_.Noise_Gate_Ctrl(on, false);
}
void ProtocolEditDevice::Input_Ch_Threshold_Ctrl(int threshold) {
  link_.Input_Ch_Threshold_Ctrl(threshold, false);
}
// Unlike the other writes, which pass a fixed false last, this one forwards the caller's choice.
void ProtocolEditDevice::AUTO_ON_Ctrl(int scene, std::uint8_t on, bool wait) {
  link_.AUTO_ON_Ctrl(static_cast<std::uint8_t>(scene), on, wait);
}
void ProtocolEditDevice::Set_Usb_Power_Pin(int value) {
  link_.Set_Usb_Power_Pin(value, false);
}
// Over a bare command set there is no queue to ask, so the answer is true and a caller waiting for
// the queue to drain is not held up.
bool ProtocolEditDevice::IsQueueIdle() const {
  return !queue_ || queue_->IsQueueIdle();
}

}  // namespace velmox::control
