// EqualizerManager: construction, Init, destruction, the login value, the
// routing of session messages and the UI tasks of workers.
#include "control/equalizer_manager.h"

#include <utility>

#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/model_config.h"
#include "model/output_types.h"
#include "model/shell_services.h"
#include "platform/format.h"

namespace velmox::control {

using device::DeviceLog;
using platform::Message;

namespace {

// A closure posted to the UI thread with the epoch it belongs to.
struct UiTask : platform::MessageRecord {
  // 0 marks a task that never goes stale.
  std::uint32_t epoch = 0;
  std::function<void()> run;
  std::shared_ptr<platform::Event> done;  // set once it ran or was dropped
  // Tells a task that ran from one that was dropped, since `done` is set in both cases.
  std::shared_ptr<std::atomic<bool>> ran;
  // A task dropped unrun (its window went) still releases its waiter.
  ~UiTask() override {
    if (done) done->Set();
  }
};

// Passes the model's limits to the link in the link's own form: only the low byte of the model ID
// (0x1234 gives 0x34), split cross-source channels counted as inputs, and the options as 1 or 0.
void ApplyModelParams(device::DeviceProtocol& link) {
  const model::ModelConfig& m = model::CurrentModel();
  link.SetModelParams(static_cast<std::uint8_t>(m.mFwModelID & 0xFF), m.mOUT_CHANNEL_NUMBER,
                      m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH,
                      m.mSUPPORT_FLOAT_TRIM ? 1 : 0, m.mEQ_FACTOR_PRECISION == 3 ? 1 : 0, 0);
}

}  // namespace

std::optional<std::uint32_t> MemoryLoginStore::LoadAuthValue() {
  std::lock_guard lock(mutex_);
  return value_;
}

void MemoryLoginStore::Clear() {
  std::lock_guard lock(mutex_);
  value_.reset();
}

void MemoryLoginStore::Remember(std::uint32_t value) {
  std::lock_guard lock(mutex_);
  value_ = value;
}

// The model's parameters are given to the link before anything can be sent. The process-wide
// worker epoch is recorded as this object's own, and the constructing thread counts as the UI
// thread until Init names one.
EqualizerManager::EqualizerManager(hid::Backend& backend, SessionGlobals& session)
    : session_(session),
      backend_(backend),
      link_(std::make_unique<device::DeviceProtocol>(backend)) {
  const model::ModelConfig& m = model::CurrentModel();
  ApplyModelParams(*link_);
  mLinkPhase = m.mDEFAULT_LINK_PHASE ? 1 : 0;
  mLinkMute = m.mDEFAULT_LINK_MUTE ? 1 : 0;
  if (m.mOUT_CHANNEL_NUMBER == 6) profile_.ResetForChannelCount(true);
  worker_epoch_.store(device::CurrentWorkerEpoch());
  model::InitOutputTypeNames();
  ui_thread_.store(std::this_thread::get_id());
}

EqualizerManager::~EqualizerManager() {
  // Every worker becomes stale, waits end, and requests in flight fail once
  // the unit is closed; then nothing of this object is used any more.
  device::InvalidateWorkerEpoch();
  workers_.Stop();
  CancelFwProbe();
  link_->CloseHIDDevice(false);
  workers_.StopAndJoin();
  if (recovery_thread && recovery_thread->joinable()) {
    // A thread cannot join itself. If destruction runs on the recovery thread, it is detached
    // instead, because destroying a std::thread that is still joinable ends the program.
    if (recovery_thread->get_id() != std::this_thread::get_id()) {
      recovery_thread->join();
    } else {
      recovery_thread->detach();
    }
  }
  // The timers belong to the window, which may outlive this object, so they are stopped here.
  if (main_window_.load()) {
    platform::KillTimer(main_window_.load(), PING_TIMER);
    platform::KillTimer(main_window_.load(), BT_FW_VERSION_TIMER);
  }
}

// The view, window and UI thread are set first, as the steps after them and the tasks posted by
// workers rely on them.
void EqualizerManager::Init(MainView* view, platform::HWND window) {
  view_ = view;
  main_window_.store(window);
  ui_thread_.store(std::this_thread::get_id());
  link_->SetMainWindow(window);
  const model::ModelConfig& m = model::CurrentModel();
  if (!m.mCheckID) link_->SetCheckModelId(0);
  if (m.mHAS_MAIN_DLG_VERSION) UpdateVersionCaptions();
  if (m.mENABLE_CS_AUTO) ResetCsAutoSettings();
}

void EqualizerManager::UpdateVersionCaptions() {
  if (!view_) return;
  const model::ModelConfig& m = model::CurrentModel();
  const model::TextSource& texts = model::CurrentTextSource();
  const std::string soft =
      platform::Format("%s %s", texts.LookupText("${soft_version}"), "v6.8.16");
  const std::string inner = platform::Format("%s v%d.%d", texts.LookupText("${inner_fw_version}"),
                                             m.mINNER_FW_MAIN_VER, m.mINNER_FW_SLAVE_VER);
  view_->ShowVersionCaptions(soft, inner, m.mSwModelID != 70);
}

// Returns 0 both without a store and without a remembered login, so a caller cannot tell the two
// apart.
std::uint32_t EqualizerManager::ReadCachedAuthValue() {
  // The pointer is loaded once, so the null check and the call use the same store even if
  // SetLoginStore runs in between.
  LoginStore* store = login_store_.load();
  if (!store) return 0;
  return store->LoadAuthValue().value_or(0);
}

// Both places that hold the login are cleared, the store and the link's copy; clearing one alone
// would leave the other usable. The window is told by a posted message, so its reaction comes
// later.
void EqualizerManager::ClearLocalAuthCache() {
  if (LoginStore* store = login_store_.load()) store->Clear();
  link_->SetLogin(0, {}, {});
  if (main_window_.load()) platform::PostMessage(main_window_.load(), WM_AUTH_CACHE_CLEARED, 0, 0);
  DeviceLog("[factory-reset] clear local auth cache and in-memory credentials\n");
}

// The order matters: invalidating makes running workers stale, and the value recorded after it is
// the one new workers are started with.
void EqualizerManager::RenewWorkerEpoch() {
  device::InvalidateWorkerEpoch();
  worker_epoch_.store(device::CurrentWorkerEpoch());
}

// ---- worker infrastructure -------------------------------------------------

bool EqualizerManager::StartWorker(std::function<void()> body, std::function<void()> failed) {
  if (!failed) {
    // The epoch is captured when the worker starts, not when it fails, so a failure from a session
    // that has since ended is recognised as stale.
    failed = [this, epoch = worker_epoch()] { ReportWorkerFailure(epoch, "${task_failed}"); };
  }
  return workers_.Start(std::move(body), std::move(failed));
}

// True means only that the task was queued. It is still dropped unrun if its epoch goes stale
// before the UI thread reaches it.
bool EqualizerManager::PostToUi(std::uint32_t epoch, std::function<void()> task) {
  auto record = std::make_unique<UiTask>();
  record->epoch = epoch;
  record->run = std::move(task);
  return platform::PostMessage(main_window_.load(), WM_SESSION_TASK, 0, 0, std::move(record));
}

// Blocks a worker until the UI thread has dealt with the task, so the closure may refer to the
// caller's data only while the wait cannot end early. A stopping pool ends the wait with the task
// perhaps still queued.
bool EqualizerManager::RunOnUiAndWait(std::uint32_t epoch, std::function<void()> task) {
  if (epoch != 0 && !device::IsWorkerEpochCurrent(epoch)) return false;
  // On the UI thread the task runs directly; waiting there for its own queue would never end.
  if (IsUiThread()) {
    task();
    return true;
  }
  auto record = std::make_unique<UiTask>();
  record->epoch = epoch;
  record->run = std::move(task);
  // Event and flag are shared between waiter and record, so whichever side goes last still finds
  // them valid.
  auto done = std::make_shared<platform::Event>(true, false);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  record->done = done;
  record->ran = ran;
  if (!platform::PostMessage(main_window_.load(), WM_SESSION_TASK, 0, 0, std::move(record))) {
    return false;
  }
  if (!workers_.WaitFor(*done)) return false;
  // The event also fires for a dropped task, so the flag decides the result.
  return ran->load();
}

bool EqualizerManager::PostToMain(platform::UINT message, platform::WPARAM wparam,
                                  platform::LPARAM lparam) {
  return platform::PostMessage(main_window_.load(), message, wparam, lparam);
}

void EqualizerManager::PostWorkerMessage(const char* worker, const char* name,
                                         platform::UINT message, platform::WPARAM wparam,
                                         std::uint32_t epoch) {
  DeviceLog("[trace] %s PostMessage %s hwnd=%p\n", worker, name,
            reinterpret_cast<void*>(main_window_.load().id));
  // The epoch travels in lParam, where HandleSessionMessage checks it before acting on the result.
  PostToMain(message, wparam, static_cast<platform::LPARAM>(epoch));
}

// ---- message routing ---------------------------------------------------------

bool EqualizerManager::HandleSessionMessage(Message& message) {
  const auto epoch_ok = [&] {
    return device::IsWorkerEpochCurrent(static_cast<std::uint32_t>(message.lParam));
  };
  switch (message.message) {
    case WM_SESSION_TASK: {
      auto* task = message.RecordAs<UiTask>();
      if (!task) return true;
      // The epoch is tested just before the run, so a task queued before RenewWorkerEpoch is
      // dropped here even though it was current when posted.
      const bool current = task->epoch == 0 || device::IsWorkerEpochCurrent(task->epoch);
      if (current && task->run) {
        task->run();
        // Stored before `done` is set, because the waiter reads the flag as soon as it wakes.
        if (task->ran) task->ran->store(true);
      }
      if (task->done) task->done->Set();
      return true;
    }
    case device::WM_READ_DSP_VALUE:
      // A report the gate refuses is still consumed, and the Profile keeps its value.
      if (TakesReport(device::group::DSP, message)) ReadDspValueCallback(message);
      return true;
    case device::WM_READ_MCU_VALUE:
      if (TakesReport(device::group::MCU, message)) ReadMcuValueCallback(message);
      return true;
    case device::WM_READ_KTV_VALUE:
      if (TakesReport(device::group::KTV, message)) ReadKtvValueCallback(message);
      return true;
    case device::WM_SAVE_SENCE:
      ReadSenceValueCallback(message);
      return true;
    case WM_DSP_CONNECTED:
      if (epoch_ok()) {
        DSPConnected();
        StartBtFwVersionQuery();
      }
      return true;
    case WM_DSP_DISCONNECTED:
      if (!epoch_ok()) return true;
      // A nonzero wParam names the session that was closed. If it differs from the link's session
      // and a unit is open, a newer connection exists and is left alone; zero asks for an ordinary
      // disconnect that saves the cache and closes the unit.
      if (message.wParam != 0) {
        // The link closed that session already; only tear down when it is
        // still the session of the unit.
        if (static_cast<std::int32_t>(message.wParam) == link_->hid_session() ||
            !link_->IsDeviceOpen()) {
          DisconectDSP(false, true);
        }
      } else {
        DisconectDSP(true, false);
      }
      return true;
    case WM_DEFERRED_DEVICE_EVENT:
      // Here lParam carries a recovery generation, not a worker epoch, so epoch_ok does not apply.
      ProcessDeferredDeviceEvent(static_cast<std::int32_t>(message.lParam));
      return true;
    case WM_SHOW_CONNECT_FAIL:
      if (epoch_ok() && view_) view_->ShowTips("${device_connect_fail}");
      return true;
    case platform::WM_TIMER:
      if (message.wParam == BT_FW_VERSION_TIMER) {
        OnBtFwVersionTimer();
        return true;
      }
      if (message.wParam == PING_TIMER) {
        // The ping tick doubles as the moment to restart a postponed version query.
        if (bt_query_.restartPending) StartBtFwVersionQuery();
        return false;  // the main window sends the ping itself
      }
      return false;
    default:
      return false;
  }
}

}  // namespace velmox::control
