// Scene workers: sending a loaded scene or whole-device file, saving the
// whole device into a file, and the scene window's load, save and delete of
// stored scenes, each checking before every step that the session it was
// started for still holds.
//
// Workers never read or write the Profile records directly: they take copies
// on the UI thread (RunOnUiAndWait) and hand results back the same way, so
// the value callbacks and the view stay on the UI thread.
#include <memory>
#include <vector>

#include "control/eq_read_trace.h"
#include "control/equalizer_manager.h"
#include "control/profile_sender.h"
#include "device/device_log.h"
#include "device/worker_thread.h"
#include "model/profile_codec.h"
#include "model/shell_services.h"

namespace velmox::control {

using device::DeviceLog;
using model::Profile;

namespace {

// The texts a failed transfer shows.
constexpr std::string_view kTextUnitSilent = "${device_no_answer}";
constexpr std::string_view kTextWholeSaveReadFailed = "${whole_save_read_failed}";

// What a whole-device transfer reads or writes, copied off the UI thread.
struct WholeDevice {
  Profile current;
  std::vector<Profile> scenes = std::vector<Profile>(kSceneCount);
  std::array<model::SceneNameSlot, kSceneCount> names{};
  std::span<const Profile, kSceneCount> Scenes() const {
    return std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount);
  }
};

}  // namespace

// ---- starting workers ----------------------------------------------------------

bool EqualizerManager::StartEpochWorkerThread(void (EqualizerManager::*worker)(std::uint32_t)) {
  const std::uint32_t epoch = worker_epoch();
  if (!StartWorker([this, worker, epoch] { (this->*worker)(epoch); })) {
    DeviceLog("StartEpochWorkerThread failed\n");
    return false;
  }
  return true;
}

bool EqualizerManager::StartSceneWorkerThread(SceneWorkerKind kind, int scene,
                                              std::span<const std::uint8_t> name,
                                              platform::HWND notify_window, int notify_token,
                                              std::uint32_t* out_epoch) {
  if (!notify_window || notify_token == 0 || scene < 1 || scene > kSceneCount) return false;
  SceneWorkerParam param;
  param.epoch = worker_epoch();
  if (out_epoch) *out_epoch = param.epoch;
  param.scene = scene;
  std::copy_n(name.begin(), std::min(name.size(), param.name.size()), param.name.begin());
  param.notify_window = notify_window;
  param.notify_token = notify_token;
  param.session = link_->GetHandshakeState().session;
  std::int32_t open_session = -1;
  if (!link_->GetDevicePath(param.path, open_session) || param.path.empty()) return false;
  const bool started = StartWorker([this, kind, param] {
    switch (kind) {
      case SceneWorkerKind::kLoad:
        LoadSceneThread(param);
        break;
      case SceneWorkerKind::kSave:
        SaveSenceThread(param);
        break;
      case SceneWorkerKind::kDelete:
        DeleteSenceThread(param);
        break;
    }
  }, [this, param] { NotifyDone(param, false); });
  if (!started) DeviceLog("StartSceneWorkerThread failed\n");
  return started;
}

// ---- context checks ----------------------------------------------------------------

bool EqualizerManager::IsSceneContextCurrent(const SceneWorkerParam& param) {
  if (!device::IsWorkerEpochCurrent(param.epoch)) return false;
  std::string path;
  std::int32_t session = -1;
  if (!link_->GetDevicePath(path, session) || path != param.path) return false;
  if (link_->GetHandshakeState().session != param.session) return false;
  return device::IsWorkerEpochCurrent(param.epoch);
}

void EqualizerManager::NotifyDone(const SceneWorkerParam& param, bool ok) {
  if (!platform::IsWindow(param.notify_window)) return;
  const bool current = ok && device::IsWorkerEpochCurrent(param.epoch);
  platform::PostMessage(param.notify_window, WM_CLOSE_LOADING,
                        static_cast<platform::WPARAM>(param.notify_token),
                        current ? static_cast<platform::LPARAM>(param.epoch) : 0);
}

void EqualizerManager::ReportWorkerFailure(std::uint32_t epoch, std::string_view text) {
  if (!device::IsWorkerEpochCurrent(epoch)) return;
  const bool silent = link_->UnitSilent();
  DeviceLog("worker failed epoch=%u unit_silent=%d\n", epoch, silent ? 1 : 0);
  PostToMain(WM_CLOSE_LOADING, 0, static_cast<platform::LPARAM>(epoch));
  PostToUi(epoch, [this, shown = std::string(text)] {
    if (view_) view_->ShowFailure("${amp}", shown);
  });
  if (silent) PostToMain(WM_DSP_DISCONNECTED, 0, static_cast<platform::LPARAM>(epoch));
}

// ---- sends -------------------------------------------------------------------------------

// What a whole-scene send runs last: every monitored channel copied onto its
// monitor output, with the sender's epoch.
std::function<void(std::uint32_t)> EqualizerManager::MonitorCopy() {
  return [this](std::uint32_t epoch) { SendMonitorChCfgs(epoch); };
}

bool EqualizerManager::SetReadCurProfileToMCU(const Profile& profile, std::uint32_t epoch) {
  return ProfileSender(*link_, epoch, MonitorCopy()).SetReadCurProfileToMCU(profile);
}

bool EqualizerManager::SendInputMixWithPreToMCU(const Profile& profile, int source,
                                                std::uint32_t epoch) {
  return ProfileSender(*link_, epoch).SendInputMixWithPreToMCU(profile, source);
}

// ---- epoch workers ---------------------------------------------------------------------

namespace {

bool Stale(std::uint32_t epoch) {
  if (device::IsWorkerEpochCurrent(epoch)) return false;
  DeviceLog("[trace] worker stale epoch=%u, exit thread\n", epoch);
  return true;
}

}  // namespace

void EqualizerManager::SetCurSceneThread(std::uint32_t epoch) {
  DeviceLog("[trace] SetCurSceneThread start param=%p\n", static_cast<void*>(this));
  if (Stale(epoch)) return;
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] block SetCurSceneThread while recovery is active\n");
    return;
  }
  auto copy = std::make_unique<Profile>();
  if (!RunOnUiAndWait(epoch, [&] { *copy = profile_; })) return;
  SetReadCurProfileToMCU(*copy, epoch);
  if (Stale(epoch)) return;
  if (link_->UnitSilent()) {
    ReportWorkerFailure(epoch, kTextUnitSilent);
    return;
  }
  if (!RunOnUiAndWait(epoch, [this] { SetReadProfileToView(); })) return;
  DeviceLog("[trace] SetCurSceneThread PostMessage WM_CLOSE_LOADING hwnd=%p\n",
            reinterpret_cast<void*>(main_window().id));
  PostToMain(WM_CLOSE_LOADING, 0, static_cast<platform::LPARAM>(epoch));
  DeviceLog("[trace] SetCurSceneThread end manager=%p hwnd=%p\n", static_cast<void*>(this),
            reinterpret_cast<void*>(main_window().id));
}

void EqualizerManager::SetWholeProfileThread(std::uint32_t epoch) {
  DeviceLog("[trace] SetWholeProfileThread start param=%p\n", static_cast<void*>(this));
  if (Stale(epoch)) return;
  if (IsFactoryResetRecoveryActive()) {
    DeviceLog("[factory-reset] block SetWholeProfileThread while recovery is active\n");
    return;
  }
  auto whole = std::make_unique<WholeDevice>();
  if (!RunOnUiAndWait(epoch, [&] {
        // Which slots hold a scene after the send is the unit's to say.
        scene_valid_known_ = false;
        whole->current = profile_;
        for (int s = 0; s < kSceneCount; ++s) {
          whole->scenes[static_cast<std::size_t>(s)] = scene_profiles_[static_cast<std::size_t>(s)];
          whole->names[static_cast<std::size_t>(s)] =
              SceneNameToSlot(scene_names_[static_cast<std::size_t>(s)]);
        }
      })) {
    return;
  }
  ProfileSender sender(*link_, epoch, MonitorCopy());
  sender.SetReadWholeProfileToMCU(whole->current, whole->Scenes(), whole->names);
  if (Stale(epoch)) return;
  if (sender.unit_silent()) {
    ReportWorkerFailure(epoch, kTextUnitSilent);
    return;
  }
  if (!RunOnUiAndWait(epoch, [this] { SetReadProfileToView(); })) return;
  // The unit stores ten scenes meanwhile; the busy window stays up.
  if (!WorkerSleep(whole_store_pause) || Stale(epoch)) return;
  DeviceLog("[trace] SetWholeProfileThread PostMessage WM_CLOSE_LOADING hwnd=%p\n",
            reinterpret_cast<void*>(main_window().id));
  PostToMain(WM_CLOSE_LOADING, 0, static_cast<platform::LPARAM>(epoch));
  DeviceLog("[trace] SetWholeProfileThread end manager=%p hwnd=%p\n", static_cast<void*>(this),
            reinterpret_cast<void*>(main_window().id));
}

void EqualizerManager::SaveWholeSceneThread(std::uint32_t epoch) {
  DeviceLog("SaveWholeSceneThread start!\n");
  if (Stale(epoch)) return;
  const std::string path = whole_device_path;  // written before the worker started
  link_->ResetUnanswered();
  // A read that fails while the session holds writes no file, and the user
  // is told so.
  const auto nothing_saved = [&] {
    DeviceLog("SaveWholeSceneThread read failed, nothing saved to %s\n", path.c_str());
    ReportWorkerFailure(epoch, link_->UnitSilent() ? kTextUnitSilent : kTextWholeSaveReadFailed);
  };
  for (int scene = 1; scene <= kSceneCount; ++scene) {
    if (!ReadSceneFromDevice(scene, epoch)) {
      // Leave the unit on its current scene even when the read stops early
      // (unless it stopped answering).
      if (device::IsWorkerEpochCurrent(epoch) && !link_->UnitSilent()) link_->ReadScene(0, 0);
      nothing_saved();
      return;
    }
  }
  if (!device::IsWorkerEpochCurrent(epoch)) return;
  link_->ReadScene(0, 0);
  if (!device::IsWorkerEpochCurrent(epoch)) return;
  if (SyncCurrentScene(epoch, false) < 0) {
    nothing_saved();
    return;
  }
  if (Stale(epoch)) return;
  // Every value of the reads was posted before this barrier runs, so the
  // copies hold all of them.
  auto whole = std::make_unique<WholeDevice>();
  if (!RunOnUiAndWait(epoch, [&] {
        whole->current = profile_;
        for (std::size_t s = 0; s < kSceneCount; ++s) {
          whole->scenes[s] = scene_profiles_[s];
          whole->names[s] = SceneNameToSlot(scene_names_[s]);
        }
      })) {
    return;
  }
  model::ProfileCodec codec(main_window());
  const bool saved = codec.SaveMachineProfile(whole->current, whole->Scenes(), whole->names, path,
                                              /*showBox=*/false);
  DeviceLog("SaveWholeSceneThread save %s result=%d\n", path.c_str(), saved ? 1 : 0);
  // The prompt's work has ended: it closes before the box that tells the
  // result opens, and the box opens on the UI thread, where windows live.
  // The file is written whatever became of the session meanwhile, so the
  // user hears of it either way.
  if (!Stale(epoch)) PostToMain(WM_CLOSE_LOADING, 0, static_cast<platform::LPARAM>(epoch));
  PostToUi(0, [owner = main_window(), result = std::string(codec.SaveResultText())] {
    model::ShowNotice(owner, model::kTitleWholeFile, result);
  });
  DeviceLog("SaveWholeSceneThread end!\n");
}

// ---- scene-window workers -------------------------------------------------------------

void EqualizerManager::PostSceneFailure(const SceneWorkerParam& param, platform::UINT message) {
  platform::PostMessage(param.notify_window, message,
                        static_cast<platform::WPARAM>(param.notify_token),
                        static_cast<platform::LPARAM>(param.session));
}

void EqualizerManager::LoadSceneThread(SceneWorkerParam param) {
  DeviceLog("[trace] LoadSceneThread start param=%p\n", static_cast<void*>(&param));
  if (!IsSceneContextCurrent(param) || IsFactoryResetRecoveryActive()) {
    DeviceLog("LoadSceneThread aborts stale device context or active recovery\n");
    NotifyDone(param, false);
    return;
  }
  EqReadTraceSession session("LoadSceneThread");
  EqReadTrace& trace = ProcessEqReadTrace();
  link_->DisableCmdCtrlAndWait();
  bool ok = false;
  trace.Printf("LoadSceneThread ReadScene scene=%d", param.scene);
  if (IsSceneContextCurrent(param)) {
    // A scene change the unit refused or never answered loads nothing.
    const bool changed = link_->ReadScene(static_cast<std::uint8_t>(param.scene), 0);
    if (!changed) DeviceLog("LoadSceneThread ReadScene scene=%d failed\n", param.scene);
    if (changed && IsSceneContextCurrent(param) && SyncCurrentScene(param.epoch, false) >= 0 &&
        IsSceneContextCurrent(param)) {
      trace.Write("LoadSceneThread Sleep(1500) start");
      WorkerSleep(platform::Millis(1500));
      trace.Write("LoadSceneThread Sleep(1500) end");
      ok = IsSceneContextCurrent(param);
    }
  }
  if (IsSceneContextCurrent(param)) link_->EnableCmdCtrlForApplicationSession(param.session);
  // A load the unit refused (an empty slot) or did not finish while the
  // session holds: the user learns that nothing was loaded.
  if (!ok && IsSceneContextCurrent(param)) PostSceneFailure(param, WM_SCENE_NOT_LOADED);
  NotifyDone(param, ok);
  DeviceLog("[trace] LoadSceneThread PostMessage WM_CLOSE_LOADING hwnd=%p\n",
            reinterpret_cast<void*>(param.notify_window.id));
  DeviceLog("[trace] LoadSceneThread end manager=%p mainWnd=%p senceWnd=%p\n",
            static_cast<void*>(this), reinterpret_cast<void*>(main_window().id),
            reinterpret_cast<void*>(param.notify_window.id));
}

void EqualizerManager::SaveSenceThread(SceneWorkerParam param) {
  DeviceLog("SaveSenceThread start!\n");
  bool ok = false;
  if (IsSceneContextCurrent(param) && !IsFactoryResetRecoveryActive() &&
      IsSceneContextCurrent(param)) {
    bool name_written = false;
    const bool saved = link_->SaveSceneWithName(static_cast<std::uint8_t>(param.scene), param.name,
                                                0, &name_written);
    const auto token = static_cast<platform::WPARAM>(param.notify_token);
    const auto session = static_cast<platform::LPARAM>(param.session);
    if (name_written)
      platform::PostMessage(param.notify_window, WM_SCENE_NAME_UPDATED, token, session);
    if (saved && IsSceneContextCurrent(param)) {
      ok = true;
      platform::PostMessage(param.notify_window, WM_SCENE_SAVED, token, session);
    } else if (!saved && IsSceneContextCurrent(param)) {
      // The unit answered (a refusal) or kept saying it was busy: the user
      // learns that nothing was saved, whatever the slot's name says.
      platform::PostMessage(param.notify_window, WM_SCENE_NOT_SAVED, token, session);
    }
  }
  NotifyDone(param, ok);
  DeviceLog("SaveSenceThread end!\n");
}

void EqualizerManager::DeleteSenceThread(SceneWorkerParam param) {
  DeviceLog("DeleteSenceThread start!\n");
  bool ok = false;
  if (IsSceneContextCurrent(param) && !IsFactoryResetRecoveryActive()) {
    // A delete the unit refused or never answered is no delete.
    const bool deleted = link_->DeleteScene(static_cast<std::uint8_t>(param.scene));
    if (!deleted) DeviceLog("DeleteSenceThread DeleteScene scene=%d failed\n", param.scene);
    ok = deleted && IsSceneContextCurrent(param);
    if (!deleted && IsSceneContextCurrent(param)) PostSceneFailure(param, WM_SCENE_NOT_DELETED);
  }
  NotifyDone(param, ok);
  DeviceLog("DeleteSenceThread end!\n");
}

}  // namespace velmox::control
