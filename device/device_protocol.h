// DeviceProtocol: the link to one DSP amplifier over USB HID. It owns the HID
// handle, writes command frames, runs the command thread (queued commands) and,
// while a unit is open, the reader thread (HID input reports into the process
// queue) and the report thread (parser, reply decoders, response queue). It
// keeps the HID session, the command and pipeline generations and the
// handshake snapshot that make results of an earlier unit or session stale.
//
// Threads: any thread may call the public operations unless a comment says
// otherwise; windows are reached only by posted messages.
//
// Lock order, outer first (every lock is recursive for its owner thread):
//   state, command, sync_read, read_control, send, process queue, parser,
//   response queue.
// Besides: command before queue and before completion; send before trace; the
// process-wide handshake mutex inside command (and sync_read) and outside
// queue. The trace lock, the completion lock and the own-writes lock are
// leaves; the queue lock holds only the completion and own-writes locks. The
// ranks in device/link_locks.h encode this order, and debug builds check
// every acquisition against them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/command_codes.h"
#include "device/device_commands.h"
#include "device/hid_trace.h"
#include "device/link_locks.h"
#include "device/own_writes.h"
#include "device/reply_decoders.h"
#include "device/report_parser.h"
#include "device/value_address.h"
#include "device/worker_thread.h"
#include "hid/hid_backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/zeroed_block.h"

namespace velmox::device {

using platform::Millis;

// The HID backend DeviceProtocol objects and probes use unless given another:
// chosen once at start-up (hidapi or the emulator). Until one is set, a backend
// that finds and opens nothing.
hid::Backend& DefaultHidBackend();
void SetDefaultHidBackend(hid::Backend* backend);

// A wide device path as OpenUSBHIDDevice takes it (the "ANSI code page" is
// UTF-8 here).
std::string WideToAnsi(std::u16string_view text);

// Flags of a queued command.
inline constexpr std::uint8_t kCommandNoReplyWait = 0x01;   // next command follows at once
inline constexpr std::uint8_t kCommandSessionBound = 0x02;  // dropped unless its session is current
inline constexpr std::uint8_t kCommandRecordOutcome = 0x04;  // outcome kept under its token

// One queued command; the queue owns it (and its payload) by value.
struct DeviceCommand {
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  std::uint8_t op = OP_SET;
  std::vector<std::uint8_t> payload;  // at most kMaxPayload bytes
  std::uint32_t generation = 0;       // stamped at enqueue
  std::int32_t session = 0;           // with kCommandSessionBound
  std::uint32_t token = 0;            // with kCommandRecordOutcome
  std::uint8_t flags = 0;
};

// Outcome recorded for a queued command with kCommandRecordOutcome.
inline constexpr int kQueuedNothingWritten = 0;  // dropped, or the send failed before any write
inline constexpr int kQueuedWriteFailed = 1;     // a write was attempted and failed
inline constexpr int kQueuedWritten = 2;

// What ReadHIDDataForCommand waits for.
struct ReplyMatch {
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  std::uint8_t op = OP_UPDATE;
  std::span<std::uint8_t> buffer;  // receives the matching frame at its start (65 bytes)
  Millis timeout{10000};
  std::uint8_t first_payload_byte = 255;  // 255: any
  // A reply that matches but carries this first payload byte is the unit
  // saying it is still busy: it is skipped and the wait goes on until the
  // time-out (255: none).
  std::uint8_t busy_payload_byte = 255;
  platform::Event* cancel = nullptr;
  std::uint8_t min_length = 3;  // minimum L
  bool check_sequence = false;  // skip frames that began at or before `baseline`
  std::int32_t baseline = 0;
};

// The handshake result of one HID session.
struct HandshakeState {
  bool valid = false;
  std::uint8_t mode = 0;  // kModeLoader, kModeApplication, kModePasswordRequired
  std::int32_t model = -1;
  std::int32_t version_major = -1;
  std::int32_t version_minor = -1;
  std::int32_t session = 0;
};

// Record of WM_READ_MCU_VALUE with wParam MCU_HANDSHAKE after a handshake in
// application mode.
struct HandshakeValueRecord {
  std::int32_t reserved = 0;
  std::int32_t model = -1;
  std::int32_t version_major = -1;
  std::int32_t version_minor = -1;
  std::int32_t session = 0;
};

// Why a request with a receive boundary ended.
enum class BoundaryRequestResult {
  kReplied,    // the matching reply is at the start of the match buffer
  kCancelled,  // the cancel event ended a lock wait
  kNoDevice,
  kBoundaryFailed,  // the frame was not sent
  kSendFailed,
  kNoReply,  // no matching reply within the time-out (or the unit closed)
};

// The command methods come from DeviceCommands, whose transport this class
// supplies; the reply decoders reach the link through DecoderHost.
class DeviceProtocol : public DeviceCommands, private DecoderHost {
 public:
  using StateLock = RankedLock<std::recursive_mutex, LinkLockRank::kState>;
  using CommandLock = RankedLock<std::recursive_mutex, LinkLockRank::kCommand>;
  using SyncReadLock = RankedLock<OwnedMutex, LinkLockRank::kSyncRead>;
  using ReadControlLock = RankedLock<OwnedMutex, LinkLockRank::kReadControl>;

  // Uses DefaultHidBackend().
  DeviceProtocol();
  explicit DeviceProtocol(hid::Backend& backend);
  // Closes the unit without telling it, stops the command thread and frees the
  // commands still queued.
  ~DeviceProtocol() override;
  DeviceProtocol(const DeviceProtocol&) = delete;
  DeviceProtocol& operator=(const DeviceProtocol&) = delete;

  // ---- Window targets -------------------------------------------------------
  // Handshake and value messages go to the main window. Setting it also marks
  // the queue idle.
  void SetMainWindow(platform::HWND window);
  platform::HWND main_window() const { return main_window_.load(); }
  // Further targets of the reply decoders.
  void SetSceneWindow(platform::HWND window) { scene_window_.store(window); }
  platform::HWND scene_window() const { return scene_window_.load(); }
  void SetCalibrationWindow(platform::HWND window) { calibration_window_.store(window); }
  platform::HWND calibration_window() const { return calibration_window_.load(); }
  void SetMixerWindow(platform::HWND window) { mixer_window_.store(window); }
  platform::HWND mixer_window() const { return mixer_window_.load(); }
  void SetNoiseThresholdWindow(platform::HWND window) { noise_window_.store(window); }
  platform::HWND noise_threshold_window() const { return noise_window_.load(); }
  void SetMemoryWindow(platform::HWND window) { memory_window_.store(window); }
  platform::HWND memory_window() const { return memory_window_.load(); }

  // ---- Model parameters ----------------------------------------------------
  void SetCheckModelId(std::uint8_t check) { check_model_id_.store(check); }
  std::uint8_t check_model_id() const { return check_model_id_.load(); }
  // Stores the firmware model id (for the upgrade images) and the encoders'
  // parameters.
  void SetModelParams(std::uint8_t fw_model_id, std::int32_t output_channels,
                      std::int32_t mixer_inputs, std::int32_t two_byte_trim,
                      std::uint8_t extended_q, std::uint8_t reserved);
  std::uint8_t fw_model_id() const { return fw_model_id_.load(); }

  // ---- Sending (one HID write of a whole frame) -----------------------------
  // Writes one frame with up to three attempts. `token` receives the receive
  // sequence at the write (the baseline of a reply match); `cancel` is checked
  // before every attempt; an `expected_session` of 0 or more must be the
  // current HID session; `written` becomes true once a write was attempted.
  // False when no unit is open, the session is stale, the payload is longer
  // than kMaxPayload (refused, never cut), cancelled, or every write failed.
  // Never waits for a reply.
  bool SendCtrlCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                       std::span<const std::uint8_t> payload, std::int32_t* token = nullptr,
                       platform::Event* cancel = nullptr, std::int32_t expected_session = -1,
                       bool* written = nullptr);
  bool SendCtrlCommandAnySession(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                                 std::span<const std::uint8_t> payload);

  bool IsDeviceOpen() const;
  bool IsConnected() const { return IsDeviceOpen(); }
  // Copies the open path and gives the current HID session (-1 when closed).
  bool GetDevicePath(std::string& path, std::int32_t& session) const;
  // The device key of the open unit; empty when none is open or its key
  // is not known.
  std::u16string OpenDeviceKey();
  // The node a unit is listed under now: `path` while that is listed, else
  // the one listed node with its `key` (it re-enumerated, for instance into
  // its loader, while an old handle stayed open); "" when it is not listed
  // (away), or the key is empty or shared.
  std::string ListedNodeOf(const std::string& path, const std::u16string& key);
  std::int32_t hid_session() const { return hid_session_.load(); }
  // 1 when the last open succeeded only through the vendor/product fallback.
  std::int32_t fallback_open() const { return fallback_open_.load(); }
  std::int32_t TakeFallbackOpen() { return fallback_open_.exchange(0); }
  bool IsReadInProgress() const { return read_in_progress_.load() != 0; }

  // ---- Shapes for the command methods --------------------------------------
  // Sends at once (any session) and waits up to `wait` for the next frame of
  // the response queue into the reply buffer. False when the send failed (no
  // wait then) or no frame came ("ReadHIDData failed!" is logged).
  bool SendDirectAndWait(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                         std::span<const std::uint8_t> payload, Millis wait = Millis(10000));
  // Queues the command when command control is on; otherwise drops it. False
  // when nothing was queued.
  bool QueueCommand(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                    std::span<const std::uint8_t> payload) override;
  // The boundary pattern: with the command and sync_read locks held and the
  // reader paused, moves every pending report into the process queue, sends
  // the frame, then waits for a reply matching `match` whose frame began after
  // the write (match.check_sequence and match.baseline are set here). Lock
  // waits give up when `cancel` (or match.cancel) is signalled.
  BoundaryRequestResult SendWithReceiveBoundary(std::uint8_t group, std::uint8_t command,
                                                std::uint8_t op,
                                                std::span<const std::uint8_t> payload,
                                                ReplyMatch match,
                                                std::int32_t expected_session = -1);
  // The 65-byte buffer the synchronous shapes read into (guarded by sync_read).
  std::span<std::uint8_t> reply_buffer() { return {reply_buffer_->data(), reply_buffer_->size()}; }
  std::int32_t last_reply_length() const { return last_reply_length_.load(); }

  // ---- Command queue ---------------------------------------------------------
  // Queues `command` (stamped with the current command generation) while
  // command control is on; false, and the command freed, otherwise or when its
  // payload is too long.
  bool EnqueueCommand(DeviceCommand command);
  // One-shot: true and the result when the recorded outcome has this token;
  // the record is discarded in any case.
  bool TakeQueuedCommandResult(std::uint32_t token, int& result);
  // True when the command thread found the queue empty since the last enqueue.
  bool IsQueueIdle() const { return queue_idle_.load() != 0; }

  // ---- Reports that cross the tool's own writes (device/own_writes.h) ------
  // A value message of a report of a value the tool writes, read while a
  // write of that value (that channel's, that band's) was queued or written
  // and not yet acknowledged, is never posted: the unit sent it before it
  // took the write. Every other value message to the main window carries a
  // stamp in its wParam (ValueWParam); this says whether no write of the
  // value it holds (read from its record) was issued since (UI thread, when
  // the message is handled).
  bool IsReportCurrent(std::uint8_t group, std::uint8_t command,
                       const platform::MessageRecord* record, std::uint32_t stamp) const {
    return own_writes_.IsCurrent(group, command, ReportedValues(group, command, record), stamp);
  }

  // ---- Synchronous replies and command control -------------------------------
  bool ReadHIDData(std::span<std::uint8_t> buffer, Millis timeout,
                   platform::Event* cancel = nullptr, std::int32_t* sequence = nullptr);
  bool ReadHIDDataLocked(std::span<std::uint8_t> buffer, Millis timeout);
  bool ReadHIDDataForCommand(const ReplyMatch& match);
  // With the reader paused and read_control held: moves every report already
  // readable into the process queue. False on a read error, a cancel, more
  // than 256 pending reports, or a process queue full for 1000 ms.
  bool EstablishReceiveBoundary(platform::Event* cancel = nullptr);

  void EnableCmdCtrl();
  void DisableCmdCtrl(bool wait);
  void DisableCmdCtrlAndWait() { DisableCmdCtrl(true); }
  bool EnableCmdCtrlForApplicationSession(std::int32_t session);
  bool IsCmdCtrlEnabled() const { return cmd_ctrl_.load() != 0; }
  std::uint32_t command_generation() const { return command_generation_.load(); }

  // Scoped access to the locks for procedures that must hold them across
  // several steps (scene save with acknowledgement, factory reset, upgrade).
  std::unique_lock<CommandLock> LockCommand() {
    return std::unique_lock<CommandLock>(command_lock_);
  }
  SyncReadLock& sync_read_mutex() { return sync_read_lock_; }
  ReadControlLock& read_control_mutex() { return read_control_lock_; }
  CommandLock& command_mutex() { return command_lock_; }
  std::atomic<int>& reader_pause_counter() { return boundary_req_; }

  // ---- Opening, closing, handshake -------------------------------------------
  // Opens `path` (empty: the first unit with the product's ids) and starts the
  // report and reader threads. When the path cannot be opened and exactly one
  // unit is listed, that unit is opened instead only when its device key is
  // `expected_key` (or, when none is given, the key this object last saw at
  // `path`), so a second unit is never opened in place of the selected one.
  // Callers test IsDeviceOpen().
  void OpenUSBHIDDevice(const std::string& path, const std::u16string& expected_key = {});
  void CloseHIDDevice(bool tell_device);
  bool CloseHIDDeviceForSession(std::int32_t session, bool tell_device,
                                bool only_outside_application_mode,
                                std::int32_t* session_out = nullptr);
  void PC_Connect(std::uint8_t state);
  bool PingMsg();
  // The handshake: true for every mode received (see GetHandshakeState), false
  // on cancel, no unit, a failed boundary or send, no reply within 10 s, or a
  // session change meanwhile. Posts the mode's message to the main window.
  bool Handshake_Connect(std::uint32_t value, platform::Event* cancel = nullptr);
  bool HandshakeConnect(std::uint32_t value) { return Handshake_Connect(value, nullptr); }

  // Mutes the handshake's messages while it lives.
  class HandshakeNotifyMute {
   public:
    explicit HandshakeNotifyMute(DeviceProtocol& link)
        : link_(link), previous_(link.notify_mute_.exchange(true)) {}
    ~HandshakeNotifyMute() { link_.notify_mute_.store(previous_); }
    HandshakeNotifyMute(const HandshakeNotifyMute&) = delete;
    HandshakeNotifyMute& operator=(const HandshakeNotifyMute&) = delete;

   private:
    DeviceProtocol& link_;
    bool previous_;
  };

  // The snapshot as of now; one of an older session reads invalid (mode 0, -1s).
  HandshakeState GetHandshakeState() const;
  std::uint8_t GetHandshakeMode() const { return GetHandshakeState().mode; }
  std::int32_t GetHandshakeModel() const { return GetHandshakeState().model; }
  std::int32_t GetHandshakeVersionMajor() const { return GetHandshakeState().version_major; }
  std::int32_t GetHandshakeVersionMinor() const { return GetHandshakeState().version_minor; }
  void SetHandshakeState(std::uint8_t mode, std::int32_t model, std::int32_t major,
                         std::int32_t minor, std::int32_t session);
  void ResetHandshakeState() override;
  bool IsHandshakeCurrent(const HandshakeState& state) const;
  bool HasCurrentHandshake() const { return IsHandshakeCurrent(GetHandshakeState()); }
  bool IsApplicationModeConfirmed() const;

  // Handshake results kept beside the snapshot (the MCU decoder updates them
  // for handshake reports the unit sends by itself).
  std::int32_t device_model() const { return device_model_.load(); }
  std::int32_t firmware_major() const { return firmware_major_.load(); }
  std::int32_t firmware_minor() const { return firmware_minor_.load(); }
  void SetDeviceIdentity(std::int32_t model, std::int32_t major, std::int32_t minor);
  bool application_mode() const { return application_mode_.load() != 0; }
  void set_application_mode(bool on) { application_mode_.store(on ? 1 : 0); }
  std::uint8_t last_mode_byte() const { return last_mode_byte_.load(); }
  void set_last_mode_byte(std::uint8_t mode) { last_mode_byte_.store(mode); }

  // Password state: supported (from the handshake), pending, answered, last
  // unit status (5 at start).
  bool IsPasswordControlSupported() const { return password_supported_.load() != 0; }
  std::atomic<std::uint8_t>& password_supported() { return password_supported_; }
  std::atomic<std::uint8_t>& password_pending() { return password_pending_; }
  std::atomic<std::uint8_t>& password_answered() { return password_answered_; }
  std::atomic<std::uint8_t>& password_status() { return password_status_; }

  // Login data kept for the login window. The password is never logged.
  void SetLogin(std::int32_t token, std::u16string user_name, std::u16string password);
  std::int32_t login_token() const { return login_token_.load(); }
  std::u16string login_user_name() const;
  std::u16string login_password() const;
  bool IsApplicationReadyWithToken() const {
    return IsApplicationModeConfirmed() && login_token_.load() != 0;
  }

  // Logs every listed unit with the given ids (diagnostics).
  void ListAllDevices(std::uint16_t vendor_id, std::uint16_t product_id);

  // ---- Receive path ---------------------------------------------------------
  // Parses one report (normally on the report thread). Reports of another
  // pipeline generation are dropped.
  void ProcessHIDReport(std::span<const std::uint8_t> report, std::uint32_t generation,
                        std::int32_t sequence);
  void ProcessHIDReportNow(std::span<const std::uint8_t> report);
  // Appends a report to the process queue (dropped and counted when full).
  void PushHIDReport(std::span<const std::uint8_t> report, std::int32_t sequence);
  // Appends one frame (at most 256 bytes) to the response queue.
  void PushHIDResponse(std::span<const std::uint8_t> frame, std::int32_t sequence);
  // Feeds bytes that do not come from a report straight to the frame parser
  // (the upgrade transfer).
  void FeedReceiveBytes(std::span<const std::uint8_t> bytes);
  // Dispatches one frame: L, group, and a body of at least L - 1 bytes; a
  // frame whose L does not fit its body or 3..60 is refused (hex debug entry).
  bool DispatchPacket(std::uint8_t length, std::uint8_t group, std::span<const std::uint8_t> body,
                      std::int32_t frame_start_seq = 0);
  void ResetReportPipeline();
  void ResetResponseQueue();
  std::uint32_t pipeline_generation() const { return pipeline_generation_.load(); }
  std::int32_t receive_seq() const { return receive_seq_.load(); }
  // True when the frame began after the ACK boundary while an upgrade waits
  // for a data acknowledgement; true in any other upgrade status.
  bool IsAckAfterBoundary(std::int32_t frame_start_seq) const;
  void SetAckBoundarySeq(std::int32_t seq) { ack_boundary_seq_.store(seq); }

  // Factory-reset acknowledgement gate (closed: such acknowledgements never
  // reach a waiter) and the receive sequence of the last reset written.
  void CloseFactoryResetGate() { factory_reset_gate_.store(1); }
  void OpenFactoryResetGate() { factory_reset_gate_.store(0); }
  std::int32_t factory_reset_send_token() const { return factory_reset_token_.load(); }

  // Upgrade status (UpgradeStatus values); the decoders change it only by
  // compare-exchange.
  std::atomic<int>& upgrade_status() { return upgrade_status_; }
  bool IsUpgradeTransferring() const {
    const int s = upgrade_status_.load();
    return s == static_cast<int>(UpgradeStatus::BIN_DATA) ||
           s == static_cast<int>(UpgradeStatus::UPG_WAIT_ACK);
  }

  // ---- For the upgrade engine (device/upgrade_engine.cpp) -------------------
  // The state lock (outermost of the link's locks).
  StateLock& state_mutex() { return state_lock_; }
  // Transfer state `comm` of the upgrade data transfer (the decoders set 1 on
  // a busy data acknowledgement).
  std::atomic<int>& transfer_comm() { return transfer_comm_; }
  std::int32_t ack_boundary_seq() const { return ack_boundary_seq_.load(); }
  std::uint8_t bootloader_version() const { return bootloader_version_.load(); }
  void ClearBootloaderVersion() { bootloader_version_.store(0); }
  // Ends a read the reader thread has running (it returns at once) so that a
  // writer waiting for read_control does not wait out the read's time-out.
  void WakeReader();
  // The link's side of the upgrade stall log.
  struct LinkDiagnostics {
    int write_in_flight = 0;
    std::uint64_t write_enter_tick = 0;
    std::uint64_t write_exit_tick = 0;
    std::uint64_t last_write_tick = 0;
    std::uint64_t last_receive_tick = 0;
    int reader_stage = 0;
    std::uint64_t reader_stage_tick = 0;
    std::uint64_t reader_cycles = 0;
    int reader_last_result = 0;
    int reader_pause = 0;
    std::thread::id sync_read_owner;
    int sync_read_depth = 0;
    std::thread::id read_control_owner;
    int read_control_depth = 0;
    int response_queue_count = 0;
    int process_queue_count = 0;
    long dropped_reports = 0;
    std::int32_t receive_seq = 0;
  };
  LinkDiagnostics GetLinkDiagnostics() const;

  // Called on the report thread for every dispatched frame before its decoder
  // (diagnostics and tests). Set it while no unit is open.
  void SetFrameTap(std::function<void(const ReceivedFrame&)> tap) { frame_tap_ = std::move(tap); }

  // ==== Commands with procedures of their own (device/commands_link.cpp) ====
  // The scene save with acknowledgement: with a name (at most 28 bytes) the
  // name is written first and must be acknowledged; then the save, whose
  // ACK_READY must carry the scene. A busy unit (ACK_NOT_READY) is waited
  // for within each step's time-out (10 s for the name, 20 s for the save);
  // any other status is a refusal and ends the step at once. Holds the
  // command lock throughout, so no queued command comes between. False on a
  // boundary, send or acknowledgement failure (each logged); nothing is
  // saved after a failed name.
  bool SaveSceneAndWaitForAck(std::uint8_t scene, std::uint8_t immediately,
                              std::span<const std::uint8_t> name = {},
                              bool* name_written = nullptr);
  bool SaveSceneAndWait(std::uint8_t scene, std::uint8_t immediately) {
    return SaveSceneAndWaitForAck(scene, immediately);
  }
  // False without sending when no name is given.
  bool SaveSceneWithName(std::uint8_t scene, std::span<const std::uint8_t> name,
                         std::uint8_t immediately, bool* name_written);

  // Results of Password_Ctrl (the login window's texts in brackets).
  static constexpr int kPasswordOk = 0;
  static constexpr int kPasswordRefused = 1;            // auth_device_operation_failed
  static constexpr int kPasswordNotConnected = 2;       // auth_device_operation_failed
  static constexpr int kPasswordHandshakeRequired = 3;  // auth_device_handshake_required
  static constexpr int kPasswordUnsupported = 4;        // auth_device_unsupported
  static constexpr int kPasswordMismatch = 5;           // auth_device_hash_mismatch
  static constexpr int kPasswordNotSet = 6;             // auth_device_no_password
  static constexpr int kPasswordStorageError = 7;       // auth_device_storage_error
  static constexpr int kPasswordBusy = 8;               // auth_device_busy
  static constexpr int kPasswordTimeout = 9;            // auth_device_timeout
  static constexpr int kPasswordFailed = 10;            // auth_device_operation_failed
  // Changes (action 1) or clears (action 2, new value 0) the unit's password
  // and waits up to `timeout` for its answer. The values are never logged.
  int Password_Ctrl(std::uint8_t action, std::uint32_t auth_value, std::uint32_t new_auth_value,
                    Millis timeout);

  // Results of MCU_Factory_Reset_Ctrl.
  static constexpr int kFactoryResetSendFailed = 0;
  static constexpr int kFactoryResetAccepted = 1;  // ACK_READY
  static constexpr int kFactoryResetRefused = 2;   // another status, or a short acknowledgement
  static constexpr int kFactoryResetNoAck = 3;     // none within 45 s: the unit may be restarting
  static constexpr int kFactoryResetDrainFailed = 4;  // strict only: nothing was sent
  // Drains the receive path, sends the reset and waits for its acknowledgement
  // with the command lock held. Strict: a receive path that cannot be drained
  // sends nothing.
  int MCU_Factory_Reset_Ctrl(bool strict);
  int MCU_Factory_Reset_Strict() { return MCU_Factory_Reset_Ctrl(true); }
  void MCU_Factory_Reset() { MCU_Factory_Reset_Ctrl(false); }

  // Queues the Bluetooth version query bound to `session` (negative: the
  // current one), with no reply wait and its outcome recorded under `token`.
  // False, with nothing queued, for token 0, no unit, a stale session or
  // command control off.
  bool Get_Bt_Fw_Version(std::int32_t session, std::uint32_t token);
  // ==== end of the commands with procedures of their own ====

  // ---- HID trace ---------------------------------------------------------------
  void SetTraceWindow(platform::HWND window, platform::UINT message) {
    trace_.SetTraceWindow(window, message);
  }
  int GetTraceRecords(std::span<TraceRecord> out) const { return trace_.GetTraceRecords(out); }

 protected:
  // Transport of the command methods.
  bool SendAndWaitReply(std::uint8_t group, std::uint8_t command, std::uint8_t op,
                        std::span<const std::uint8_t> payload, Millis wait) override {
    return SendDirectAndWait(group, command, op, payload, wait);
  }
  void CommandLog(std::string_view line) override;

 private:
  // What the reply decoders reach (report thread, inside the parser lock).
  CommandModelParams ModelParams() const override { return GetCommandModelParams(); }
  bool Post(DecoderTarget target, platform::UINT message, platform::WPARAM wparam,
            platform::LPARAM lparam, std::unique_ptr<platform::MessageRecord> record) override;
  bool HasWindow(DecoderTarget target) const override;
  void Log(std::string_view line) override { CommandLog(line); }
  void StoreA2BBlock(const A2BBlock& block) override { DeviceCommands::StoreA2BBlock(block); }
  void NoteCalibrationStatus() override { CountCalibrationStatus(); }
  std::int32_t CurrentHidSession() const override { return hid_session_.load(); }
  UpgradeStatus GetUpgradeStatus() const override {
    return static_cast<UpgradeStatus>(upgrade_status_.load());
  }
  bool CompareExchangeUpgradeStatus(UpgradeStatus expected, UpgradeStatus desired) override {
    int value = static_cast<int>(expected);
    return upgrade_status_.compare_exchange_strong(value, static_cast<int>(desired));
  }
  AckBoundary DataAckBoundary() const override;
  void SetTransferComm(int value) override { transfer_comm_.store(value); }
  bool RecordPasswordAnswer(std::uint8_t status) override;
  void SetPasswordControlSupported(bool supported) override {
    password_supported_.store(supported ? 1 : 0);
  }
  void SetBootloaderVersion(std::uint8_t version) override { bootloader_version_.store(version); }
  void SetLastReportedMode(std::uint8_t mode) override { last_mode_byte_.store(mode); }
  void SetApplicationMode(bool on) override { application_mode_.store(on ? 1 : 0); }
  void SetDeviceModelAndVersion(int model, int major, int minor) override {
    SetDeviceIdentity(model, major, minor);
  }
  void DisableCmdCtrlNoWait() override { DisableCmdCtrl(false); }
  platform::HWND TargetWindow(DecoderTarget target) const;

  struct ProcessEntry {
    std::array<std::uint8_t, 256> data{};
    std::int32_t length = 0;
    std::uint32_t generation = 0;
    std::int32_t sequence = 0;
  };
  struct ResponseEntry {
    std::array<std::uint8_t, 256> data{};
    std::int32_t length = 0;
    std::int32_t reserved = 0;
    std::int32_t frame_start_seq = 0;
  };
  struct CommandQueueImpl;

  void Construct();
  void McuCmdThread();
  // Sends one command the command thread took from the queue and records
  // its outcome (`told` then set); `written` says whether a write began.
  void SendQueuedCommand(const DeviceCommand& command, bool& written, bool& told);
  void McuReadThread();
  void McuReportThread();
  void StartMcuReadThread();
  void StartMcuReportThread();
  void StopMcuReadThread();
  void StopMcuReportThread();
  void DispatchFrame(const ReceivedFrame& frame);
  void QueueResponseFrame(const ReceivedFrame& frame);
  void LogSentFrame(std::span<const std::uint8_t> report);
  void TraceReceived(std::span<const std::uint8_t> report, std::size_t secret_prefix, bool parsed);
  void ResetPasswordState();
  // Ends the reader's pending read at once, so a receive boundary does not
  // wait out the read's time-out for the read control lock. Call with the
  // reader paused and without the read control lock.
  void InterruptIdleRead();
  bool DrainHidInputForReset();  // device/commands_link.cpp
  void RecordCompletion(std::uint32_t token, int result);
  // Makes every queued command stale (with the queue lock held).
  void NewCommandGeneration();
  std::u16string KnownKeyFor(const std::string& path) const;
  void RememberKeys(const std::vector<hid::DeviceInfo>& devices);

  hid::Backend* backend_;

  // 1. Window targets.
  std::atomic<platform::HWND> main_window_{};
  std::atomic<platform::HWND> scene_window_{};
  std::atomic<platform::HWND> calibration_window_{};
  std::atomic<platform::HWND> mixer_window_{};
  std::atomic<platform::HWND> noise_window_{};
  std::atomic<platform::HWND> memory_window_{};

  // 2. Queue-idle, command-thread-running and command-control flags.
  std::atomic<std::uint8_t> queue_idle_{0};
  std::atomic<std::uint8_t> cmd_thread_running_{1};
  std::atomic<std::uint8_t> cmd_ctrl_{0};

  // 3. Identity from an application-mode handshake.
  std::atomic<std::int32_t> device_model_{-1};
  std::atomic<std::int32_t> firmware_major_{-1};
  std::atomic<std::int32_t> firmware_minor_{-1};

  // 4. Model parameters (the encoders' live in DeviceCommands).
  std::atomic<std::uint8_t> fw_model_id_{0};

  // 6. Command queue (guarded by queue_lock_) and the thread's wake-up.
  std::unique_ptr<CommandQueueImpl> queue_;
  platform::Event queue_wake_{false};

  // 8. Reply buffer (guarded by sync_read).
  std::unique_ptr<std::array<std::uint8_t, kOutputReportSize>> reply_buffer_;

  // 9. Parser (guarded by parser_lock_).
  ReportParser parser_;

  // 10. Upgrade members read by the receive path and the decoders.
  std::atomic<int> upgrade_status_{0};
  std::atomic<std::int32_t> ack_boundary_seq_{0};
  std::atomic<int> transfer_comm_{0};
  std::atomic<std::uint8_t> bootloader_version_{0};
  std::int32_t current_frame_start_seq_ = 0;  // of the frame being decoded (parser lock)
  // The frame being decoded when it is a report of values the tool writes
  // (parser lock): each value message posted from it is stamped, or left
  // when it crossed a write of its value.
  struct WeighedReport {
    std::uint8_t group = 0;
    std::uint8_t command = 0;
  };
  std::optional<WeighedReport> weighed_report_;

  // 11. HID handle and path (guarded by send_lock_), session, fallback flag.
  std::unique_ptr<hid::Device> handle_;
  std::string device_path_;
  std::atomic<std::int32_t> hid_session_{0};
  std::atomic<std::int32_t> fallback_open_{0};
  std::map<std::string, std::u16string> known_keys_;  // guarded by state_lock_

  // 12. The locks (see the order at the top of this file).
  mutable RankedLock<std::recursive_mutex, LinkLockRank::kSend> send_lock_;
  ReadControlLock read_control_lock_;
  StateLock state_lock_;
  SyncReadLock sync_read_lock_;
  RankedLock<std::recursive_mutex, LinkLockRank::kCommandQueue> queue_lock_;
  RankedLock<std::mutex, LinkLockRank::kCompletion> completion_lock_;
  CommandLock command_lock_;
  mutable RankedLock<std::recursive_mutex, LinkLockRank::kResponseQueue> response_queue_lock_;
  mutable RankedLock<std::recursive_mutex, LinkLockRank::kProcessQueue> process_queue_lock_;
  RankedLock<std::recursive_mutex, LinkLockRank::kParser> parser_lock_;
  std::atomic<int> boundary_req_{0};  // reader pause counter
  struct Completion {
    std::uint32_t token = 0;
    int result = 0;
    bool valid = false;
  } completion_;                                      // guarded by completion_lock_
  std::atomic<std::uint32_t> command_generation_{1};  // changed under queue_lock_
  OwnWrites own_writes_;                              // its own leaf lock

  // 13. Trace ring.
  HidTraceRing trace_;

  // 14. Semaphores, stop event, thread flags, reader diagnostics, reset gate.
  platform::Semaphore response_sem_{0, 256};
  platform::Semaphore process_sem_{0, 256};
  platform::Event stop_event_{true, false};
  std::atomic<std::uint8_t> reader_running_{0};
  std::atomic<std::uint8_t> report_running_{0};
  std::atomic<int> reader_stage_{0};
  std::atomic<std::uint64_t> reader_stage_tick_{0};
  std::atomic<std::uint64_t> reader_cycles_{0};
  std::atomic<int> reader_last_result_{0};
  std::atomic<std::uint64_t> last_report_tick_{0};
  std::atomic<int> factory_reset_gate_{0};
  std::atomic<std::int32_t> factory_reset_token_{0};
  WorkerThread reader_thread_;
  WorkerThread report_thread_;

  // 15. Response and process queues (each under its lock), counters.
  platform::ZeroedBlock<std::array<ProcessEntry, 256>> process_queue_;
  int pq_read_ = 0, pq_write_ = 0, pq_count_ = 0;
  platform::ZeroedBlock<std::array<ResponseEntry, 256>> response_queue_;
  int rq_read_ = 0, rq_write_ = 0, rq_count_ = 0;
  std::atomic<long> dropped_reports_{0};
  std::atomic<std::uint32_t> pipeline_generation_{1};
  std::atomic<std::int32_t> receive_seq_{0};

  // 16. Last reply length, read-in-progress.
  std::atomic<std::int32_t> last_reply_length_{0};
  std::atomic<int> read_in_progress_{0};

  // 17. Check-model-id, mode flags, snapshot (under the handshake mutex), mute.
  std::atomic<std::uint8_t> check_model_id_{1};
  std::atomic<std::uint8_t> application_mode_{0};
  std::atomic<std::uint8_t> last_mode_byte_{0};
  HandshakeState snapshot_;
  std::atomic<bool> notify_mute_{false};

  // 18. Password state.
  std::atomic<std::uint8_t> password_supported_{0};
  std::atomic<std::uint8_t> password_pending_{0};
  std::atomic<std::uint8_t> password_answered_{0};
  std::atomic<std::uint8_t> password_status_{5};

  // 19. Login data.
  std::atomic<std::int32_t> login_token_{0};
  mutable RankedLock<std::mutex, LinkLockRank::kLogin> login_mutex_;
  std::u16string login_user_name_;
  std::u16string login_password_;

  std::function<void(const ReceivedFrame&)> frame_tap_;

  // 20. The command thread (started last, joined first) and the last write.
  std::atomic<std::uint64_t> last_write_tick_{0};
  // Write diagnostics of the upgrade stall log: a write is under way, and the
  // ticks at which the last one began and ended.
  std::atomic<int> write_in_flight_{0};
  std::atomic<std::uint64_t> write_enter_tick_{0};
  std::atomic<std::uint64_t> write_exit_tick_{0};
  WorkerThread command_thread_;
};

}  // namespace velmox::device
