// The emulated amplifier: the unit's side of the HID link. It parses the
// host's output reports, answers every command from its stored state through
// the command table, sends reports of its own, drops off the bus and comes
// back on reboot and factory reset, and misbehaves on request (fault knobs).
// Thread-safe: the host side may read, write and cancel from several
// threads, and tests may turn knobs meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emulator/amplifier_state.h"
#include "emulator/command_table.h"
#include "emulator/frames.h"
#include "emulator/recorder.h"
#include "platform/clock.h"

namespace velmox::emulator {

// Which requests a fault rule applies to; -1 matches anything.
struct CommandMatch {
  int group = -1;
  int command = -1;
  int op = -1;
  bool Matches(const Frame& frame) const;
};

// One fault knob. The first rules that match a request (and still have uses
// left) change how the unit answers it.
struct FaultRule {
  CommandMatch match;
  int times = -1;                          // requests it applies to; -1: every one
  platform::Millis delay{0};               // answer this much later
  bool silence = false;                    // do not answer at all
  std::optional<std::uint8_t> ack_status;  // acknowledge with this status instead
  int duplicates = 0;                      // send the answer this many extra times
  std::vector<Frame> before;               // unsolicited frames sent ahead of the answer
  bool bad_checksum = false;               // corrupt the answer's checksum byte
  bool bad_length = false;                 // send the answer with an invalid length byte
  bool vanish = false;                     // the unit drops off the bus as the request arrives: the
                                           // write fails, reads fail, the node disappears
  int after = 0;  // matching requests answered normally before the rule applies (a script:
                  // "vanish at the 40th write")
};

enum class DropReason { kUnplugged, kVanished, kReboot, kFactoryReset };

class VirtualAmplifier;

namespace detail {
struct AmplifierCore;
struct PortQueue;
}  // namespace detail

// Told when the unit leaves the bus by itself (the emulated bus listens).
class AmplifierListener {
 public:
  virtual ~AmplifierListener() = default;
  // The unit dropped off (vanished, or rebooting). For a reboot or factory
  // reset the listener brings it back with Attach(); without a listener it
  // comes back by itself.
  virtual void OnDroppedOff(VirtualAmplifier& unit, DropReason reason) = 0;
};

// One open handle on the unit, like a file descriptor on its hidraw node.
// Every open handle receives every input report sent while it is open.
class HostPort {
 public:
  HostPort(std::shared_ptr<detail::AmplifierCore> core, std::shared_ptr<detail::PortQueue> queue);
  ~HostPort();
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  // Writes one output report (byte 0 the report id). The report length, or
  // -1 when the unit is gone or the report is longer than 65 bytes. A report
  // the unit cannot parse is still written; the unit ignores it.
  int Write(std::span<const std::uint8_t> report);

  // Reads one input report within `timeout` (kInfinite: no limit). Bytes
  // copied, 0 on time-out or cancel, -1 when the unit is gone or the port
  // closed.
  int Read(std::span<std::uint8_t> buffer, platform::Millis timeout);

  // Ends a read running in another thread (it returns 0). Returns 0: reads
  // never leave a report pending.
  int CancelRead();

  // Closes the port: a running read ends, and Close returns once it has.
  void Close();

  // False once the unit dropped off the bus or the port was closed.
  bool IsOpen() const;

  // True while a Read() runs on this port.
  bool IsReading() const;

  // Text of the last failure of this handle.
  std::string LastError() const;

 private:
  std::shared_ptr<detail::AmplifierCore> core_;
  std::shared_ptr<detail::PortQueue> queue_;
};

class VirtualAmplifier {
 public:
  explicit VirtualAmplifier(AmplifierConfig config = {});
  ~VirtualAmplifier();
  VirtualAmplifier(const VirtualAmplifier&) = delete;
  VirtualAmplifier& operator=(const VirtualAmplifier&) = delete;

  // ---- host side
  // Opens a handle; nullptr while the unit is off the bus.
  std::shared_ptr<HostPort> Open();

  // How many host handles are open on the unit now (0: no program holds it).
  int OpenPorts() const;

  // ---- bus side
  bool IsAttached() const;
  // Drops off the bus: open handles fail from now on.
  void Detach();
  // Comes (back) onto the bus: the link state of the last attachment (PC
  // announced, password passed) is forgotten.
  void Attach();
  // Counts attachments; changes every time the unit comes back.
  std::uint64_t Attachment() const;
  void SetListener(AmplifierListener* listener);

  // ---- state
  AmplifierConfig Config() const;
  // Runs `change` on the state under the unit's lock (tests and knobs).
  void WithState(const std::function<void(AmplifierState&)>& change);
  // Replaces (or adds) the handler of one command.
  void SetHandler(std::uint8_t group, std::uint8_t command, Op op, CommandHandler handler);

  FrameRecorder& Recorder();

  // ---- fault knobs and timing
  void AddFault(FaultRule rule);
  void ClearFaults();
  void SetReportFormat(const ReportFormat& format);
  // One 64-byte report per millisecond each way, like a full-speed
  // interrupt endpoint (off by default).
  void SetRealisticTiming(bool on);
  // While held, the unit's reports wait on its side of the link in the
  // order it sent them (a busy link): the host reads none until they are let
  // go. The unit still takes and answers the requests written meanwhile.
  void HoldReports(bool hold);
  // Reports the unit sends on its own, queued now to every open handle
  // (also a stale reply queued before a request).
  void SendReport(const Frame& frame);
  // One input report of exactly these bytes (bytes outside any frame).
  void SendRawReport(std::vector<std::uint8_t> report);
  // `count` copies of a frame, one report each, queued at once.
  void Flood(std::size_t count, const Frame& frame);
  // While set, a read that finds nothing queued gets this frame at once: a
  // stream of reports that never runs dry.
  void SetEndlessReports(std::optional<Frame> frame);
  // Drops off the bus for good (until the bus plugs it in again).
  void Vanish();

  // ---- things a user does on the unit itself: the state changes and the
  // unit reports the new value on its own.
  // `level`: the signed level the unit then reports (0 = the default).
  void TurnVolumeKnob(int level);
  void SwitchSourceOnUnit(int source);
  // Channel levels set on the unit itself (`changes`: channel, then the
  // attenuation in dB it then holds, 12 for -12 dB); the unit then reports
  // the levels it holds of channels first..last, in one report.
  void SetLevelsOnUnit(const std::vector<std::pair<int, int>>& changes, int first, int last);
  // The application stops (the loader takes over) or starts again; the unit
  // reports its new mode with a handshake report of its own.
  void SetApplicationRunning(bool running);

  // Leaves the bus for `reason` and tells the listener (or, for a reboot
  // without one, comes back at once).
  void DropOff(DropReason reason);

 private:
  std::shared_ptr<detail::AmplifierCore> core_;
};

}  // namespace velmox::emulator
