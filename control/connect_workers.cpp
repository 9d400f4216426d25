// The worker of the cached connect route (the Profile was restored from the
// cache: confirm the unit, read its main volume, report the connection) and
// the unplug message.
#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/shell_services.h"
#include "platform/format.h"

namespace velmox::control {

using device::DeviceLog;
using device::IsWorkerEpochCurrent;

void EqualizerManager::StartSetCurProfileThread() {
  const std::uint32_t epoch = worker_epoch();
  if (!StartWorker([this, epoch] { SetCurProfileThread(epoch); })) {
    DeviceLog("StartEpochWorkerThread failed\n");
  }
}

void EqualizerManager::SetCurProfileThread(std::uint32_t epoch) {
  DeviceLog("[trace] SetCurProfileThread start param=%p\n", static_cast<void*>(this));
  if (!IsWorkerEpochCurrent(epoch)) {
    DeviceLog("[trace] worker stale epoch=%u, exit thread\n", epoch);
    return;
  }
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] block SetCurProfileThread while recovery is active\n");
    return;
  }
  {
    device::WorkerEpochGuard guard(epoch);
    if (!guard) return;
    PostToUi(epoch, [this] { SetReadProfileToView(); });
  }
  PostWorkerMessage("SetCurProfileThread", "WM_CLOSE_LOADING", WM_CLOSE_LOADING, 0, epoch);
  if (!IsWorkerEpochCurrent(epoch)) return;
  const int rc = mcuConnectDSP(epoch, false);
  if (rc > 0) {
    DeviceLog("SetCurProfileThread request device main volume after cached profile\n");
    if (!IsWorkerEpochCurrent(epoch)) return;
    link_->Get_Main_Volume();
    if (!IsWorkerEpochCurrent(epoch)) {
      DeviceLog("[trace] worker stale epoch=%u, exit thread\n", epoch);
      return;
    }
    PostWorkerMessage("SetCurProfileThread", "WM_DSP_CONNECTED", WM_DSP_CONNECTED, 0, epoch);
    CheckFwVersionAfterHandshake("SetCurProfileThread", epoch);
  } else {
    if (rc != kConnectUnsupportedModel && rc != kConnectModelReload &&
        rc != kConnectModelMismatch) {
      PostWorkerMessage("SetCurProfileThread", "WM_SHOW_CONNECT_FAIL", WM_SHOW_CONNECT_FAIL, 0,
                        epoch);
    }
    PostToMain(WM_DSP_DISCONNECTED, 0, static_cast<platform::LPARAM>(epoch));
    device::WorkerEpochGuard guard(epoch);
    if (guard) PostToUi(epoch, [this] { profile_.fwModelId = -1; });
  }
  DeviceLog("[trace] SetCurProfileThread end manager=%p hwnd=%p\n", static_cast<void*>(this),
            reinterpret_cast<void*>(main_window_.load().id));
}

void EqualizerManager::StartDisconnectMsgThread() {
  // The box is modal on the UI thread; the message is only built here.
  DeviceLog("DisconnectMsgThread start!\n");
  std::string key;
  {
    std::lock_guard lock(session_.unplugged_mutex);
    key = session_.unplugged_key;
  }
  // The language text is a format taking the key; a text that does not fit
  // that is shown with the key after it.
  const std::string format = model::CurrentTextSource().LookupText("${device_plugout}");
  const std::string text = platform::FormatChecked(format, key).value_or(format + " " + key);
  PostToUi(worker_epoch(), [this, text] {
    if (view_) view_->ShowTips(text);
  });
  DeviceLog("DisconnectMsgThread end!\n");
}

}  // namespace velmox::control
