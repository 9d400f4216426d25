// The reply decoders: every frame the unit sends in the DSP, FLASH, MCU and
// KTV groups becomes window messages with a value or a record, plus the few
// changes of link state that some replies carry (A2B block, upgrade status,
// password answer, handshake reports). They run on the report thread and
// reach everything through a DecoderHost, so they are pure functions of the
// frame and that host.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "device/command_codes.h"
#include "device/frame_capacity.h"
#include "device/value_records.h"
#include "platform/messages.h"

namespace velmox::device {

// The windows a decoder posts to; each has a handle slot in the link.
enum class DecoderTarget {
  Main,
  Scene,           // the scene window
  Calibration,     // the in-car calibration window
  NoiseThreshold,  // the noise threshold window
  Mixer,           // the mixer window
  MemoryConsole,   // the DSP memory console
};

// Where the current data-acknowledgement stands relative to the boundary of
// the last upgrade data frame.
struct AckBoundary {
  bool after = true;  // the frame began after the boundary
  std::int32_t frame_start = 0;
  std::int32_t baseline = 0;
};

// What the decoders need of the device link. Called on the report thread.
class DecoderHost {
 public:
  virtual ~DecoderHost() = default;

  virtual CommandModelParams ModelParams() const = 0;

  // Posts to the target's window; false (record freed) when it is no window.
  virtual bool Post(DecoderTarget target, platform::UINT message, platform::WPARAM wparam,
                    platform::LPARAM lparam,
                    std::unique_ptr<platform::MessageRecord> record = nullptr) = 0;
  virtual bool HasWindow(DecoderTarget target) const = 0;

  // One log line (already formatted; ends with "\n").
  virtual void Log(std::string_view line) = 0;

  // DSP: the kept A2B control block (under its lock).
  virtual void StoreA2BBlock(const A2BBlock& block) = 0;
  // DSP: a calibration status was read and reported to the window.
  virtual void NoteCalibrationStatus() {}

  // MCU and FLASH.
  virtual std::int32_t CurrentHidSession() const = 0;
  virtual UpgradeStatus GetUpgradeStatus() const = 0;
  // Sets the status to `desired` only when it is `expected`.
  virtual bool CompareExchangeUpgradeStatus(UpgradeStatus expected, UpgradeStatus desired) = 0;
  virtual AckBoundary DataAckBoundary() const = 0;
  // Transfer state `comm` of the upgrade data transfer.
  virtual void SetTransferComm(int value) = 0;
  // Records a password-control answer only while a request is pending
  // (status stored, pending cleared, answered set); true when recorded.
  virtual bool RecordPasswordAnswer(std::uint8_t status) = 0;
  virtual void SetPasswordControlSupported(bool supported) = 0;
  virtual void SetBootloaderVersion(std::uint8_t version) = 0;
  virtual void SetLastReportedMode(std::uint8_t mode) = 0;
  virtual void SetApplicationMode(bool on) = 0;
  virtual void SetDeviceModelAndVersion(int model, int major, int minor) = 0;
  virtual void ResetHandshakeState() = 0;
  virtual void DisableCmdCtrlNoWait() = 0;
};

// Decoders of one checksummed frame: `length` is L, `body` the command code,
// the operation and the payload (at least L - 1 bytes are read; fewer are
// treated as a short frame). Nothing outside the frame is read and nothing is
// written past a record: a reply whose range or count does not fit the model,
// the record or the frame is logged and dropped.
void dsp_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body);
void MCU_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body);
void KTV_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body);
void flash_ack_process(DecoderHost& host, std::uint8_t length, std::span<const std::uint8_t> body);

// Hands a frame to the decoder of its group (groups without one are ignored).
void DecodeFrame(DecoderHost& host, std::uint8_t length, std::uint8_t group_code,
                 std::span<const std::uint8_t> body);

}  // namespace velmox::device
