// Writing a whole scene into the unit (see profile_sender.h).
#include "control/profile_sender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "device/worker_thread.h"
#include "model/model_config.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"

namespace velmox::control {

using model::CurrentModel;
using model::Profile;
using platform::LogPrint;

namespace {

// Turns Profile records into a sequence of device commands. The two SetRead methods drive a
// transfer: SendProfileToMCU writes the output side, the mixer methods write the input side, and
// scene 0 stands for the current scene while 1 and up are the stored ones. Go runs before each
// command and latches a stop in current_, so a false result travels up through the callers and
// ends the transfer. Values are limited or converted here, on the way out, and the profile stays
// as it was. The last argument of most commands chooses between direct and queued sending.
constexpr bool kDirect = true;
constexpr bool kQueued = false;
constexpr std::uint8_t kLowPass = 1;
constexpr std::uint8_t kHighPass = 2;
constexpr const char* kWithPre = "EqualizerManager::SendInputMixWithPreToMCU";

// Keeps the low eight bits, so a negative value goes out in two's complement: -1 becomes 255 and
// -6 becomes 250.
std::uint8_t Byte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// Calls value(0) to value(outputs - 1) and stores each result at its channel's index, converted to
// T. The count must not be negative, since the cast to size_t would turn it into a huge size.
// Callers pass the same count less one as the last channel of the range command.
template <class T, class F>
std::vector<T> PerChannel(int outputs, F value) {
  std::vector<T> out(static_cast<std::size_t>(outputs));
  for (int ch = 0; ch < outputs; ++ch) out[static_cast<std::size_t>(ch)] = value(ch);
  return out;
}

}  // namespace

bool IsEpochCurrentOrNone(std::uint32_t epoch) {
  return epoch == 0 || device::IsWorkerEpochCurrent(epoch);
}

// The result is an attenuation, counted down from mMAIN_VOLUME_MAX. Without the volume map, a
// slider value of 70, a difference of -80 and a unit range of -80 to 0 give -10, and 10 is
// returned.
float DeviceMainVolume(double ui_volume) {
  const auto& m = CurrentModel();
  // The limits are sorted because std::clamp has undefined behaviour when low exceeds high, and a
  // model may list its slider ends in either order.
  const auto low =
      static_cast<float>(std::min(m.mMAIN_VOLUME_SLIDER_MIN, m.mMAIN_VOLUME_SLIDER_MAX));
  const auto high =
      static_cast<float>(std::max(m.mMAIN_VOLUME_SLIDER_MIN, m.mMAIN_VOLUME_SLIDER_MAX));
  const float v = std::clamp(static_cast<float>(ui_volume), low, high);
  float mapped;
  if (!m.mVOLUME_MAP) {
    mapped = v + static_cast<float>(m.mMAIN_VOLUME_VALUE_DIFF_TO_UI);
  } else if (v <= 0.0f || v <= static_cast<float>(m.mMAIN_VOLUME_SLIDER_MIN)) {
    // Zero and below must be caught before the logarithm, which would give minus infinity or NaN.
    mapped = static_cast<float>(m.mMAIN_VOLUME_MIN);
  } else if (v >= static_cast<float>(m.mMAIN_VOLUME_SLIDER_MAX)) {
    mapped = static_cast<float>(m.mMAIN_VOLUME_MAX);
  } else {
    // With a unit range of -80 to 0, slider value 10 gives 41.25 - 80 = -38.75, so 38.75 is
    // returned. Near the top the curve can overshoot: 99 gives about 2.3, which the clamp below
    // cuts to 0.
    mapped = std::log10(v) * 41.25f + static_cast<float>(m.mMAIN_VOLUME_MIN);
  }
  const auto bottom = static_cast<float>(std::min(m.mMAIN_VOLUME_MIN, m.mMAIN_VOLUME_MAX));
  const auto top = static_cast<float>(std::max(m.mMAIN_VOLUME_MIN, m.mMAIN_VOLUME_MAX));
  return static_cast<float>(m.mMAIN_VOLUME_MAX) - std::clamp(mapped, bottom, top);
}

std::array<std::uint8_t, 16> SceneNameForDevice(const model::SceneNameSlot& slot) {
  std::array<char16_t, 9> wide{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Joins two bytes into one UTF-16 unit, low byte first: 0x41, 0x00 becomes 0x0041.
    wide[i] = static_cast<char16_t>(slot[2 * i] | (slot[2 * i + 1] << 8));
  }
  wide[7] = 0;  // at most 7 characters
  // In a double-byte code page seven characters take at most 14 bytes, which leaves room for the
  // terminator.
  std::array<char, 16> narrow{};
  platform::WideToAnsiBuf(wide.data(), narrow.data(), narrow.size());
  std::array<std::uint8_t, 16> out{};
  // Copying stops at the terminator, so whatever the conversion left behind it does not reach the
  // unit; the rest of out is already zero.
  for (std::size_t i = 0; i < out.size() && narrow[i] != 0; ++i) {
    out[i] = static_cast<std::uint8_t>(narrow[i]);
  }
  return out;
}

ProfileSender::ProfileSender(device::DeviceCommands& link, std::uint32_t epoch,
                             MonitorCopy monitor_copy)
    : link_(link), epoch_(epoch), monitor_copy_(std::move(monitor_copy)) {
  // The count lives in the link, so it is cleared here; otherwise unanswered requests from an
  // earlier transfer could stop this one at its first command.
  link_.ResetUnanswered();
}

// Once current_ is false nothing sets it back, so a stopped sender stays stopped and the silence
// is logged once. The epoch is tested first, so a stale sender is not reported as a silent unit.
// Use a new sender for another transfer.
bool ProfileSender::Go() {
  if (current_ && !IsEpochCurrentOrNone(epoch_)) current_ = false;
  if (current_ && link_.UnitSilent()) {
    LogPrint("send stopped: %d requests in a row went unanswered\n", link_.unanswered_in_a_row());
    current_ = false;
    silent_ = true;
  }
  return current_;
}

bool ProfileSender::SendProfileToMCU(const Profile& p, std::uint8_t scene, bool send_volume,
                                     bool one_source) {
  const auto& m = CurrentModel();
  // The model's count is held to the array size. With no outputs last becomes -1, which is why the
  // range commands below are guarded by out > 0.
  const int out = std::clamp(m.mOUT_CHANNEL_NUMBER, 0, model::kMaxOutChannels);
  const int last = out - 1;
  // Main volume and mute take no scene number, so they belong to the unit as a whole;
  // SetReadWholeProfileToMCU leaves them out for the stored scenes.
  if (send_volume) {
    if (!Go()) return false;
    link_.Main_Volume_Ctrl(DeviceMainVolume(p.mainVolume), kDirect);
    if (!Go()) return false;
    link_.Mute_Ctrl(p.mainVolumeMute, kDirect);
  }
  for (int ch = 0; ch < out; ++ch) {
    const auto& c = p.outChannels[ch];
    const auto channel = static_cast<std::uint8_t>(ch);
    if (!Go()) return false;
    link_.Filter_Ctrl(scene, 0, channel, kLowPass, c.crossover.GetLpFreq(),
                      Byte(c.crossover.GetLpSlope()), Byte(c.crossover.GetLpType()), kDirect);
    if (!Go()) return false;
    link_.Filter_Ctrl(scene, 0, channel, kHighPass, c.crossover.GetHpFreq(),
                      Byte(c.crossover.GetHpSlope()), Byte(c.crossover.GetHpType()), kDirect);
    // Channels from kMaxEqChannels on get no EQ commands, and a stored eqSize above kMaxEqBands is
    // cut, so the index into outEq stays in range. A zero or negative size sends no band.
    const int bands = ch < model::kMaxEqChannels ? std::min(c.eqSize, model::kMaxEqBands) : 0;
    for (int b = 0; b < bands; ++b) {
      const auto& band = p.outEq[ch][b];
      if (!Go()) return false;
      link_.EQ_Ctrl(scene, 0, channel, static_cast<std::uint8_t>(b), band.freq, band.q, band.gain,
                    band.type, kDirect);
    }
  }
  if (out > 0) {
    const auto types = PerChannel<std::uint8_t>(out, [&](int ch) { return Byte(p.outputs[ch]); });
    // The command takes attenuation, so the sign is turned: a gain of -6 is sent as a trim of 6.
    const auto trims = PerChannel<float>(out, [&](int ch) { return -p.outChannels[ch].gain; });
    const auto mutes =
        PerChannel<std::uint8_t>(out, [&](int ch) { return p.outChannels[ch].mute; });
    const auto phases =
        PerChannel<std::uint8_t>(out, [&](int ch) { return p.outChannels[ch].phase; });
    const auto solos =
        PerChannel<std::uint8_t>(out, [&](int ch) { return Byte(p.outChannels[ch].solo); });
    const auto delays = PerChannel<float>(out, [&](int ch) { return p.outChannels[ch].delay; });
    const auto bypasses =
        PerChannel<std::uint8_t>(out, [&](int ch) { return p.outChannels[ch].bypass; });
    if (!Go()) return false;
    link_.CH_Type_Ctrl(scene, 0, 0, last, types, kDirect);
    if (!Go()) return false;
    link_.Trim_Ctrl(scene, 0, 0, last, trims, kDirect);
    if (!Go()) return false;
    link_.Mute_Ch_Ctrl(scene, 0, 0, last, mutes, kDirect);
    if (!Go()) return false;
    link_.Phase_Ctrl(scene, 0, 0, last, phases, kDirect);
    if (!Go()) return false;
    link_.Solo_Ctrl(scene, 0, 0, last, solos, kDirect);
    if (!Go()) return false;
    link_.Delay_Ctrl(scene, 0, 0, last, delays, kDirect);
    if (!Go()) return false;
    link_.PEQ_Bypass_Ctrl(scene, 0, 0, last, bypasses, kDirect);
  }
  // The compressor settings are kept for EQ channels, which can be fewer than the outputs.
  const int comp_channels = std::min(out, model::kMaxEqChannels);
  if (m.mENABLE_COMPRESSOR) {
    for (int ch = 0; ch < comp_channels; ++ch) {
      if (!Go()) return false;
      const std::uint8_t bypass = Byte(p.compArg1[ch]);
      link_.Compressor_Ctrl(scene, 0, static_cast<std::uint8_t>(ch), bypass, p.compThreshold[ch],
                            p.compArg3[ch], p.compAttack[ch], p.compRelease[ch], p.compArg6[ch],
                            kDirect);
    }
  }
  // The three compressor flags are tested independently, so a model that sets more than one gets
  // each matching command.
  if (m.mENABLE_COMPRESSOR_ON && comp_channels > 0) {
    const auto on = PerChannel<std::uint8_t>(
        comp_channels, [&](int ch) { return p.outChannels[ch].compressorOn; });
    if (!Go()) return false;
    link_.Compressor_Ch_Ctrl(scene, 0, 0, comp_channels - 1, on, kDirect);
  }
  if (m.mENABLE_COMPRESSOR2 && comp_channels > 0) {
    const auto settings =
        PerChannel<device::Compressor2ChannelSettings>(comp_channels, [&](int ch) {
          return device::Compressor2ChannelSettings{p.compThreshold[ch], p.compAttack[ch],
                                                    static_cast<std::uint32_t>(p.compRelease[ch])};
        });
    if (!Go()) return false;
    link_.Compressor_Ctrl2(scene, 0, 0, comp_channels - 1, settings, kDirect);
  }
  if (out > 0) {
    const int first_source = one_source ? std::clamp(p.source, 0, model::kSourceCount - 1) : 0;
    // The end is exclusive: source 3 with one_source runs from 3 up to 4 and sends one mask
    // command, while without it the loop covers all sources.
    const int end_source = one_source ? first_source + 1 : model::kSourceCount;
    for (int source = first_source; source < end_source; ++source) {
      const auto masks = PerChannel<std::uint32_t>(
          out, [&](int ch) { return static_cast<std::uint32_t>(p.inputs[source][ch]); });
      if (!Go()) return false;
      link_.Mix_Ch_Ctrl(scene, static_cast<std::uint8_t>(source), 0, last, masks, kDirect);
    }
  }
  // Each check comes before its command, so this last one is what notices that the final command
  // went unanswered or the epoch changed during it.
  return Go();
}

bool ProfileSender::SendInputMixTrimToMCU(const Profile& p, std::uint8_t scene, int count,
                                          int source) {
  // Nothing to send is not a failure: the result is Go's, so the caller carries on unless the
  // transfer has stopped.
  if (count < 1 || source < 0 || source >= model::kSourceCount) return Go();
  if (count > kMaxMixerInputs) {
    LogPrint("[Mixer] SendInputMixTrimToMCU clamp %d -> %d source=%d\n", count, kMaxMixerInputs,
             source);
    count = kMaxMixerInputs;
  }
  const int out = std::clamp(CurrentModel().mOUT_CHANNEL_NUMBER, 0, model::kMaxOutChannels);
  if (out == 0) return Go();
  for (int i = 0; i < count; ++i) {
    // Trims travel as signed bytes: -6 becomes 0xFA and is read back as -6.
    const auto trims = PerChannel<std::int8_t>(
        out, [&](int o) { return static_cast<std::int8_t>(Byte(p.inputMixVolume[source][i][o])); });
    if (!Go()) return false;
    link_.Input_Mix_Trim_Ctrl(scene, static_cast<std::uint8_t>(source),
                              static_cast<std::uint8_t>(i), 0, out - 1, trims, kDirect);
  }
  return Go();
}

bool ProfileSender::SendInputMixTrimsToMCU(const Profile& p, std::uint8_t scene) {
  if (!CurrentModel().mENABLE_INPUT_MIXER) return Go();
  for (int source = 0; source < model::kSourceCount; ++source) {
    const int n = p.GetMixerInputCount(source);
    if (n > 0 && !SendInputMixTrimToMCU(p, scene, n, source)) return false;
  }
  return Go();
}

bool ProfileSender::SendInputDelayToMCU(const Profile& p, std::uint8_t scene, int count,
                                        int source) {
  if (count < 1 || source < 0 || source >= model::kSourceCount) return Go();
  if (count > kMaxMixerInputs) {
    LogPrint("[Mixer] SendInputDelayToMCU clamp %d -> %d source=%d\n", count, kMaxMixerInputs,
             source);
    count = kMaxMixerInputs;
  }
  // The span points into the profile and copies nothing. The count is between 1 and
  // kMaxMixerInputs here, so count - 1 is a valid last index.
  const std::span<const float> delays(p.inputDelay[source], static_cast<std::size_t>(count));
  if (!Go()) return false;
  link_.Input_Delay_Ctrl(scene, static_cast<std::uint8_t>(source), 0, count - 1, delays, kDirect);
  return Go();
}

// Trims go first, then delays if the model has them, then the two cross-source slots when the
// source is split. Scene 0 is written throughout, so this serves the current scene and not the
// stored ones, which get SendInputMixTrimsToMCU.
bool ProfileSender::SendInputMixWithPreToMCU(const Profile& p, int source) {
  const auto& m = CurrentModel();
  LogPrint("%s profile=%p source=%d\n", kWithPre, static_cast<const void*>(&p), source);
  if (source < 0 || source >= model::kSourceCount) return Go();
  const int n = p.GetMixerInputCount(source);
  if (n < 1) {
    LogPrint("%s skip (slotCount<=0) source=%d\n", kWithPre, source);
    return Go();
  }
  const int native = p.GetSourceInputCount(source);
  const bool split = p.HasSplitCrossSourceInputs(source);
  LogPrint("%s native=%d a2bFill=%d total=%d splitPath=%d\n", kWithPre, native,
           p.GetA2bCrossSourceExtra(source), n, split ? 1 : 0);
  if (!SendInputMixTrimToMCU(p, 0, n, source)) return false;
  if (m.mMIXER_HAS_INPUT_DELAY && !SendInputDelayToMCU(p, 0, n, source)) return false;
  if (!split) {
    LogPrint("%s done (no cross-source mix)\n", kWithPre);
    return Go();
  }
  const auto src = static_cast<std::uint8_t>(source);
  for (int i = 0; i < 2; ++i) {
    if (!Go()) return false;
    if (m.mMXIER_CMD_FORMAT_CS47048) {
      // This format addresses the slots by input row, after the source's own inputs: with 6 native
      // inputs they are rows 6 and 7. The cap keeps the index inside the csmVice arrays. The other
      // format below uses slot numbers 0 and 1 and carries a gain.
      const int h = std::min(native + i, model::kMaxInputRows - 1);
      link_.Cross_Source_Mix_Ctrl_CS47048(0, src, Byte(h), Byte(p.csmViceSource[source][h]),
                                          Byte(p.csmViceCh[source][h]), kQueued);
    } else {
      // Models with mENABLE_CROSS_SOURCE_MIX take the gain with an offset of 32, so -6 is sent as
      // 26.
      const int gain = p.csmViceGain[source][i] + (m.mENABLE_CROSS_SOURCE_MIX ? 32 : 0);
      link_.Cross_Source_Mix_Ctrl(0, src, Byte(i), Byte(p.csmViceSource[source][i]),
                                  Byte(p.csmViceCh[source][i]), Byte(gain), kQueued);
    }
  }
  LogPrint("%s done\n", kWithPre);
  return Go();
}

bool ProfileSender::SendInputMixesWithPreToMCU(const Profile& p) {
  if (!CurrentModel().mENABLE_INPUT_MIXER) return Go();
  for (int source = 0; source < model::kSourceCount; ++source) {
    if (!SendInputMixWithPreToMCU(p, source)) return false;
  }
  return Go();
}

bool ProfileSender::SetReadCurProfileToMCU(const Profile& p) {
  constexpr const char* kName = "EqualizerManager::SetReadCurProfileToMCU";
  const auto& m = CurrentModel();
  LogPrint(">%s\n", kName);
  bool ok = SendProfileToMCU(p, 0, true, true);
  // A stop in an earlier step leaves ok false and skips what follows; the returned value still
  // comes from Go.
  if (ok && m.mSUPPORT_HI_LEVEL_16CH_SWITCH && Go()) {
    link_.Hi_Level_16Ch_Switch_Ctrl(p.hiLevel16ChSwitch, kDirect);
  }
  if (ok && m.mENABLE_INPUT_MIXER) ok = SendInputMixesWithPreToMCU(p);
  // The callback is optional, and calling an empty std::function would throw. It comes after the
  // output and mixer settings it builds on.
  if (ok && monitor_copy_ && Go()) monitor_copy_(epoch_);
  LogPrint("<%s\n", kName);
  return Go();
}

bool ProfileSender::SetReadWholeProfileToMCU(
    const Profile& current, std::span<const Profile, model::kSceneCount> scenes,
    std::span<const model::SceneNameSlot, model::kSceneCount> names) {
  const auto& m = CurrentModel();
  LogPrint("%s\n", "EqualizerManager::SetReadWholeProfileToMCU");
  for (int s = 1; s <= model::kSceneCount; ++s) {
    const auto scene = static_cast<std::uint8_t>(s);
    // The unit counts stored scenes from 1, the spans from 0: scene 1 is scenes[0] and names[0].
    const auto index = static_cast<std::size_t>(s - 1);
    LogPrint("set scene(%d)\n", s);
    if (!SendProfileToMCU(scenes[index], scene, false, true)) return false;
    if (m.mENABLE_INPUT_MIXER && !SendInputMixTrimsToMCU(scenes[index], scene)) return false;
    const auto name = SceneNameForDevice(names[index]);
    if (!Go()) return false;
    link_.SetSceneName(scene, name);
    if (!Go()) return false;
    // Saving must follow the settings and the name, as it is what puts them into the unit's store.
    link_.SaveScene(scene, 1);
  }
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH) {
    if (!Go()) return false;
    link_.Hi_Level_16Ch_Switch_Ctrl(current.hiLevel16ChSwitch, kDirect);
  }
  // Unlike the stored scenes, the current one gets the volume and the routing masks of all
  // sources.
  if (!SendProfileToMCU(current, 0, true, false)) return false;
  if (m.mENABLE_INPUT_MIXER && !SendInputMixesWithPreToMCU(current)) return false;
  if (monitor_copy_ && Go()) monitor_copy_(epoch_);
  // The pause comes before the final check, so an epoch that changes during these 200 ms still
  // makes the result false.
  platform::CurrentClock().SleepFor(platform::Millis(200));
  return Go();
}

}  // namespace velmox::control
