// The main window's messages: the stale-worker guard, the close, display
// change and plug sequences, the connection messages, the busy prompt, the
// menu record and the timers.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "control/eq_read_trace.h"
#include "control/session_messages.h"
#include "device/device_messages.h"
#include "device/worker_thread.h"
#include "kit/resource_manager.h"
#include "platform/child_process.h"
#include "platform/continued_run.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/language_text.h"
#include "ui/launchers.h"
#include "ui/main_wnd.h"
#include "ui/main_wnd_force_update.h"
#include "ui/msg_wnd.h"

extern char** environ;

namespace velmox::ui {
namespace {

using platform::LogPrint;

std::atomic<bool> g_restart_on_display_change{true};
std::atomic<bool> g_connect_after_first_paint{false};
// Set by the first display change; spent by StartRequestedRestart.
std::atomic<bool> g_restart_requested{false};
std::mutex g_restart_mutex;
std::vector<std::string> g_restart_command;
CMainWnd::RestartLauncher g_restart_launcher;

// The running program's file by its own name, so the new copy is listed
// under that name (a process takes its name from the path it was started
// by, and "/proc/self/exe" would make it "exe"); "/proc/self/exe" itself
// when that name no longer leads to the running file (the program was
// replaced or removed since it started).
std::string OwnExecutablePath() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::error_code error;
  const std::filesystem::path named = std::filesystem::read_symlink(kSelf, error);
  struct stat running {};
  struct stat at_name {};
  if (error || ::stat(kSelf, &running) != 0 || ::stat(named.c_str(), &at_name) != 0 ||
      running.st_dev != at_name.st_dev || running.st_ino != at_name.st_ino) {
    return kSelf;
  }
  return named.string();
}

// Runs the program's own executable with `command` as its arguments, marked
// as the copy that carries on this run.
bool SpawnOwnExecutable(const std::vector<std::string>& command) {
  std::string program = OwnExecutablePath();
  std::vector<std::string> args = command;
  if (args.empty()) args.push_back(program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = platform::EnvironmentForContinuedRun(environ);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const platform::ChildSpawnAttributes attributes;
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(),
                       envp.data()) == 0;
}

bool IsEpochGuarded(UINT message) {
  switch (message) {
    case control::WM_CLOSE_LOADING:
    case control::WM_REFRESH_EQ_UI:
    case control::WM_SHOW_CONNECT_FAIL:
    case control::WM_DSP_CONNECTED:
    case control::WM_DSP_DISCONNECTED:
    case control::WM_NEED_FORCE_UPDATE:
    case control::WM_DSP_FW_NEW:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CMainWnd::SetRestartOnDisplayChange(bool on) {
  g_restart_on_display_change.store(on);
}
bool CMainWnd::RestartOnDisplayChange() {
  return g_restart_on_display_change.load();
}
void CMainWnd::SetConnectAfterFirstPaint(bool on) {
  g_connect_after_first_paint.store(on);
}
bool CMainWnd::ConnectAfterFirstPaint() {
  return g_connect_after_first_paint.load();
}
void CMainWnd::SetRestartCommand(std::vector<std::string> argv) {
  std::lock_guard lock(g_restart_mutex);
  g_restart_command = std::move(argv);
}
void CMainWnd::SetRestartLauncher(RestartLauncher launcher) {
  std::lock_guard lock(g_restart_mutex);
  g_restart_launcher = std::move(launcher);
}

bool CMainWnd::StartRequestedRestart() {
  if (!g_restart_requested.exchange(false)) return false;
  std::vector<std::string> command;
  RestartLauncher launcher;
  {
    std::lock_guard lock(g_restart_mutex);
    command = g_restart_command;
    launcher = g_restart_launcher;
  }
  const bool started = launcher ? launcher(command) : SpawnOwnExecutable(command);
  if (!started) LogPrint("restart after the display change failed\n");
  return started;
}

void CMainWnd::StartMainVolumeTimer() {
  main_volume_polls_ = kMainVolumePolls;
  platform::SetTimer(GetHWND(), control::MAIN_VOLUME_TIMER, platform::Millis{1000});
}

void CMainWnd::CloseLoading() {
  if (!loading_) return;
  loading_->Close(1);
  loading_ = nullptr;
}

void CMainWnd::CloseOurMessageBoxes() {
  // Only the program's message boxes close: a dialog that shares their
  // window title keeps running.
  while (HWND box = kit::FindWindowByClass("MsgWnd")) {
    auto* window = dynamic_cast<CMsgWnd*>(kit::CWindowWnd::FromHandle(box));
    if (!window) break;
    window->DestroyWindow();
  }
}

void CMainWnd::RunCloseSequence() {
  // A recovery or upgrade refuses the disconnect; the window still closes,
  // and the controller's destructor stops the workers before anything they
  // use goes.
  if (!manager_->DisconectDSP(true, false)) {
    LogPrint("closing while a recovery or upgrade runs: the controller stops it\n");
  }
  CloseOurMessageBoxes();
  CloseLoading();
  platform::PostQuitMessage(0);
}

void CMainWnd::OnDisplayChange() {
  LogPrint("display changed\n");
  if (!RestartOnDisplayChange()) return;
  // A change of mode comes as several screen signals, and more may follow
  // before the window has closed: one restart. The new copy is started
  // once this window has gone (StartRequestedRestart), not here: until then
  // this copy holds the instance lock and the unit, and a copy started now
  // found them taken and ended.
  if (g_restart_requested.exchange(true)) return;
  LogPrint("the program restarts for the new display once this window has closed\n");
  PostMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
}

LRESULT CMainWnd::OnDeviceChange(WPARAM event, bool& handled) {
  auto* record = CurrentRecordAs<hid::DEV_BROADCAST_DEVICEINTERFACE>();
  if (event == hid::DBT_DEVNODES_CHANGED) {
    LogPrint("Message DBT_DEVNODES_CHANGED\n");
    handled = true;
    return 0;
  }
  if (event != hid::DBT_DEVICEARRIVAL && event != hid::DBT_DEVICEREMOVECOMPLETE) {
    LogPrint("Message %d\n", static_cast<int>(event));
    return 0;
  }
  const bool arrival = event == hid::DBT_DEVICEARRIVAL;
  if (arrival) {
    LogPrint("Message DBT_DEVICEARRIVAL\n");
  } else {
    LogPrint("Message DBT_DEVICEREMOVECOMPLETE\n");
  }
  if (!record || record->dbcc_devicetype != hid::DBT_DEVTYP_DEVICEINTERFACE) return 0;
  handled = true;
  if (!IsOurInterfaceName(record->dbcc_name)) return 0;
  CloseOurMessageBoxes();
  const std::string name = platform::Utf16ToUtf8(record->dbcc_name);
  if (arrival) {
    manager_->DevicePlugin(name);
  } else {
    manager_->DevicePlugOut(name);
    CloseLoadingOfEndedSession();
  }
  return 0;
}

bool CMainWnd::TransitionKeepsLoading() const {
  // A recovery or an upgrade expects the unit to leave and come back.
  const control::EqualizerManager& m = *manager_;
  return m.IsFactoryResetRecoveryActive() || m.IsFactoryResetRecoveryPending() ||
         m.IsUpgradeStageActive();
}

void CMainWnd::CloseLoadingOfEndedSession() {
  // The workers of a unit that went quit on their stale epoch, and their own
  // close is dropped as stale: the busy prompt closes here.
  if (!loading_ || manager_->link().IsDeviceOpen() || TransitionKeepsLoading()) return;
  LogPrint("busy prompt closed: the unit's session ended\n");
  CloseLoading();
}

void CMainWnd::CloseLoadingOfEndedConnect() {
  if (!loading_ || TransitionKeepsLoading()) return;
  LogPrint("busy prompt closed: the unit answered outside its application\n");
  CloseLoading();
}

void CMainWnd::ForwardConnectionMessage(UINT message, LPARAM lparam) {
  const HWND mixer = manager_->link().mixer_window();
  if (mixer && platform::IsWindow(mixer)) platform::PostMessage(mixer, message, 0, lparam);
  const HWND a2b = DialogWindow(DialogId::kA2BDownload);
  if (a2b && platform::IsWindow(a2b)) platform::PostMessage(a2b, message, 0, lparam);
}

void CMainWnd::OnDisconnected(WPARAM session, LPARAM epoch) {
  LogPrint("[trace] MainWnd recv WM_DSP_DISCONNECTED\n");
  control::EqualizerManager& m = *manager_;
  bool done = false;
  {
    std::lock_guard recovery(m.recovery_lock_);
    device::WorkerEpochGuard guard(epoch != 0 ? static_cast<std::uint32_t>(epoch)
                                              : device::CurrentWorkerEpoch());
    if (epoch != 0 && !guard) {
      LogPrint("MainWnd ignores disconnected message after worker epoch changed\n");
      return;
    }
    if (session != 0) {
      const long current = m.link().hid_session();
      if (static_cast<long>(session) != current) {
        LogPrint("MainWnd ignores stale session disconnect expected=%ld current=%ld\n",
                 static_cast<long>(session), current);
        return;
      }
      done = m.DisconectDSP(false, true);
    } else {
      done = m.DisconectDSP(true, false);
    }
  }
  if (!done) {
    LogPrint("MainWnd skipped session disconnect cleanup because transition is active\n");
    return;
  }
  CloseLoadingOfEndedSession();
  ForwardConnectionMessage(control::WM_DSP_DISCONNECTED, epoch);
}

void CMainWnd::OnModeUnexpected(WPARAM session, LPARAM mode) {
  control::EqualizerManager& m = *manager_;
  const device::HandshakeState snapshot = m.link().GetHandshakeState();
  const int status = m.link().upgrade_status().load();
  const bool app = m.link().IsApplicationModeConfirmed();
  if (snapshot.session != static_cast<std::int32_t>(session) ||
      status != static_cast<int>(device::UpgradeStatus::UPG_RECOVERY) ||
      m.IsFactoryResetRecoveryActive() || app) {
    LogPrint("ignore stale MCU mode invalidation session=%ld current=%ld status=0x%02x app=%d\n",
             static_cast<long>(session), static_cast<long>(snapshot.session), status, app ? 1 : 0);
    return;
  }
  LogPrint(
      "unexpected MCU non-application mode session=%ld mode=0x%02x; disconnect stale UI state\n",
      static_cast<long>(session), static_cast<int>(mode & 0xFF));
  if (m.link().CloseHIDDeviceForSession(static_cast<std::int32_t>(session), false, true) &&
      m.DisconectDSP(false, true)) {
    if (HWND a2b = kit::FindWindowByClass("A2BDlWnd")) {
      platform::PostMessage(a2b, control::WM_DSP_DISCONNECTED, 0, 0);
    }
    // The disconnect made the connect worker's own close stale.
    CloseLoadingOfEndedSession();
  }
}

void CMainWnd::ShowNewerFirmware() {
  const model::Profile& p = manager_->profile();
  const model::ModelConfig& model = model::CurrentModel();
  // The language text is data: its number marks are filled, never used as a
  // format.
  ShowTips(LanguageTextWithNumbers(
      "${dsp_fw_new_tips}",
      {p.fwMainVer, p.fwSlaveVer, model.mINNER_FW_MAIN_VER, model.mINNER_FW_SLAVE_VER}));
}

void CMainWnd::ShowBusyPrompt() {
  LogPrint("[trace] MainWnd recv WM_SHOW_LOADING\n");
  if (choosing_model_) return;
  CloseLoading();
  // The prompt lives in this frame; whoever closes it only clears the
  // pointer, so a newer prompt opened inside this one's loop never frees an
  // object still running.
  CLoadingWnd prompt;
  loading_ = &prompt;
  std::shared_ptr<bool> alive = alive_;
  RunLoadingWnd(GetHWND(), prompt);
  if (*alive && loading_ == &prompt) loading_ = nullptr;
}

void CMainWnd::OnTimer(WPARAM id) {
  if (id == FIRST_CONNECT_TIMER) {
    if (first_connect_pending_) {
      StartFirstConnection();
    } else {
      platform::KillTimer(GetHWND(), FIRST_CONNECT_TIMER);
    }
  } else if (id == control::MAIN_VOLUME_TIMER) {
    LogPrint("GET_MAIN_VOLUME_TIMER, getMainVolumeTimer=%d\n", main_volume_polls_);
    if (main_volume_polls_ <= 0) {
      platform::KillTimer(GetHWND(), control::MAIN_VOLUME_TIMER);
    } else {
      manager_->link().Get_Main_Volume();
      --main_volume_polls_;
    }
  } else if (id == AUTO_SAVE_TIMER) {
    LogPrint("STATUS_ATUO_SAVE_TIMER\n");
    manager_->AutoSaveScene();
  } else {
    manager_->OnEditTimer(static_cast<std::uint32_t>(id));
  }
}

LRESULT CMainWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const bool is_first_paint = uMsg == kit::WM_PAINT && first_paint_;
  const auto start =
      is_first_paint ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const LRESULT result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  if (is_first_paint) {
    init_times_.first_paint =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto hook = std::move(first_paint_);
    first_paint_ = nullptr;
    hook();  // the paint has been drawn
  }
  return result;
}

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (IsEpochGuarded(uMsg) && lParam != 0 &&
      !device::IsWorkerEpochCurrent(static_cast<std::uint32_t>(lParam))) {
    LogPrint("MainWnd ignores stale worker message=%u epoch=%u\n", uMsg,
             static_cast<unsigned>(lParam));
    bHandled = true;
    return 0;
  }
  const auto to_manager = [&](const char* trace) {
    if (trace) LogPrint("%s", trace);
    platform::Message message{GetHWND(), uMsg, wParam, lParam, TakeCurrentRecord()};
    manager_->HandleSessionMessage(message);
    bHandled = true;
    return 0;
  };
  // Once this paint has ended.
  if (uMsg == kit::WM_PAINT && first_connect_pending_) {
    platform::SetTimer(GetHWND(), FIRST_CONNECT_TIMER, platform::Millis{0});
  }
  switch (uMsg) {
    case platform::WM_CLOSE:
      RunCloseSequence();
      return 0;
    case kit::WM_SHOWWINDOW:
      m_pm.Invalidate();
      return 0;
    case kit::WM_DISPLAYCHANGE:
      OnDisplayChange();
      return 0;
    case platform::WM_TIMER: {
      OnTimer(wParam);
      if (wParam == control::BT_FW_VERSION_TIMER || wParam == control::PING_TIMER) {
        platform::Message message{GetHWND(), uMsg, wParam, lParam, nullptr};
        manager_->HandleSessionMessage(message);
      }
      return 0;
    }
    case platform::WM_DEVICECHANGE:
      return OnDeviceChange(wParam, bHandled);
    case kit::WM_MENUCLICK: {
      auto record = TakeCurrentRecord();
      auto* cmd = dynamic_cast<kit::MenuCmd*>(record.get());
      if (!cmd) return 0;
      const std::string name = platform::Utf16ToUtf8(cmd->szName);
      const std::string user_data = platform::Utf16ToUtf8(cmd->szUserData);
      int channel = cmd->nChannel;
      if (channel < 0 || channel >= model::CurrentModel().mOUT_CHANNEL_NUMBER) {
        channel = menu_channel_;
      }
      record.reset();
      LogPrint("on menu click %s\n", name);
      OnMenuItem(name, user_data, channel);
      bHandled = true;
      return 0;
    }
    case device::WM_READ_DSP_VALUE:
      return to_manager("[trace] MainWnd recv WM_READ_DSP_VALUE\n");
    case device::WM_READ_MCU_VALUE:
      return to_manager("[trace] MainWnd recv WM_READ_MCU_VALUE\n");
    case device::WM_SAVE_SENCE:
      return to_manager("[trace] MainWnd recv WM_SAVE_SENCE\n");
    case device::WM_READ_KTV_VALUE:
      return to_manager("[trace] MainWnd recv WM_READ_KTV_VALUE\n");
    case control::WM_SESSION_TASK:
      return to_manager(nullptr);
    case device::WM_READ_MCU_UNNORMAL:
      LogPrint("[trace] MainWnd recv WM_READ_MCU_UNNORMAL\n");
      // The unit answered the connect outside its application: the connect
      // has ended, and its busy prompt goes before the box and the update
      // window.
      CloseLoadingOfEndedConnect();
      ShowTips("${device_status_unnormal}");
      ShowUpdateFwDialog(GetHWND(), manager_->link(), "");
      bHandled = true;
      return 0;
    case device::WM_MCU_REBOOT:
      LogPrint("[trace] MainWnd recv WM_MCU_REBOOT\n");
      CloseLoading();
      ShowTips("${device_reboot}");
      bHandled = true;
      return 0;
    case control::WM_SHOW_CONNECT_FAIL:
      ShowTips("${device_connect_fail}");
      bHandled = true;
      return 0;
    case control::WM_DSP_CONNECTED:
      LogPrint("[trace] MainWnd recv WM_DSP_CONNECTED\n");
      manager_->DSPConnected();
      manager_->StartBtFwVersionQuery();
      ForwardConnectionMessage(uMsg, lParam);
      bHandled = true;
      return 0;
    case control::WM_DSP_DISCONNECTED:
      OnDisconnected(wParam, lParam);
      bHandled = true;
      return 0;
    case control::WM_NEED_FORCE_UPDATE:
      LogPrint("[trace] MainWnd recv WM_NEED_FORCE_UPDATE\n");
      RunForcedUpdate(GetHWND(), *manager_);
      bHandled = true;
      return 0;
    case control::WM_DSP_FW_NEW:
      LogPrint("[trace] MainWnd recv WM_DSP_FW_NEW\n");
      ShowNewerFirmware();
      bHandled = true;
      return 0;
    case device::WM_CONNECT_AUTH_FAIL:
      LogPrint("[trace] MainWnd recv WM_CONNECT_AUTH_FAIL\n");
      // The refused handshake ended the connect: its busy prompt goes too
      // (the worker's own close comes from a session that has ended).
      CloseLoading();
      ShowTips("${device_auth_failure}");
      if (login_feature_) ShowLogin();
      bHandled = true;
      return 0;
    case control::WM_SHOW_LOADING:
      ShowBusyPrompt();
      bHandled = true;
      return 0;
    case control::WM_CLOSE_LOADING:
      LogPrint("[trace] MainWnd recv WM_CLOSE_LOADING\n");
      CloseLoading();
      PostMessage(control::WM_REFRESH_EQ_UI, 0, lParam);
      bHandled = true;
      return 0;
    case control::WM_DEVICE_NAME_EDITED:
      EndDeviceNameEdit();
      bHandled = true;
      return 0;
    case control::WM_REFRESH_EQ_UI:
      LogPrint("[trace] MainWnd recv WM_REFRESH_EQ_UI\n");
      control::ProcessEqReadTrace().RefreshEqUiMessage();
      // Read values still queued reach the Profile first; then the page shows it.
      manager_->RefreshEqUiAfterDeviceRead();
      ShowChannel(manager_->profile().currOutChannel);
      bHandled = true;
      return 0;
    case control::WM_AUTH_CACHE_CLEARED:
      UpdateLoginStatusButton();
      bHandled = true;
      return 0;
    case control::WM_DEFERRED_DEVICE_EVENT:
      LogPrint("[trace] MainWnd recv deferred factory-reset device event generation=%ld\n",
               static_cast<long>(lParam));
      manager_->ProcessDeferredDeviceEvent(static_cast<std::int32_t>(lParam));
      bHandled = true;
      return 0;
    case WM_START_BT_FW_QUERY:
      manager_->StartBtFwVersionQuery();
      bHandled = true;
      return 0;
    case device::WM_MCU_MODE_UNEXPECTED:
      OnModeUnexpected(wParam, lParam);
      bHandled = true;
      return 0;
    default:
      return 0;
  }
}

}  // namespace velmox::ui
