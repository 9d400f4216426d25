// EqualizerManager: the controller between the main window, the settings
// model and the device link. It owns the current Profile, the ten scene
// Profiles, the scene names, the device link and the state of the device
// session; the process-wide device list, selection and Profile cache live in
// SessionGlobals.
//
// Threads: the object belongs to the UI thread (the thread that called Init);
// its public operations run there unless a comment says otherwise. Workers
// run on threads of the object's WorkerPool and are joined by the destructor.
// They never touch the view: they post messages to the main window or post
// closures (PostToUi, RunOnUiAndWait) that check their epoch on the UI
// thread before they run. Worker writes to the Profile go through those
// closures too.
//
// Lock order, outer first: the firmware-probe mutex, the recovery lock, the
// worker mutex (WorkerEpochGuard), then the device list, the Profile cache,
// the registry and the link's own locks. The recovery lock and the worker
// mutex are recursive (the flows re-enter them).
//
// Methods are spread over several files by responsibility:
//   equalizer_manager.cpp  lifecycle, login value, message routing, UI tasks
//   device_list.cpp        device list, nicknames, selection, plug events
//   connection.cpp         connect, disconnect, device and model switch
//   connect_workers.cpp    the cached-route worker and the unplug message
//   profile_cache.cpp      Profile cache save/restore, firmware version check
//   fw_probe_worker.cpp    firmware-model probe worker
//   bt_query.cpp           Bluetooth firmware version query
//   menus.cpp              model, option, scene and source menus, hex debug
//   read_worker.cpp        handshake confirmation and the read worker
//   value_callbacks.cpp    DSP, MCU, karaoke and scene value callbacks
//   scene_read.cpp         reading the current scene and stored scenes
//   recovery_state.cpp     factory-reset recovery state queries
//   scene_transfer.cpp     the scene menu's file and scene-store actions
//   scene_workers.cpp      scene workers and their context checks
//   autosave.cpp           autosave into rotating slots
//   a2b_defaults.cpp       A2B vehicle defaults
//   factory_reset.cpp      beginning, ending and running a factory-reset recovery
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "control/channel_editing.h"
#include "control/main_view.h"
#include "control/scene_files.h"
#include "control/scene_workers.h"
#include "control/session_messages.h"
#include "control/session_state.h"
#include "control/stored_scenes.h"
#include "control/value_edit_rule.h"
#include "control/worker_pool.h"
#include "device/device_protocol.h"
#include "hid/hid_backend.h"
#include "model/profile.h"
#include "platform/messages.h"

namespace velmox::control {

inline constexpr int kSceneCount = 10;
inline constexpr int kSceneNameChars = 8;  // a slot: 7 characters and a terminator

// Where a remembered login comes from. The sealed store (login issue) fills
// it; until then the login value lives in memory only.
class LoginStore {
 public:
  virtual ~LoginStore() = default;
  // The login value of a valid remembered login, nullopt when none.
  virtual std::optional<std::uint32_t> LoadAuthValue() = 0;
  virtual void Clear() = 0;
};

// A login kept in memory only.
class MemoryLoginStore : public LoginStore {
 public:
  std::optional<std::uint32_t> LoadAuthValue() override;
  void Clear() override;
  void Remember(std::uint32_t value);

 private:
  std::mutex mutex_;
  std::optional<std::uint32_t> value_;
};

// State of the Bluetooth firmware version query (UI thread only).
struct BtFwVersionQuery {
  std::int32_t session = -1;
  std::uint8_t initialActive = 0;
  std::uint8_t initialSends = 0;
  std::uint8_t retryActive = 0;
  std::uint8_t retrySends = 0;
  std::uint8_t retryBlocked = 0;
  std::uint8_t deferred = 0;
  std::uint8_t restartPending = 0;
  std::uint32_t lastToken = 0;  // never reset
  std::uint32_t pendingToken = 0;
  std::uint8_t pendingIsRetry = 0;
};

// The unit a handshake was made with: the worker's epoch, the open path and
// the snapshot.
struct HandshakeContext {
  std::uint32_t epoch = 0;
  std::string path;
  device::HandshakeState snapshot;
};

// What a scene read asks for besides the fixed requests: decided on the UI
// thread (skin controls, band and input counts of the current Profile) so the
// worker reads nothing the UI thread writes.
struct SceneReadPlan {
  bool acc = false;           // edit_acc or slider_acc
  bool rem_out = false;       // btn_rem_out1_onoff or btn_rem_out2_onoff
  bool spk_ohm = false;       // btn_2ohm_spk
  bool spk_ohm13_21 = false;  // btn_2ohm_spk_1_12, _13 or _21
  bool noise_gate = false;    // btn_noise_gate
  bool lock = false;          // btn_lock_output and the lock shown
  bool phase = false;         // ch_phase or ch_phase_0, or the model shows phase
  std::array<int, model::kMaxEqChannels> band_counts{};
  std::array<int, model::kSourceCount> source_inputs{};  // GetSourceInputCount
  std::array<int, model::kSourceCount> mixer_inputs{};   // GetMixerInputCount
  std::array<bool, model::kSourceCount> split_cross_source{};
};

// Results of mcuConnectDSP and SyncCurrentScene.
inline constexpr int kConnectOk = 1;
inline constexpr int kConnectFailed = -1;
inline constexpr int kConnectLoader = -2;
inline constexpr int kConnectPassword = -3;
inline constexpr int kConnectUnsupportedModel = -4;
inline constexpr int kConnectModelReload = -5;
inline constexpr int kConnectModelMismatch = -6;

// The cross-source automatic switching defaults, all but the scene byte:
// every option 1, every value 1.0, mode 0, the three channel selectors 5.
void ApplyCsAutoDefaults(device::CsAutoSettings& record);

class EqualizerManager {
 public:
  // The link uses `backend`; `session` holds the device list, the selection
  // and the Profile cache (ProcessSession() in the program).
  explicit EqualizerManager(hid::Backend& backend = device::DefaultHidBackend(),
                            SessionGlobals& session = ProcessSession());
  // Makes every worker stale, closes the unit, stops and joins every worker.
  ~EqualizerManager();
  EqualizerManager(const EqualizerManager&) = delete;
  EqualizerManager& operator=(const EqualizerManager&) = delete;

  // ==== lifecycle (equalizer_manager.cpp) ====
  // Binds the view and the main window (which routes its messages to
  // HandleSessionMessage); the calling thread becomes the UI thread.
  void Init(MainView* view, platform::HWND window);
  void UpdateVersionCaptions();
  // The remembered login value, 0 when none.
  std::uint32_t ReadCachedAuthValue();
  void ClearLocalAuthCache();
  void SetLoginStore(LoginStore* store) { login_store_.store(store); }

  // Handles a message of the session (values, worker results, UI tasks,
  // the ping and Bluetooth timers). False for messages it does not handle.
  bool HandleSessionMessage(platform::Message& message);

  // ==== device list (device_list.cpp) ====
  void UpdateDeviceList();
  std::string LoadDeviceNickName(const std::string& key);
  void SaveDeviceNickNames(const std::string& key, const std::string& nickname);
  int SelectDevice(const std::string& path);
  void SelectDeviceByIndex(int index);
  void SelectFirstDevice();
  void SelectDeviceMatchingFw(std::int32_t fw);
  void SelectDeviceForCurrentModel();
  void ClearDeviceModelCache();
  bool IsSelectedDeviceInList();
  void UpdateSelectDeviceIndex();
  void SetDeviceComboSelection(int index);
  void EditDeviceName();
  void CommitDeviceName();
  void SetSelectedDeviceNickName(const std::string& nickname);
  void DevicePlugin(const std::string& path);
  void DevicePlugOut(const std::string& path);

  // ==== connection (connection.cpp) ====
  void ConnectDSP(bool show_error);
  bool DisconectDSP(bool save_cache, bool keep_open);
  void DSPConnected();
  // The device combo's selection changed (user choice).
  void SetDevice();
  void SetModel(int index);

  // ==== Profile cache and firmware checks (profile_cache.cpp) ====
  bool SaveProfileCache(const char* reason, bool require_open);
  // The cache route of ConnectDSP: true when the current Profile was replaced.
  bool RestoreProfileCache(const std::string& key);
  // Worker side (any thread).
  void CheckFwVersionAfterHandshake(const char* tag, std::uint32_t epoch);

  // ==== firmware-model probe (fw_probe_worker.cpp) ====
  std::int32_t NextFwProbeGeneration();
  std::int32_t CurrentFwProbeGeneration() const;
  void CancelFwProbe();
  void CancelFwProbeAndWait();
  void StartFwProbe();
  bool CommitProbedFw(std::int32_t generation, const std::string& key, std::int32_t fw);

  // ==== Bluetooth firmware version query (bt_query.cpp) ====
  void StartBtFwVersionQuery();
  void OnBtFwVersionTimer();
  bool EnqueueBtFwVersionQuery(std::int32_t session, bool is_retry);
  void ResetBtFwVersionQuery();
  const BtFwVersionQuery& bt_query() const { return bt_query_; }

  // ==== menus (menus.cpp) ====
  void ShowModelMenu(std::string_view anchor);
  // The same with the run-time model switch given (the build keeps it off;
  // tests list several models).
  void ShowModelMenu(std::string_view anchor, bool multi_model);
  void ShowOptionMenu(std::string_view anchor);
  void ShowSceneMenu(std::string_view anchor);
  void ShowSourceMenu(std::string_view anchor);
  void SendHexDebugCommand(std::string_view text);

  // ==== handshake confirmation and the read worker (read_worker.cpp) ====
  // Worker side.
  int mcuConnectDSP(std::uint32_t epoch, bool recovery);
  int mcuConnectDSPNow(bool recovery) { return mcuConnectDSP(worker_epoch(), recovery); }
  bool IsHandshakeContextCurrent(const HandshakeContext& context);
  bool IsReadWorkerContextCurrent(std::uint32_t epoch, const std::string& path,
                                  std::int32_t session);
  void StartReadMcuValueThread();

  // ==== value callbacks (value_callbacks.cpp), UI thread ====
  void ReadDspValueCallback(const platform::Message& message);
  void ReadMcuValueCallback(const platform::Message& message);
  void ReadKtvValueCallback(const platform::Message& message);
  void ReadSenceValueCallback(const platform::Message& message);

  // ==== scene reads (scene_read.cpp), worker side ====
  int SyncCurrentScene(std::uint32_t epoch, bool recovery);
  int SyncCurrentSceneNow(bool recovery) { return SyncCurrentScene(worker_epoch(), recovery); }
  bool ReadSceneFromDevice(int scene, std::uint32_t epoch);
  void ReadMixChFromDevice(const SceneReadPlan& plan, int scene, std::uint32_t epoch);
  void ReadInputMixTrimFromDevice(const SceneReadPlan& plan, int scene, std::uint32_t epoch);
  void ReadInputDelayFromDevice(const SceneReadPlan& plan, int scene, std::uint32_t epoch);
  void ReadMixSourceFromDevice(const SceneReadPlan& plan, int scene, std::uint32_t epoch);
  // UI thread: the plan of the current skin and Profile.
  SceneReadPlan BuildSceneReadPlan() const;
  // UI thread: shows the current Profile (nothing when the epoch is stale).
  void SetReadProfileToView();

  // ==== workers started by the connect flows (connect_workers.cpp) ====
  void StartSetCurProfileThread();
  void StartDisconnectMsgThread();

  // ==== factory-reset recovery state (recovery_state.cpp) ====
  bool IsFactoryResetRecoveryActive() const { return recovery_active_.load() != 0; }
  bool IsFactoryResetRecoveryPending() const { return recovery_pending_.load() != 0; }
  bool IsRecoveryDeviceContextCurrent(const std::string& key, const std::string& path);
  bool SyncA2bAfterFactoryReset(std::uint32_t epoch);
  bool FinishFactoryResetRecovery(bool success, std::int32_t generation);
  void PostDeferredDeviceEvent();

  // ==== scene and whole-device transfers (scene_transfer.cpp), UI thread ====
  // The UI language index the dialog filters follow (the main window sets it).
  int language_index = 0;
  void LoadSenceConfigFromDSP(int unused = 0);
  void SaveSenceConfigToDSP(int unused = 0);
  void DeleteDSPSenceConfig(int unused = 0);
  void LoadSenceConfigFromFile();
  void SaveSenceConfigToFile();
  void LoadWholeConfigFromFile();
  void SaveWholeConfigToFile();

  // ==== scene workers (scene_workers.cpp) ====
  // Starts one of the epoch workers below with the recorded epoch; false
  // (logged "StartEpochWorkerThread failed") when it cannot start.
  bool StartEpochWorkerThread(void (EqualizerManager::*worker)(std::uint32_t));
  // Starts a scene-window worker for the open unit; false for a scene outside
  // 1 to 10, no window or token, no open unit or a failed start. `name`: the
  // 16 name bytes of a save (or empty).
  bool StartSceneWorkerThread(SceneWorkerKind kind, int scene, std::span<const std::uint8_t> name,
                              platform::HWND notify_window, int notify_token,
                              std::uint32_t* out_epoch = nullptr);
  bool IsSceneContextCurrent(const SceneWorkerParam& param);
  void NotifyDone(const SceneWorkerParam& param, bool ok);
  // Tells the scene window that its load or delete failed (`message`:
  // WM_SCENE_NOT_LOADED or WM_SCENE_NOT_DELETED; token and session).
  void PostSceneFailure(const SceneWorkerParam& param, platform::UINT message);
  // A transfer or read of the main window's workers that failed while its
  // epoch holds: closes the busy prompt and shows `text`; when the unit went
  // silent, also ends the session, so the next connect reads the unit again.
  void ReportWorkerFailure(std::uint32_t epoch, std::string_view text);
  // Workers (their own threads).
  void SetCurSceneThread(std::uint32_t epoch);
  void SetWholeProfileThread(std::uint32_t epoch);
  void SaveWholeSceneThread(std::uint32_t epoch);
  void LoadSceneThread(SceneWorkerParam param);
  void SaveSenceThread(SceneWorkerParam param);
  void DeleteSenceThread(SceneWorkerParam param);
  // Whole-scene sends from a worker (copies taken on the UI thread).
  bool SetReadCurProfileToMCU(const model::Profile& profile, std::uint32_t epoch);
  // The last step of a whole-scene send: SendMonitorChCfgs with the sender's epoch.
  std::function<void(std::uint32_t)> MonitorCopy();
  bool SendInputMixWithPreToMCU(const model::Profile& profile, int source, std::uint32_t epoch);
  // The same for the mixer dialog's vehicle reset (the second value is unused).
  bool SendInputMixWithPre(const model::Profile& profile, int unused, int source,
                           std::uint32_t epoch) {
    (void)unused;
    return SendInputMixWithPreToMCU(profile, source, epoch);
  }
  // The pause that lets the unit store ten scenes after a whole-device load.
  platform::Millis whole_store_pause{20000};

  // ==== autosave (autosave.cpp), UI thread ====
  void AutoSaveScene();
  void LoadSceneFromAutoSave(std::string_view label);
  std::string autosave_folder = kAutoSaveFolder;
  // True once a failed autosave was reported; a save that works clears it,
  // so a folder that cannot be written is reported once, not every minute.
  bool autosave_failure_reported = false;
  // The local time of a save (tests fix it).
  std::function<std::tm()> local_time;

  // ==== A2B vehicle defaults (a2b_defaults.cpp), UI thread ====
  bool ApplyA2bVehicleDefaults(const char* vehicle);

  // ==== factory-reset recovery (factory_reset.cpp) ====
  void ResetMcuFactoryDefault();
  std::int32_t BeginFactoryResetRecovery();
  bool StartFactoryResetRecovery();
  std::optional<FactoryResetRecoveryContext> CreateRecoveryContext();
  void CancelFactoryResetRecovery(bool preserve_pending, std::int32_t generation);
  void AbortFactoryResetRecovery(const FactoryResetRecoveryContext& context, bool preserve_pending,
                                 const char* reason);
  bool IsRecoveryContextCurrent(const FactoryResetRecoveryContext& context);
  void SetRecoveryWnd(platform::HWND window) { recovery_window_.store(window); }
  bool PostToRecoveryWindow(platform::UINT message, platform::WPARAM wparam,
                            platform::LPARAM lparam);
  void ProcessDeferredDeviceEvent(std::int32_t generation);
  bool FactoryResetReconnect(const FactoryResetRecoveryContext& context);
  // True while the unit of `key` is on the bus at `path`.
  bool IsListedAt(const std::string& key, const std::string& path);
  void FactoryDefaultThread(FactoryResetRecoveryContext context);
  std::uint32_t recovery_epoch() const { return recovery_epoch_.load(); }
  // Attempts of the reconnect loop (30) and its pauses (tests shorten them).
  int reconnect_attempts = 30;
  platform::Millis reset_settle_pause{1500};
  platform::Millis reconnect_pause{500};
  platform::Millis reconnect_confirm_pause{1000};

  // ==== worker infrastructure (equalizer_manager.cpp), any thread ====
  // Starts a worker; false when the controller is going away. When an
  // exception ends `body`, `failed` tells the failure; without one the
  // session's prompt closes and "${task_failed}" is shown.
  bool StartWorker(std::function<void()> body, std::function<void()> failed = nullptr);
  // Posts `task` to the UI thread; it runs there only while `epoch` is
  // current (epoch 0: always). False when it could not be posted.
  bool PostToUi(std::uint32_t epoch, std::function<void()> task);
  // Runs `task` on the UI thread and waits for it: on the UI thread at once;
  // from a worker after every message posted before (a UI barrier). False
  // when the epoch went stale, the window is gone or the controller stops.
  bool RunOnUiAndWait(std::uint32_t epoch, std::function<void()> task);
  // Posts a message to the main window (logged by the callers).
  bool PostToMain(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);
  bool IsUiThread() const { return std::this_thread::get_id() == ui_thread_.load(); }
  // Sleeps on a worker; false when the controller stops meanwhile.
  bool WorkerSleep(platform::Millis duration) { return workers_.SleepFor(duration); }
  WorkerPool& workers() { return workers_; }

  // ==== channel editing on the main page (channel_frame.cpp,
  // channel_senders.cpp, channel_volume.cpp, channel_mute.cpp,
  // eq_band_editing.cpp, crossover_editing.cpp), UI thread ====
  // Binds the main page's controls, chart, device writes and timers. A null
  // device or timer service uses the link and the main window's timers.
  void BindChannelEditing(EditControls* controls, EqChart* chart, EditDevice* device = nullptr,
                          EditTimers* timers = nullptr);
  ChannelEditState& edit_state() { return edit_; }
  // Frame: current channel, look-ups (a control name, empty when none) and
  // slider helpers.
  // Makes `channel` current: every way the current channel changes (a click
  // on its button, a strip slider, a focus, a link group, a report) comes
  // here. What was typed and not yet entered in the edits of the current
  // channel's panel goes to the channel it was typed for first.
  void SetCurChannelChange(int channel);
  // What was typed and not yet entered in the edits of the current
  // channel's panel is committed to that channel (a level waiting for its
  // throttle sent). Every way the panel comes to stand for other values
  // calls it first: SetCurChannelChange, a connect or disconnect (before the
  // cache is saved, restored or the defaults set) and every menu act (a
  // scene or file loaded, a factory reset), so a value typed for one channel
  // never reaches another.
  void EnterPanelTyping();
  void SelectChFocus(int channel);
  // Page 0 or 1 of the channel panels (the page buttons and highlights).
  void ShowChannelSelectPage(int page);
  // The btn_channel_select choice: how many channel panels show (one model
  // only; the others ignore it).
  void OnChannelSelectCombo();
  // The routing options of one output channel for the current source.
  void ShowInputOptions(int channel);
  std::string GetChVolumeSlider(int channel) const;
  std::string GetChVolumeEdit(int channel) const;
  std::string GetChMuteOption(int channel) const;
  std::string GetChPhaseOption(int channel) const;
  bool SetSliderValue(std::string_view slider, float value);
  bool SetSliderValueIfChanged(std::string_view slider, float& value) const;
  bool SliderStep(std::string_view slider, bool up, int step);
  // An arrow step or the wheel over `edit` once the user typed into it
  // starts from the typed value: read and held by the edit's `rule`, moved
  // by `next` and held again, written into the edit as the rule shows it and
  // committed by `commit`, the edit's Enter handler (so the unit hears it
  // once, and a value it holds sends nothing). A text that is no value goes
  // to `commit` as it is, which refuses it. False when nothing was typed:
  // the step then starts from the value held.
  bool StepTypedValue(std::string_view edit, const ValueEditRule& rule,
                      const std::function<double(double)>& next,
                      const std::function<void()>& commit);
  // The rules of the page's value edits (control/value_edit_rule.h): how
  // each edit's text reads, how the value is held and how it shows. Each
  // edit's commit and its arrow steps go through its rule.
  ValueEditRule ChVolumeRule(int channel) const;          // tenths of a dB
  ValueEditRule MainVolumeRule() const;                   // the slider's steps
  ValueEditRule AccRule() const;                          // the slider's steps
  ValueEditRule ChDelayRule() const;                      // ms
  ValueEditRule CrossoverFreqRule(bool high_pass) const;  // Hz, current channel
  ValueEditRule EqFreqRule(int band) const;               // Hz, current channel
  ValueEditRule EqQRule() const;                          // Q
  ValueEditRule EqGainRule() const;                       // dB
  ValueEditRule SpeakerDelayRule() const;                 // ms
  // The rule of the page's value edit `name` as it stands now (the current
  // channel's level, band `n`'s frequency); none for a control of the page
  // that holds no value of a rule.
  std::optional<ValueEditRule> ValueRuleOf(std::string_view name) const;
  // The range of a slider in its positions; without the slider, the range
  // typed values are read in.
  std::pair<double, double> SliderRange(std::string_view slider) const;
  // A window timer of channel editing ticked; false for other ids.
  bool OnEditTimer(std::uint32_t id);
  // Partner look-up: fills the partner cache and returns the partner, -1.
  int GetLinkedPartnerChannel(int channel);
  // Enables or disables every channel's link group ("L") and delay link
  // group ("D") button (models with link group buttons only).
  void SetLinkGroupButtonsEnabled(bool enabled);
  // The output a monitor row copies for `channel` (-1: none) and whether a
  // channel is one of the two monitor outputs.
  int GetMonitorChIdx(int row, int channel) const;
  bool IsMonitorOutput(int channel) const;
  // Senders (every command queued; `mirror` copies to monitor outputs).
  void SendChType(int channel, int type, bool mirror);
  void SendChDelay(int channel, float delay_ms, bool mirror);
  void SendCrossover(int channel, int filter, model::Crossover crossover, bool mirror);
  void SendMute(int channel, std::uint8_t mute, bool mirror);
  void SendPhase(int channel, std::uint8_t phase, bool mirror);
  void SendChTrim(int channel, bool mirror);
  // Copies `channel`'s level to the monitor outputs that mirror it and
  // sends theirs (not the channel's own).
  void CarryChTrimToMirrors(int channel);
  void SendOutputBridge();
  void SendChannel(int channel);
  void SendEqBand(int channel, int band, float gain, float q, int freq, std::uint8_t enable,
                  std::uint8_t type, bool mirror);
  void SendEqBypass(int channel, std::uint8_t bypass, bool mirror);
  // Sends what CopyOutConfig copied into `channel`.
  void SendCopiedOutConfig(int channel);
  // Channel volume (tenths of a dB on the controls).
  void SetChVolumeSlider(int channel, bool ui, bool force, bool immediate);
  void SetChVolumeUp(int channel, bool up);
  void SetChVolumeEdit(int channel, bool force);
  void SetChVolumeRelatedAfterDecidedValue(int channel, int value, bool ui, bool force,
                                           bool immediate);
  void ApplyChVolume(int channel, int value, bool ui, bool send);
  // Sends the level change the throttle holds back, if any (its tick, or
  // another channel's change coming first).
  void FlushPendingChVolume(bool ui);
  void SetChVolumeEditText(int channel, int value);
  // A level still waiting for its throttle's tick is sent now, the
  // keyboard left where it is.
  void SendPendingChVolume();
  // The channel's stored level in tenths, and the one a commit of `value`
  // would store (held to the slider's range).
  int ChVolumeTenths(int channel) const;
  int ChVolumeAfterLimits(int channel, int value) const;
  // The texts of the value fields in the current context (language, slider
  // ranges, delay unit); see value_text.h. The window's refresh after a read
  // uses them too.
  std::string ChVolumeFieldText(int tenths) const;
  std::string MainVolumeFieldText(double volume) const;
  std::string AccFieldText(int value) const;
  std::string ChDelayFieldText(float delay_ms) const;
  // A channel level's text read in dB ("off" is -60); nullopt when the text
  // is no value.
  std::optional<double> ChVolumeTextValue(std::string_view text) const;
  // Mute, phase and solo.
  void SetChMute(int channel, bool mute, bool send);
  void OnChMuteOption(int channel);
  void SetChPhase(int channel, bool phase, bool send);
  void OnChPhaseOption(int channel);
  void OnChSoloOption(int channel);
  void SetChSolo(int channel, bool solo);
  // EQ band editing and the gain-slider cache.
  void ApplyEqBandEdit(const EqBandEdit& edit, const EqApplyOptions& options);
  void SendEqBandToLinked(int band);
  void SendChEqZeroGains(int channel);
  void SetChEqEdit(int band);
  void SetChEqSlider(int band);
  void FlushCachedEqBand(bool force);
  void FlushChEqOnKillFocus();
  void SetEqFreqUp(int band, bool up);
  void SetEqQUp(int band, bool up);
  void SetEqGainUp(int band, bool up);
  void OnEqEnable(int band);
  void ResetBandToDefault(int band);
  void ApplyEqBandType(int band, int type);
  void SetEqType();
  void OnEqTypeComboChanged(int band);
  void SetBypassButtonText(bool active);
  void SetEqSliderRange(int band, int type);
  // EQ view: curves of one channel into the Profile's curve tables, the
  // chart and the band rows of the current channel.
  void CountAxisXY(int channel, bool zero_gains);
  void UpdateEqualizer(int selected_band, bool ignore_bypass = false);
  void RefreshChCurve(int channel);
  void OnPhaseCurveButton();
  void RefreshEqBandControls(int band, bool ignore_bypass);
  void RefreshChEqControls(int channel, bool ignore_bypass);
  void RefreshBypassButton(int channel);
  bool IsParametricEqMode() const;
  // The whole EQ view after a device read or a scene load (stored gains shown
  // even on bypassed channels), and its deferred form: calls within 300 ms
  // give one refresh, 300 ms after the last. Scheduling from a worker is
  // carried to the UI thread.
  void RefreshEqUiAfterDeviceRead();
  void ScheduleEqReadUiRefresh();
  void FlushEqReadUiRefresh();
  // Dispatches the read-value messages (WM_READ_DSP_VALUE) still queued for
  // the main window, in their order, so their values are in the Profile
  // before a refresh reads it. Returns how many were dispatched.
  int DrainPendingEqReadMessages();
  // After a scene load: speaker texts and pictures, output type labels,
  // the full EQ view refresh now and once more 300 ms later.
  void CompletePresetSceneLoadUi();
  // Re-applies every output channel's stored link group (a read scene):
  // colours, selections, copies and sends as a user's choice does. Only on
  // models with per-channel link buttons.
  void ApplyAllLinkGroups();
  // Chart drags (command 0 band, 1 high-pass corner, 2 low-pass corner).
  void EqualizerCallback(int band, int command, bool release);
  void FlushCachedEqCallback();
  // EQ bypass, reset and mode buttons.
  void SetOutputBypass();
  void SetOutputEqReset();
  void ToggleEqMode();
  // Crossover of the current channel.
  void SetHpFreqEdit();
  void SetLpFreqEdit();
  void SetHpFreqUp(bool up);
  void SetLpFreqUp(bool up);
  void SetHpType();
  void SetLpType();
  void SetHpSlope();
  void SetLpSlope();
  void SetFreqDivider(int channel);
  // Hides the odd slope items for a type that allows only even slopes;
  // with `adjust` an odd selection moves to the next item. The selection.
  int UpdateSlopeComboItems(int type, const char* combo, bool adjust);
  // Channel delay (ms; the slider in microseconds) and delay link groups.
  void SetChDelaySlider(int channel);
  void SetChDelayUp(int channel, bool up);
  void SetChDelayEdit(int channel);
  // The delay ApplyChDelay stores for `ms` (held to the range, fitted to
  // the display unit).
  float DelayAfterLimits(float ms) const;
  void SetChDelayRelatedAfterDecidedValue(int channel, float ms);
  void ApplyChDelay(int channel, float delay_ms, bool send);
  void FlushCachedDelay();
  void SetChUnit();
  // The delay slider of one channel shows while its delay edit or slider has
  // the focus (models with always-visible vertical sliders ignore both).
  void ShowChDelaySlider(int channel);
  void HideChDelaySliders();
  void SetDelayLinkGroup(int channel, int group);
  void SetChDelayLink(int channel, int group);
  // Speaker delays and pictures (speaker_delays.cpp). A speaker number n
  // (1..32) is an OutputType; its channel is the first output channel of
  // that type. Speaker edits are sent at once (no throttle).
  void SetSpeakerDelayText(int slot, int channel);  // slot = speaker number - 1
  void SetSpeakerDelayEdit(int speaker);
  void SetSpeakerDelayUp(int speaker, bool up);
  // The delay a speaker's edit text holds, in the unit the page shows: as
  // typed, and in ms (held to the range, whole units of a length); nullopt
  // when the text is no value.
  struct TypedSpeakerDelay {
    float typed = 0.0f;
    float ms = 0.0f;
  };
  std::optional<TypedSpeakerDelay> ReadSpeakerDelay(std::string_view text) const;
  // btn_delay_up / btn_delay_down: the speaker of the current channel's type.
  void SetCurrentSpeakerDelayUp(bool up);
  void OnSpeakerDelayFocus(int speaker);
  void SetSpeakerFocus(int speaker);
  void RefreshSpeakerImage(int channel);
  void SetSpeakerButtonImages(std::string_view control, int type, int channel);
  // Hides every speaker position, then shows the picture and delay of each
  // channel's type (after output types changed).
  void RefreshSpeakerRow();
  // The first output channel of `type`, -1 when none.
  int SpeakerChannel(int type) const;
  // Stores a speaker's new delay on its channel, shows it on the channel's
  // delay controls, carries the change to the group and partner and sends it.
  void CommitSpeakerDelay(int ch, float ms);
  // Carries a changed delay of `channel` to its delay group and to the
  // current channel's partner (each target stored, shown and, with `send`,
  // sent).
  void LinkChDelayToGroup(int channel, float ms, float diff, bool send);
  void LinkChDelayToPartner(int channel, float ms, float diff, bool send);
  // Link groups, L/R link and output lock (link_groups.cpp).
  void SetChLinkGroup(int channel, int group);
  void SetLinkGroup(int channel, int group);
  void ResetAllLinks();
  void UpdateResetLinkButton();
  void SetOutpuLock();
  void SetOutputLink();
  // Output types, bridging and output reset (output_types.cpp). A bridge
  // change or reset runs its Profile and control work on the UI thread; a
  // worker only waits for the command queue to drain, then posts
  // WM_CLOSE_LOADING (the loading window was shown by WM_SHOW_LOADING).
  void SetOutputValue(int channel, const std::string& key, bool keep_crossover);
  // The output menu of `channel`, opened at control `anchor`
  // ("ch_output_btn_%d"): each type entry marked when some output holds the
  // type and enabled when the channel may take it.
  void BindEditMenus(EditMenus* menus) { edit_.menus = menus; }
  void ShowFreqSettingMenu(std::string_view anchor, int channel);
  void UpdateOutputMenuItem(MenuNode* item, const std::string& key, int channel);
  // The menu element `name` under `container` (logged when missing or not a
  // menu element); null then.
  static MenuNode* FindOutputMenuElement(MenuNode* container, const std::string& name);
  static void SetMenuElementAlignment(MenuNode* element, int value);
  void OnBridgeButton(int pair);
  void OnBridgeCheckbox(int pair);
  void SetChBridge(int pair, bool bridged, bool apply, bool with_loading);
  void ApplyBridgeChange(int pair, bool bridged);
  void SetOutputReset();
  void ResetOutputs(int choice);
  // Input routing and source (input_routing.cpp).
  void SetInputIn(int input, int output);
  // Shows `source` as the current one and, with `send`, tells the unit.
  void SetInputSourceTo(int source, bool send = true);
  void SendInputMixTrims(int channel);
  // Monitor outputs (models whose second DSP runs inputs): copies every
  // channel the monitor map of the current source names onto its monitor
  // output and sends it. Any thread: from a worker the work runs on the UI
  // thread (the Profile's one writer) while `epoch` holds. An epoch of 0 is
  // never stale; a stale one ends the copy quietly between steps.
  void SendMonitorChCfgs(std::uint32_t epoch);
  // One channel onto monitor output `monitor`: the Profile copy is made
  // under the worker mutex, the sends follow outside it. UI thread.
  void CopyChannelToMonitor(int source_channel, int monitor, std::uint32_t epoch);
  void SetupInputSourceList();
  // Whether the source list offers `source` (0..9) under the current model.
  bool IsSourceListed(int source) const;
  // The source taken when the unit reports a code that names none: low
  // level when the source list offers it, else the first source it offers.
  int FallbackSource() const;
  // USB audio as SCP (true) or UDP: the power pin, the list items and a
  // current USB source moved to the chosen one.
  void SetUsbUdpOrScp(bool scp);
  // The DSP on/off button: its text and AUTO_ON_Ctrl (`wait`: sent at once).
  void SetDspOnOff(bool wait);
  // Main volume, main mute and ACC (main_volume.cpp).
  void SetMainVolumeSlider();
  void SetMainVolumeUp(bool up);
  void SetMainVolumeEdit();
  void SetMainVolumeRelatedAfterDecidedValue(float value, bool send);
  void OnMainMuteOption();
  void SetMainMute(bool mute, bool send);
  void SetAccSlider();
  void SetAccUp(bool up);
  void SetAccEdit();
  void SetAccRelatedAfterDecidedValue(int value);
  // Device buttons (device_buttons.cpp): the value shown (and stored) and
  // the click that toggles and sends it.
  void SetAmpOnOffButton(bool on);
  void OnAmpOnOffButton();
  void SetRemOut1OnOffButton(bool on);
  void SetRemOut2OnOffButton(bool on);
  void OnRemOut1Button();
  void OnRemOut2Button();
  void SetSpkOhmButton(bool on);
  void SetSpkOhmButton13(bool on);
  void SetSpkOhmButton21(bool on);
  void OnSpkOhmButton();
  void OnSpkOhm13Button();
  void OnSpkOhm21Button();
  void SetNoiseGateButton(bool on);
  void OnNoiseGateButton();
  void SetNoiseOpenButton(bool open);
  // Mixer support (mixer_controls.cpp). One input's delay in ms, queued
  // with the Profile's scene byte.
  void SendInputDelay(int source, int input, float delay_ms);
  // The high-level 16-channel switch (models that have it; otherwise
  // nothing): stores it, copies the A2B fields into the selected unit's
  // cached Profile and refreshes the open mixer's input labels; the toggle
  // also sends the stored switch.
  void SetHiLevel16ChSwitch(bool on);
  void ToggleHiLevel16ChSwitch();
  // Set by the mixer window while it is open: refreshes its input labels.
  std::function<void()> mixer_input_labels;
  // Effect windows (effect_senders.cpp). The noise gate on or off: stored in
  // the Profile and sent (queued).
  void SendNoiseGate(bool on);
  // One output channel's compressor on or off: stored and sent for that
  // channel alone (queued).
  void SetChCompressor(int channel, bool on);
  // The cross-source automatic switching record's defaults (all but its
  // scene byte): every option 1, every value 1.0, mode 0, the three channel
  // selectors 5. Init applies them on models with the feature.
  void ResetCsAutoSettings();

  // ==== accessors ====
  // Upgrade status UPG_ENTER or UPG_START: plug events and connects wait.
  bool IsUpgradeStageActive() const;
  device::DeviceProtocol& link() { return *link_; }
  SessionGlobals& session() { return session_; }
  MainView* view() const { return view_; }
  platform::HWND main_window() const { return main_window_.load(); }
  std::uint32_t worker_epoch() const { return worker_epoch_.load(); }
  // InvalidateWorkerEpoch and record the new value.
  void RenewWorkerEpoch();
  // UI thread, or a worker inside RunOnUiAndWait.
  model::Profile& profile() { return profile_; }
  model::Profile& scene_profile(int index) { return scene_profiles_[index]; }
  const std::array<std::u16string, kSceneCount>& scene_names() const { return scene_names_; }
  // The scene window's writes: slot `index` (0-based) named `name` (UI
  // thread; out-of-range indexes are ignored).
  void SetSceneName(int index, std::u16string name) {
    if (index >= 0 && index < kSceneCount)
      scene_names_[static_cast<std::size_t>(index)] = std::move(name);
  }
  std::int32_t scene_valid_mask() const { return scene_valid_mask_; }
  // Whether stored slot `index` (0-based) holds a scene: known once the unit
  // reported its valid mask, kept current by the scene window's own saves
  // and deletes; nullopt while the program does not know (no report yet,
  // or a whole-device send may have changed the slots since). UI thread.
  std::optional<bool> SceneSlotHoldsScene(int index) const {
    if (!scene_valid_known_ || index < 0 || index >= kSceneCount) return std::nullopt;
    return (scene_valid_mask_ & (1 << index)) != 0;
  }
  // A save (true) or delete (false) of slot `index` the unit confirmed.
  void SetSceneSlotHoldsScene(int index, bool holds) {
    if (index < 0 || index >= kSceneCount) return;
    if (holds) {
      scene_valid_mask_ |= 1 << index;
    } else {
      scene_valid_mask_ &= ~(1 << index);
    }
  }

  // ==== members other parts of the program read and write ====
  // Path chosen in the whole-device file dialogs.
  std::string whole_device_path;
  std::int32_t factoryEQ = 0;
  std::int32_t autosave_slot = 0;
  std::uint8_t autosave_enabled = 0;
  std::atomic<std::uint8_t> force_update_pending{0};
  // The user was told that the unit's download tool cannot run here: the
  // forced update is not offered again in this run.
  std::atomic<std::uint8_t> tool_unavailable_told{0};
  std::atomic<std::uint8_t> update_active{0};
  std::uint8_t mLinkPhase = 0;
  std::uint8_t mLinkMute = 0;
  // The unit's current scene as the scene window last learnt it, 1 to 10
  // (0 or less: not known).
  int mSceneId = 0;
  std::atomic<std::uint8_t> mUsbUdpOrScp{0};
  std::int32_t send_flag = 0;
  // The cross-source automatic switching record the window of that name
  // edits and sends; the unit learns it only from that window.
  device::CsAutoSettings csAutoSettings;

  // Factory-reset recovery state.
  std::atomic<int> recovery_pending_{0};
  std::atomic<int> recovery_active_{0};
  std::atomic<std::int32_t> recovery_generation_{0};
  std::atomic<int> deferred_device_event_{0};
  // Taken before any WorkerEpochGuard.
  RankedMutex<std::recursive_mutex> recovery_lock_{LockRank::kRecovery};
  std::string bound_device_key;       // under recovery_lock_
  std::string bound_device_path;      // under recovery_lock_
  std::int32_t bound_fw_id = -1;      // under recovery_lock_
  std::string preserved_a2b_vehicle;  // under recovery_lock_
  std::array<std::uint8_t, 4> preserved_a2b{};
  std::unique_ptr<std::thread> recovery_thread;
  std::atomic<bool> recovery_thread_running{false};
  // Hands the open unit to the forced-update window when that window is
  // open; false when it is not (the normal read runs then).
  std::function<bool()> force_update_handoff;

 private:
  friend class EqualizerManagerTestAccess;

  // The selected unit's current node, found by its key (connection.cpp).
  std::string ResolveSelectedPath();
  // The L/R link through the link-selection window (link_groups.cpp).
  void SetSelectedOutputLink();
  // Whether a value the unit reported is taken as the value it holds, and
  // whether a throttle holds a write of that value back (report_gate.cpp).
  bool TakesReport(std::uint8_t group, const platform::Message& message) const;
  bool HoldsWriteOf(std::uint8_t group, const platform::Message& message) const;
  // Value callback helpers (value_callbacks.cpp).
  model::Profile* TargetProfile(int scene);
  void OnMainVolume(std::int32_t raw);
  void OnEqBand(const device::DspEqBandRecord& record);
  void OnLink(const device::DspLinkRecord& record);
  void OnLock(const device::DspLockRecord& record);
  void OnCrossSource(const device::DspCrossSourceRecord& record, bool cs47048);
  void OnHandshakeValue(const device::HandshakeValueRecord* record);
  void OnBtVersionValue(const device::McuBtVersionRecord* record);
  // Bluetooth query helpers (bt_query.cpp).
  bool ArmBtWatchdog();
  void KillBtWatchdog();
  bool IsBtSnapshotEligible(const device::HandshakeState& snapshot) const;
  bool IsBtBusy() const;
  void ClearBtPhases(bool drop_session);
  // Read worker body (read_worker.cpp).
  struct ReadWorkerParam {
    std::uint32_t epoch = 0;
    std::int32_t recovery_generation = 0;
    std::string key;
    std::string path;
    std::int32_t session = 0;
  };
  void ReadMcuValueThread(ReadWorkerParam param);
  void ProbeDeviceFwModelsThread(std::uint32_t epoch, std::int32_t generation);
  void SetCurProfileThread(std::uint32_t epoch);
  int ChooseModelIndex(const HandshakeContext& context, const std::string& key, std::int32_t fw,
                       std::uint32_t epoch, int& refusal);
  // The plan for a read of the current Profile, built on the UI thread.
  std::optional<SceneReadPlan> CaptureReadPlan(std::uint32_t epoch);
  bool ReadCurrentSceneRequests(const SceneReadPlan& plan, std::uint32_t epoch);
  void PostWorkerMessage(const char* worker, const char* name, platform::UINT message,
                         platform::WPARAM wparam, std::uint32_t epoch);

  // Channel editing helpers (channel_*.cpp, eq_band_editing.cpp).
  int SceneByte() const;
  bool IsPairBridged(int channel) const;
  void LinkChVolumeToPartner(int channel, int value, float diff, bool ui, bool send);
  void LinkChVolumeToGroup(int channel, int value, float diff, bool ui, bool send);
  void LinkChVolumeToSubPair(int channel, int value, bool ui, bool send);
  void CommitCrossoverFreq(bool high_pass);
  // Focuses an edit and selects its text, unless the focus is leaving it.
  void FocusEdit(std::string_view name);
  // Sends a band as the Profile holds it (monitor outputs mirrored).
  void SendStoredEqBand(int channel, int band);
  // While the channel's EQ is bypassed, the unit gets zero gains for it, its
  // bypassed link-group members and the cached partner.
  void SendZeroGainsWhileBypassed(int channel);
  // The arrow step of a band field: the current channel's band, with the
  // step logged and the field focused; null when the step cannot run.
  const model::EqBand* BeginEqFieldStep(int band, bool up, const char* log_name,
                                        const std::string& edit);
  // The stepped text goes into the field and is committed like a typed one.
  void CommitEqFieldText(int band, const std::string& edit, const std::string& text);
  void StepCrossoverFreq(bool high_pass, bool up);
  void CommitCrossoverChoice(bool high_pass, bool slope);
  std::string OffText() const;        // the language text of "${off}"
  int DelayUnit() const;              // 0 ms, 1 cm, 2 inch (comb_ch_unit)
  int DelayGroup(int channel) const;  // delay link group, or link group without delay buttons
  // Waits on a worker for the command queue to drain (at most `checks`
  // checks 100 ms apart), then posts WM_CLOSE_LOADING.
  void CloseLoadingWhenQueueIdle(int checks);
  ChannelEditState edit_;

  SessionGlobals& session_;
  hid::Backend& backend_;
  MainView* view_ = nullptr;
  std::atomic<platform::HWND> main_window_{};
  std::atomic<std::thread::id> ui_thread_{};
  std::atomic<LoginStore*> login_store_{nullptr};

  model::Profile profile_;
  BtFwVersionQuery bt_query_;
  StoredSceneProfiles<kSceneCount> scene_profiles_;
  std::array<std::u16string, kSceneCount> scene_names_;
  std::int32_t scene_valid_mask_ = 0;
  bool scene_valid_known_ = false;       // scene_valid_mask_ holds the unit's report
  bool programmatic_selection_ = false;  // the code itself changes the combo
  std::string edit_start_key_;           // selection when nickname editing began

  std::atomic<std::uint32_t> worker_epoch_{0};
  std::atomic<std::uint32_t> recovery_epoch_{0};
  std::atomic<platform::HWND> recovery_window_{};
  std::unique_ptr<device::DeviceProtocol> link_;
  // Declared last: destroyed first, after the destructor joined it.
  WorkerPool workers_;
};

}  // namespace velmox::control
