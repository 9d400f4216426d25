// Writing a whole scene into the unit: every output-channel setting of a
// Profile, the input mixer, and the two whole-transfer sequences (the current
// scene, and the ten stored scenes followed by the current one).
//
// Every command waits for the unit's reply (up to 10 s) except the
// cross-source mix commands, which are queued. Before every command the
// sender asks whether its worker epoch is still current (an epoch of 0 is
// never stale) and stops quietly when it is not: the unit then holds a partly
// written scene, and nothing is rolled back. It also stops once
// kUnansweredLimit requests in a row went unanswered (unit_silent()), so a
// unit that hangs partway costs seconds, not a time-out per command.
//
// Threads: worker threads. The Profile records are read, never written; the
// caller keeps them alive and unchanged for the call (the busy window keeps
// the user from editing meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "device/device_commands.h"
#include "model/profile.h"
#include "model/profile_codec.h"

namespace velmox::control {

// True when `epoch` is 0 (no check) or still the current worker epoch.
bool IsEpochCurrentOrNone(std::uint32_t epoch);

// The unit's main volume value for the main volume the page shows:
// mMAIN_VOLUME_MAX minus the mapped value (the top of the slider sends 0).
// The page's value is held to the slider's range first and the mapped value
// to the unit's, so a stored value out of range (a file's, a default's)
// never sends a byte the unit does not take.
float DeviceMainVolume(double ui_volume);

// Most inputs of one source a mixer transfer sends.
inline constexpr int kMaxMixerInputs = 34;

class ProfileSender {
 public:
  // Copies each monitored channel onto its monitor output after a whole
  // transfer, with the sender's epoch (the channel editor supplies it).
  using MonitorCopy = std::function<void(std::uint32_t epoch)>;

  ProfileSender(device::DeviceCommands& link, std::uint32_t epoch, MonitorCopy monitor_copy = {});

  // All output-channel settings of `scene`: with `send_volume` the main volume
  // and main mute first; then per channel the low-pass and high-pass filter
  // and each EQ band below its eqSize; the per-channel range commands; the
  // compressor as the model has it; the routing masks of the Profile's source
  // (`one_source`) or of all ten sources. False when the epoch went stale.
  bool SendProfileToMCU(const model::Profile& profile, std::uint8_t scene, bool send_volume,
                        bool one_source);

  // Mix trims of the first `count` inputs of one source (cut to 34, logged).
  bool SendInputMixTrimToMCU(const model::Profile& profile, std::uint8_t scene, int count,
                             int source);
  // Mix trims of every source (input mixer models only).
  bool SendInputMixTrimsToMCU(const model::Profile& profile, std::uint8_t scene);
  // Input delays of the first `count` inputs of one source (cut to 34).
  bool SendInputDelayToMCU(const model::Profile& profile, std::uint8_t scene, int count,
                           int source);
  // Mix trims, input delays and cross-source mix of one source in the current
  // scene.
  bool SendInputMixWithPreToMCU(const model::Profile& profile, int source);
  // The above for sources 0 to 9 (input mixer models only).
  bool SendInputMixesWithPreToMCU(const model::Profile& profile);

  // The whole current scene.
  bool SetReadCurProfileToMCU(const model::Profile& profile);
  // The ten stored scenes, each written, named and saved into the unit's
  // store, then the current scene last so the unit ends as the user sees it.
  bool SetReadWholeProfileToMCU(const model::Profile& current,
                                std::span<const model::Profile, model::kSceneCount> scenes,
                                std::span<const model::SceneNameSlot, model::kSceneCount> names);

  // False once a check found the epoch stale or the unit silent.
  bool current() const { return current_; }
  // True once the sender stopped because the unit stopped answering.
  bool unit_silent() const { return silent_; }

 private:
  // The check made before every command.
  bool Go();

  device::DeviceCommands& link_;
  std::uint32_t epoch_;
  MonitorCopy monitor_copy_;
  bool current_ = true;
  bool silent_ = false;
};

// The scene name the unit stores: the slot's text (UTF-16LE, at most 7
// characters) in the ANSI code page, zero-filled to 16 bytes.
std::array<std::uint8_t, 16> SceneNameForDevice(const model::SceneNameSlot& slot);

}  // namespace velmox::control
