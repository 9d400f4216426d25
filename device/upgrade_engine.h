// The firmware upgrade engine of one device link: the upgrade status and the
// claim of the upgrade operation, the upgrade commands and the start of an
// upgrade (enter, re-enumeration, erase, start), the data transfer one step
// at a time with its acknowledgements and retransmits, the stall log, the
// wait for the unit's application and the recovery after a failure.
//
// One engine per DeviceProtocol, created after it and destroyed before it.
// The engine keeps the status in the link (the reply decoders move it on
// acknowledgements, by compare-exchange only).
//
// A failed or cancelled upgrade always ends with the status at 0 (the
// application answered) or UPG_RECOVERY (82: the unit sits in its loader and
// must be upgraded again; BeginUpgradeOperation still succeeds from 82).
//
// Threads: the owner of the upgrade operation calls UpgradeStart,
// UpgradeProcessing and RecoverAfterUpgradeFailure; the status may be read
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/device_protocol.h"
#include "device/firmware_image.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace velmox::device {

// Results of UpgradeStart.
inline constexpr int kUpgradeStarted = 0;
inline constexpr int kUpgradeOpenFailed = 1;
inline constexpr int UPG_FILE_INVALID = 2;
inline constexpr int UPG_CONNECT_FAIL = 3;
inline constexpr int kUpgradeStepFailed = 4;    // enter, erase or start failed
inline constexpr int kUpgradeStepNotReady = 5;  // the unit answered ACK_NOT_READY
inline constexpr int kUpgradeBusy = 7;          // another operation or upgrade state is active

// Results of the start checks.
inline constexpr int kStepDone = 0;
inline constexpr int kStepFailed = 4;
inline constexpr int kStepNotReady = 5;

// UpgradeProcessing: 0..100 progress, then one of these.
inline constexpr std::uint8_t kUpgradeFinished = 101;
inline constexpr std::uint8_t kUpgradeFailed = 255;

// Transfer state `comm`.
inline constexpr int kCommReady = 0;
inline constexpr int USB_COMM_WRITE_DATA = 1;
inline constexpr int USB_COMM_READ_DATA = 2;
inline constexpr int kCommTerminal = 3;

// The upgrade's waits. The defaults are the unit's; tests keep them and run
// under a fake clock.
struct UpgradeTimings {
  Millis ack_wait{10000};     // enter, start, erase and data acknowledgements
  Millis mcu2_ack_wait{500};  // second MCU start and data acknowledgements
  int mcu2_start_attempts = 10;
  int retransmit_limit = 10;  // ACK_NOT_READY, and a silent second MCU
  Millis bin_data_read_wait{1000};
  Millis reenumerate_sleep{8000};  // after the enter, before the loader is looked for
  int reopen_attempts = 10;
  Millis reopen_interval{500};
  Millis reboot_reply_wait{10000};
  Millis stall_after{5000};
  Millis stall_log_interval{30000};
};

class UpgradeEngine {
 public:
  explicit UpgradeEngine(DeviceProtocol& link, UpgradeTimings timings = {});
  ~UpgradeEngine();
  UpgradeEngine(const UpgradeEngine&) = delete;
  UpgradeEngine& operator=(const UpgradeEngine&) = delete;

  DeviceProtocol& link() { return link_; }

  // ---- Status -----------------------------------------------------------------
  int GetUpgradeStatus() const { return link_.upgrade_status().load(); }
  void SetUpgradeStatus(int status);
  bool SetUpgradeStatusIfOpen(int status);
  bool CompareExchangeUpgradeStatus(int desired, int expected);
  // Sets `status` unless the status is UPG_RECOVERY (then false).
  bool SetUpgradeStatusUnlessRecovery(int status);
  bool IsUpgradeTransferring() const { return link_.IsUpgradeTransferring(); }
  UpgradeTarget target() const { return target_.load(); }
  int comm() const { return link_.transfer_comm().load(); }

  // ---- The upgrade operation ------------------------------------------------------
  // Claims the operation for the calling thread: a unit open, no operation
  // active, status 0 or 82; the status becomes 16 and queued commands are
  // dropped.
  bool BeginUpgradeOperation();
  // Claims without touching the status or command control (status 0 only).
  bool TryBeginUpgradeOperation();
  bool OwnsUpgradeOperation() const;
  // The try-claim flag.
  bool IsUpgradeOperationActive() const { return try_claim_.load() != 0; }
  // True while any thread holds the operation.
  bool IsOperationClaimed() const { return active_.load() != 0; }
  // Releases the operation: only its owner, only at status 0 or 82.
  bool EndUpgradeOperation();

  // ---- Start -----------------------------------------------------------------------
  // Parses the image, checks that the unit at `device_path` (empty: the open
  // one) is still open, puts it into upgrade mode (following it when it
  // re-enumerates in its loader) and sends the start command. Results
  // kUpgradeStarted .. kUpgradeBusy. With `started` given, the caller runs
  // RecoverAfterUpgradeFailure itself when the start fails after the unit
  // left its application (*started true). With `expected_sha256` given, an
  // image whose file changed since the user confirmed it is refused (2).
  // With `cancel` given, every wait of the start (acknowledgements, the
  // re-enumeration pause, the reopen attempts) ends as soon as it is set,
  // and the start fails (kUpgradeStepFailed, or UPG_CONNECT_FAIL while the
  // unit is away).
  int UpgradeStart(const std::filesystem::path& image_path, bool erase_first,
                   const std::string& device_path, bool* started = nullptr,
                   const std::array<std::uint8_t, 32>* expected_sha256 = nullptr,
                   platform::Event* cancel = nullptr);
  // The image of the running upgrade (empty payload when none).
  const FirmwareImage& image() const { return image_; }
  void FreeUpgradeImages();

  // ---- Transfer ------------------------------------------------------------------------
  // One step; 0..100 progress, kUpgradeFinished or kUpgradeFailed.
  std::uint8_t UpgradeProcessing();
  bool RetransmitUpgradeData();
  void LogUpgradeStall();

  // ---- Application wait and recovery ----------------------------------------------
  bool WaitForApplicationReady(const std::string& device_path, Millis timeout, Millis poll,
                               platform::Event* cancel = nullptr);
  bool WaitForApplicationReadyDefault(const std::string& device_path, Millis timeout, Millis poll) {
    return WaitForApplicationReady(device_path, timeout, poll, nullptr);
  }
  // Ends the transfer and, with `wait`, waits up to 15 s for the application
  // (less when `cancel` is set meanwhile). True and status 0 with command
  // control back when the application answered on `device_path`; otherwise
  // status 82 and command control off.
  bool RecoverAfterUpgradeFailure(const std::string& device_path, bool wait,
                                  platform::Event* cancel = nullptr);

  // ---- Commands and steps (public for the tests and the windows' tools) ---------
  bool SendUpgradeCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                          std::span<const std::uint8_t> payload, std::int32_t* token = nullptr);
  bool SendUpgradeCommandAndWait(std::uint8_t group, std::uint8_t command,
                                 std::span<const std::uint8_t> payload, Millis timeout,
                                 int expected_status, bool fail_on_timeout);
  void MCU_Enter_Upg_Mode();
  void MCU_Enter_BL_Upg_Mode();
  bool MCU_Upg_Start(std::span<const std::uint8_t> start_bytes);
  bool MCU_BL_Upg_Start(std::span<const std::uint8_t> start_bytes);
  bool Flash_Program_Start(std::span<const std::uint8_t> start_bytes);
  bool Flash_Chip_Erase();
  void MCU2_Upg_Start(std::span<const std::uint8_t> header);
  int CheckMcuStartAck();
  int CheckMcuBootloaderStartAck();
  int CheckMcu2StartAck();
  int CheckFlashStartAck();
  int CheckFlashEraseAck();

  // ---- Counters of the stall log ----------------------------------------------------
  struct TransferCounters {
    long packets = 0;
    long not_ready = 0;
    long ack_count = 0;
    long ack_min = 0;
    long ack_max = 0;
    long ack_sum = 0;
    int retry = 0;
    std::uint32_t last_rd_len = 0;
  };
  TransferCounters counters() const;
  std::int32_t upgrade_session() const { return upgrade_session_.load(); }
  // The unit's path as the last start left it (it may have been rebound to
  // the node the unit came back under in its loader), also after a start
  // that failed once the unit had moved.
  std::string bound_device_path() const;
  // Whether the unit of this operation is known to have left its
  // application: it was in its loader when the operation began (status 82,
  // or its handshake said so), or it acknowledged the enter of an MCU or
  // DSP-flash upgrade.
  bool UnitLeftApplication() const;
  // Whether the last start lost the unit: a frame could not be written or
  // the unit's session ended while the start ran (an unplug).
  bool StartLostUnit() const { return start_lost_unit_.load(); }

 private:
  bool DataLeft() const;
  std::uint8_t Progress() const;
  void SendStep();
  void ReadStep();
  std::uint8_t TerminalStep();
  void Invalidate(const char* why_line, std::int32_t expected, std::int32_t current);
  void ClearTransferCounters();
  void RecordAckLatency();
  int FailAfterStart(int result, bool recovery_start, bool started, bool caller_has_flag,
                     const std::string& device_path);
  bool FollowReenumeration(std::string& device_path, std::int32_t& session);
  // Before the start of a unit that left its application: finds it where
  // it is now. An earlier start that was cancelled or cut off may have sent
  // it to its loader under a new node while the link kept its old handle, or
  // it may still be on its way there. The unit answers a handshake on its
  // open node, or on the node its key is listed under now (the link moves
  // there), within the reopen attempts; false when it does not (or the
  // start is cancelled).
  bool LocateUnitInLoader(std::string& device_path, std::int32_t& session);
  // A muted handshake on the open unit (its mode decides whether the enter
  // sends it away once more).
  bool HandshakeOpenUnit();
  // Sleeps `duration`; false (at once) when the start's cancel is set.
  bool StartPause(Millis duration);
  bool StartCancelled() const;
  void BindPath(const std::string& path);
  void StallWatch();
  std::uint64_t Tick() const { return platform::CurrentClock().TickCount(); }
  // The data frame code and group of the target.
  std::uint8_t DataGroup() const;
  std::uint8_t DataCommand() const;

  DeviceProtocol& link_;
  const UpgradeTimings timings_;

  // The operation.
  RankedLock<std::mutex, LinkLockRank::kUpgradeOperation> operation_mutex_;
  std::atomic<int> active_{0};
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> try_claim_{0};
  std::atomic<std::int32_t> upgrade_session_{-1};
  std::atomic<int> invalidated_{0};
  std::atomic<bool> recovery_upgrade_{false};
  std::atomic<bool> left_application_{false};
  std::atomic<bool> start_lost_unit_{false};
  std::atomic<platform::Event*> start_cancel_{nullptr};  // set while UpgradeStart runs
  bool recover_on_failure_ = false;                      // guarded by operation_mutex_
  std::string recover_path_;                             // guarded by operation_mutex_

  // The image and the transfer position.
  std::atomic<UpgradeTarget> target_{UpgradeTarget::kNone};
  FirmwareImage image_;
  std::atomic<std::int32_t> mcu_remaining_{0};
  std::atomic<std::int32_t> flash_offset_{0};
  std::atomic<std::int32_t> mcu2_offset_{0};
  std::array<std::uint8_t, 128> frame_{};
  std::atomic<std::uint32_t> last_rd_len_{0};
  std::atomic<int> retry_{0};

  // The path the last application wait accepted, and the path the last start
  // bound.
  mutable RankedLock<std::mutex, LinkLockRank::kUpgradeReadyPath> ready_path_mutex_;
  std::string ready_path_;
  std::string bound_path_;

  // Stall diagnostics.
  std::atomic<std::uint64_t> last_progress_tick_{0};
  std::atomic<std::uint64_t> last_stall_log_tick_{0};
  std::atomic<std::uint64_t> last_send_tick_{0};
  std::atomic<long> packets_{0};
  std::atomic<long> ack_sum_{0};
  std::atomic<long> ack_count_{0};
  std::atomic<long> ack_min_{0};
  std::atomic<long> ack_max_{0};
  std::atomic<long> not_ready_{0};
  std::atomic<int> terminal_stall_{0};
};

// Held by the main window while it closes a session whose unit left its
// application (UPG_RECOVERY): the state lock, then the command lock, only
// while the session is current, the status is 82, a unit is open and the
// application is not confirmed. Whatever it still holds it releases at the
// end of its scope, command lock first.
class ModeRecoveryGuard {
 public:
  ModeRecoveryGuard(DeviceProtocol& link, std::int32_t session);
  ~ModeRecoveryGuard();
  ModeRecoveryGuard(const ModeRecoveryGuard&) = delete;
  ModeRecoveryGuard& operator=(const ModeRecoveryGuard&) = delete;

  bool held() const { return held_; }
  // Checks the four conditions again and closes the unit without a word to
  // it; true when it did. The state lock stays held until the guard ends.
  bool CloseDevice();

 private:
  bool Conditions() const;
  void Release();

  DeviceProtocol& link_;
  std::int32_t session_;
  bool held_ = false;
  bool state_held_ = false;
  bool command_held_ = false;
  bool closed_ = false;
};

}  // namespace velmox::device
