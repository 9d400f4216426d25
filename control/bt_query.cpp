// The Bluetooth firmware version query: asked once per HID session after a
// confirmed connect, watched by a 1.5 s watchdog, re-sent a bounded number
// of times, deferred while an update or a recovery is busy. UI thread only;
// the send results come from the command thread through their tokens.
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "model/model_config.h"

namespace velmox::control {

using device::DeviceLog;

// False also when there is no main window yet. Callers that get false leave or set restartPending,
// so a later StartBtFwVersionQuery for the same session can arm the timer again.
bool EqualizerManager::ArmBtWatchdog() {
  const platform::HWND window = main_window_.load();
  return window && platform::SetTimer(window, BT_FW_VERSION_TIMER, kBtWatchdogInterval);
}

void EqualizerManager::KillBtWatchdog() {
  if (const platform::HWND window = main_window_.load()) {
    platform::KillTimer(window, BT_FW_VERSION_TIMER);
  }
}

// The model the device reported must match both the configured model and the one in the profile.
// The version is compared major first: 1.43 is refused, while 1.44 and 2.0 pass.
bool EqualizerManager::IsBtSnapshotEligible(const device::HandshakeState& s) const {
  const model::ModelConfig& m = model::CurrentModel();
  if (!link_->IsHandshakeCurrent(s) || s.mode != device::kModeApplication) return false;
  if (s.model != m.mFwModelID || s.model != profile_.fwModelId || m.mSwModelID != 124) return false;
  return s.version_major > 1 || (s.version_major == 1 && s.version_minor >= 44);
}

bool EqualizerManager::IsBtBusy() const {
  return link_->upgrade_status().load() != 0 || force_update_pending.load() != 0 ||
         update_active.load() != 0;
}

// Leaves lastToken and restartPending alone. Dropping the session to -1 makes the next
// StartBtFwVersionQuery with a real session begin anew.
void EqualizerManager::ClearBtPhases(bool drop_session) {
  BtFwVersionQuery& q = bt_query_;
  q.initialActive = q.initialSends = 0;
  q.retryActive = q.retrySends = 0;
  q.deferred = 0;
  q.pendingToken = 0;
  q.pendingIsRetry = 0;
  q.retryBlocked = 1;
  if (drop_session) q.session = -1;
}

// Keeps at most one request outstanding. The send counters are not touched here; they move only
// once the result of the send is taken.
bool EqualizerManager::EnqueueBtFwVersionQuery(std::int32_t session, bool is_retry) {
  BtFwVersionQuery& q = bt_query_;
  if (q.pendingToken != 0) return false;
  std::uint32_t token = ++q.lastToken;
  // Zero in pendingToken means that nothing is pending, so the counter skips it when it wraps:
  // 4294967295 is followed by 1.
  if (token == 0) token = ++q.lastToken;
  if (!link_->Get_Bt_Fw_Version(session, token)) return false;
  q.pendingToken = token;
  q.pendingIsRetry = is_retry ? 1 : 0;
  return true;
}

void EqualizerManager::ResetBtFwVersionQuery() {
  KillBtWatchdog();
  // The token counter outlives the reset, so a late result of an earlier request is not mistaken
  // for that of a new one.
  const std::uint32_t last = bt_query_.lastToken;
  bt_query_ = BtFwVersionQuery{};
  bt_query_.lastToken = last;
  profile_.btVerValid = 0;
  profile_.btVer[0] = profile_.btVer[1] = profile_.btVer[2] = -1;
  if (view_) view_->ShowBtFwVersion(false, 255, -1, -1);
}

// A new session resets everything and starts the initial phase. A repeated call for the same
// session does nothing unless restartPending says that a watchdog could not be armed.
void EqualizerManager::StartBtFwVersionQuery() {
  if (IsFactoryResetRecoveryActive()) return;
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  if (!link_->IsHandshakeCurrent(snapshot) || snapshot.mode != device::kModeApplication) return;
  BtFwVersionQuery& q = bt_query_;
  if (q.session != snapshot.session) {
    ResetBtFwVersionQuery();
  } else {
    if (!q.restartPending) return;
    if (ArmBtWatchdog()) {
      q.restartPending = 0;
      // Both phases have ended without a version, so the rearmed timer would stop at its first
      // tick. Opening the retry phase gives it one more send to make.
      if (!q.initialActive && !q.retryActive && q.retryBlocked && !profile_.btVerValid) {
        q.retryActive = 1;
        q.retrySends = 0;
        q.retryBlocked = 0;
      }
      DeviceLog("restored BT FW version watchdog for session=%ld\n", static_cast<long>(q.session));
      return;
    }
    if (q.pendingToken == 0) return;
    int result = 0;
    if (!link_->TakeQueuedCommandResult(q.pendingToken, result)) return;
    const bool retry = q.pendingIsRetry != 0;
    q.pendingToken = 0;
    q.pendingIsRetry = 0;
    // Nothing was written, so the query starts over below. Any other result counts as a send, and
    // restartPending stays set for the next call.
    if (result == device::kQueuedNothingWritten) {
      ResetBtFwVersionQuery();
    } else {
      if (retry) {
        ++q.retrySends;
        q.retryBlocked = 1;
      } else {
        ++q.initialSends;
      }
      return;
    }
  }
  if (!IsBtSnapshotEligible(snapshot)) return;
  q.session = snapshot.session;
  q.initialActive = 1;
  q.initialSends = 0;
  if (IsBtBusy()) {
    q.deferred = 1;
    if (ArmBtWatchdog()) {
      DeviceLog("defer initial BT FW version query during firmware update session=%ld\n",
                static_cast<long>(q.session));
      return;
    }
    // Without a timer nothing would resume the deferred query, so the session is forgotten and the
    // next call starts from the beginning.
    q.initialActive = q.initialSends = q.deferred = 0;
    q.session = -1;
    q.restartPending = 1;
    DeviceLog("failed to defer initial BT FW version query during firmware update\n");
    return;
  }
  q.deferred = 0;
  const bool queued = EnqueueBtFwVersionQuery(q.session, false);
  if (!queued) DeviceLog("initial BT FW version query enqueue failed; retry on timer\n");
  if (ArmBtWatchdog()) return;
  // With nothing queued the session is dropped for a fresh start. A queued request keeps its
  // session and token, so the next call can collect its result.
  if (!queued) {
    q.initialActive = q.initialSends = 0;
    q.pendingToken = 0;
    q.session = -1;
  }
  q.restartPending = 1;
  DeviceLog("failed to schedule initial BT FW version query watchdog\n");
}

// Each tick takes one step: stop, defer, collect a result or queue a send. When every result is
// ready and no version arrives, the first tick counts send 1, the second queues another, the third
// counts it and the fourth gives up.
void EqualizerManager::OnBtFwVersionTimer() {
  BtFwVersionQuery& q = bt_query_;
  if (!q.initialActive && !q.retryActive) {
    KillBtWatchdog();
    return;
  }
  // The timer keeps running, so the first tick after the busy time goes on with the query.
  if (IsFactoryResetRecoveryActive() || IsBtBusy()) {
    q.deferred = 1;
    DeviceLog("defer BT FW version retry during recovery/update\n");
    return;
  }
  if (profile_.btVerValid) {
    KillBtWatchdog();
    ClearBtPhases(false);
    return;
  }
  const device::HandshakeState snapshot = link_->GetHandshakeState();
  if (!IsBtSnapshotEligible(snapshot)) {
    KillBtWatchdog();
    const std::int32_t old = q.session;
    ClearBtPhases(true);
    DeviceLog("skip BT FW version retry for stale/ineligible session=%ld current=%ld\n",
              static_cast<long>(old), static_cast<long>(snapshot.session));
    return;
  }
  if (snapshot.session != q.session) {
    // Only a deferred query may follow the device into another session. Its token and send count
    // belong to the old session and are cleared.
    if (!q.deferred) {
      KillBtWatchdog();
      const std::int32_t old = q.session;
      ClearBtPhases(true);
      DeviceLog("skip BT FW version retry for stale session=%ld current=%ld\n",
                static_cast<long>(old), static_cast<long>(snapshot.session));
      return;
    }
    // The session changed during an update: the query continues in the new one.
    q.session = snapshot.session;
    q.pendingToken = 0;
    q.pendingIsRetry = 0;
    if (q.retryActive) {
      q.retrySends = 0;
      q.retryBlocked = 0;
    } else {
      q.initialSends = 0;
    }
  }
  if (q.pendingToken != 0) {
    int result = 0;
    // Until the result can be taken the token stays pending, which keeps a second request from
    // being queued.
    if (!link_->TakeQueuedCommandResult(q.pendingToken, result)) return;
    const bool retry = q.pendingIsRetry != 0;
    const std::uint32_t token = q.pendingToken;
    q.pendingToken = 0;
    q.pendingIsRetry = 0;
    // A dropped request uses up no attempt; the next tick finds no token and queues again.
    if (result == device::kQueuedNothingWritten) {
      DeviceLog("MCU_GET_BT_VER request dropped before HID send; retry on timer\n");
      return;
    }
    if (retry) {
      ++q.retrySends;
      q.retryBlocked = 1;
    } else {
      ++q.initialSends;
    }
    // An attempt was made in this session, so a session change from here on ends the query, unless
    // it is deferred again.
    q.deferred = 0;
    if (result == device::kQueuedWriteFailed) {
      DeviceLog("MCU_GET_BT_VER HID send failed; watchdog will retry\n");
    } else {
      DeviceLog("MCU_GET_BT_VER HID send succeeded token=%lu\n", static_cast<unsigned long>(token));
    }
    if (ArmBtWatchdog()) {
      q.restartPending = 0;
    } else {
      q.restartPending = 1;
      DeviceLog("failed to restart BT FW version watchdog after send result\n");
    }
    return;
  }
  if (q.initialActive) {
    if (q.initialSends >= 2) {
      KillBtWatchdog();
      q.initialActive = q.initialSends = q.deferred = 0;
      DeviceLog("MCU_GET_BT_VER initial query timed out after %d actual send attempts\n", 2);
      return;
    }
    if (!EnqueueBtFwVersionQuery(q.session, false)) {
      DeviceLog("initial BT FW version query enqueue failed; retry on next timer tick\n");
    }
  } else if (q.retryActive) {
    if (q.retrySends >= 1) {
      KillBtWatchdog();
      q.retryActive = q.deferred = 0;
      DeviceLog("MCU_GET_BT_VER retry timed out after %d actual send attempts\n", 1);
      return;
    }
    if (EnqueueBtFwVersionQuery(q.session, true)) {
      DeviceLog("queued delayed MCU_GET_BT_VER re-query session=%ld\n",
                static_cast<long>(q.session));
    } else {
      DeviceLog("BT FW version retry enqueue failed; retry on next timer tick\n");
    }
  }
}

}  // namespace velmox::control
