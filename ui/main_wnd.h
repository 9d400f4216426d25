// CMainWnd: the program's one main window. It shows the main page (skin id
// "XML_MAIN" with the channel strip the model asks for), owns the session
// controller for its whole life, binds the controller's view interface to
// its controls, and turns window messages, timer ticks, plug events, control
// notifications and menu choices into controller calls, message boxes and
// the busy prompt. Start-up (app/) makes a fresh window for every pass of
// its reload loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/equalizer_manager.h"
#include "control/main_view.h"
#include "hid/device_change.h"
#include "kit/menu.h"
#include "kit/window.h"
#include "model/model_config.h"
#include "ui/instance_lock.h"
#include "ui/loading_wnd.h"
#include "ui/main_chart_header.h"
#include "ui/main_page_editing.h"

namespace velmox::ui {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

// Messages of the main window besides the session's own.
inline constexpr UINT WM_START_BT_FW_QUERY = 32881;
// Main volume polls after a source switch.
inline constexpr int kMainVolumePolls = 10;
inline constexpr std::uintptr_t AUTO_SAVE_TIMER = 12289;
// The first connection when it waits for the first paint (see
// SetConnectAfterFirstPaint): due at that paint, or this long after the
// window was made should no paint come (a window on another desktop).
inline constexpr std::uintptr_t FIRST_CONNECT_TIMER = 12290;
inline constexpr int kFirstConnectWaitMs = 300;

// The window styles the main window is created with for `model`: an
// overlapped window, resizable and maximisable only on the models whose
// layout stretches (155, 156 and 193).
std::uint32_t MainWindowStyle(const model::ModelConfig& model);
// The main window's layout, a resource-list id.
inline constexpr std::string_view kMainWindowLayout = "XML_MAIN";
// The channel strip layout for `model`.
std::string ChannelLayoutFile(const model::ModelConfig& model);
// True when a plug event names a unit of ours ("HID", product "5750" and
// vendor "0483" in the interface name).
bool IsOurInterfaceName(std::u16string_view name);
// True inside the hidden container of other models' controls.
bool IsModelExtraControl(const kit::CControlUI* control);
// The channels an output-type menu item acts on: `channel`, and its partner
// when the pair is bridged.
std::vector<int> OutputItemChannels(const model::Profile& profile, int channel);

class CMainWnd : public kit::WindowImplBase, public control::MainView {
  // The page's handlers act on the window's menus, controller and launchers.
  friend class MainWindowHandlers;

 public:
  explicit CMainWnd(hid::Backend& backend = device::DefaultHidBackend(),
                    control::SessionGlobals& session = control::ProcessSession());
  ~CMainWnd() override;

  std::string_view GetWindowClassName() const override { return "MainWnd"; }
  UINT GetClassStyle() const override { return kit::CS_DBLCLKS; }
  std::string GetSkinFile() override { return std::string(kMainWindowLayout); }

  control::EqualizerManager& manager() { return *manager_; }
  // The state of the single-instance lock (kUnavailable before InitWindow).
  InstanceLock::State instance_state() const {
    return instance_ ? instance_->state() : InstanceLock::State::kUnavailable;
  }
  bool is_second_instance() const { return second_instance_; }
  int menu_channel() const { return menu_channel_; }
  void set_menu_channel(int channel) { menu_channel_ = channel; }
  bool is_loading_shown() const { return loading_ != nullptr; }
  bool is_choosing_model() const { return choosing_model_; }
  int main_volume_polls() const { return main_volume_polls_; }
  kit::CMenuWnd* popup_menu() const { return menu_.get(); }

  // How long the parts of InitWindow took (milliseconds), for the start-up
  // probe.
  struct InitTimes {
    double skin_build = 0;  // the main layout (Create, before InitWindow)
    double channel_layout = 0;
    double languages = 0;
    double controller = 0;   // controller start, device list, connection start
    double first_paint = 0;  // drawing the first paint (its WM_PAINT), after InitWindow
  };
  const InitTimes& init_times() const { return init_times_; }
  // Runs once, when the window's first paint has been drawn (start-up).
  void SetFirstPaintHook(std::function<void()> hook) { first_paint_ = std::move(hook); }

  // Process-wide switch: a display change restarts the program (on by
  // default; tests and CI turn it off).
  static void SetRestartOnDisplayChange(bool on);
  static bool RestartOnDisplayChange();
  // The program and arguments a restart runs (start-up records them).
  static void SetRestartCommand(std::vector<std::string> argv);
  // A display change closes the window and asks for a new copy of the
  // program, once per process however many changes are reported. The
  // program starts it once its window pass has ended, so the new copy finds
  // the instance lock and the unit free: true when a copy was asked for and
  // started (the request is then spent). UI thread.
  static bool StartRequestedRestart();
  // What starts the new copy, given the restart command (the program's own
  // executable is run with it as its arguments); null restores the default,
  // which spawns it by the executable's own name (so it is listed under the
  // program's name) and marked as carrying on this run (its diagnostic log
  // continues this one's: platform/continued_run.h). Returns false when it
  // could not start it.
  using RestartLauncher = std::function<bool(const std::vector<std::string>& argv)>;
  static void SetRestartLauncher(RestartLauncher launcher);
  // Process-wide switch: the first connection starts once the window has
  // painted for the first time, so that paint never waits for the device
  // set-up (the program turns it on). Off by default: it starts in
  // InitWindow.
  static void SetConnectAfterFirstPaint(bool on);
  static bool ConnectAfterFirstPaint();

  // Starts the main volume polls (timer 4114, ten reads one second apart).
  void StartMainVolumeTimer();
  // Switches the language; false (and no settings write) when the language
  // is not loaded.
  bool ChangeLanguage(std::string_view name, int index);
  // The item dispatch of a menu choice (the record already taken over).
  void OnMenuItem(const std::string& name, const std::string& user_data, int channel);
  // Closes the busy prompt when one is shown.
  void CloseLoading();

  // ---- control::MainView ----------------------------------------------------
  bool HasControl(std::string_view name) const override;
  void SetConnectButton(control::ConnectButtonState state) override;
  void SetDeviceItems(const std::vector<std::pair<std::string, std::string>>& items) override;
  void SelectDeviceItem(int index) override;
  int SelectedDeviceItem() const override;
  std::optional<bool> DeviceComboEnabled() const override;
  void EnableDeviceCombo(bool enabled) override;
  void SetDeviceItemText(int index, std::string_view text) override;
  void BeginDeviceNameEdit(std::string_view text) override;
  std::string DeviceNameEditText() const override;
  void EndDeviceNameEdit() override;
  void CloseDeviceWindows() override;
  void CloseWindowsOnConnect() override;
  void CloseWindowsOnDisconnect() override;
  void ShowTips(std::string_view text) override;
  void ShowFailure(std::string_view title, std::string_view text) override;
  void ShowVersionCaptions(std::string_view soft, std::string_view inner_fw,
                           bool show_inner) override;
  int ChooseModel(std::int32_t fw_model_id) override;
  void ShowBtFwVersion(bool valid, int kind, int major, int minor) override;
  void ShowMenu(std::string_view anchor, const control::MenuRequest& menu) override;
  // Destroys a menu still open and builds `file` in the popup menu slot to
  // open at screen point `pt` with `alignment`; null when it does not load.
  kit::CMenuWnd* BuildMenu(std::string_view file, kit::Point pt, int alignment);
  // A main-page control's rectangle in screen coordinates (empty when the
  // skin lacks it).
  kit::Rect ControlScreenRect(std::string_view name);
  std::optional<std::string> ModelPicture(std::int32_t sw_model_id) override;
  void ShowInputSource(int source) override;
  void ShowMainVolume(int ui, float volume) override;
  void ShowMainMute(bool mute) override;
  void ShowFilter(int channel, const model::Crossover& crossover) override;
  void ShowEqBand(int channel, int band) override;
  void ScheduleEqRefresh() override;
  void ShowChannelDelay(int channel, float delay_ms) override;
  int ShowChannelTrim(int channel, int tenths) override;
  void ShowChannelMute(int channel, bool mute) override;
  void ShowChannelPhase(int channel, bool inverted) override;
  void ShowChannelSolo(int channel, bool solo) override;
  void ShowEqBypass(int channel, bool bypass) override;
  void ShowRouting(int channel, std::uint32_t input_mask) override;
  void ShowOutputTypes(const model::Profile& profile) override;
  void ShowLinkLock(bool link, bool lock) override;
  void EnableLinkGroupButtons(bool enabled) override;
  void ReselectChannel(int channel) override;
  void ShowNoiseSwitch(bool open) override;
  void ShowAutoOn(bool on) override;
  void ShowAmpOn(bool on) override;
  void ShowRemOut(bool first_on, bool second_on) override;
  void ShowSpkOhm(bool on) override;
  void ShowSpkOhm13And21(bool first_on, bool second_on) override;
  void ShowNoiseGate(bool on) override;
  void ShowBridge(int pair, bool bridged) override;
  void ShowHiLevel16ChSwitch(bool on) override;
  void ShowAcc(int value) override;
  void ShowUsbMode(int udp_or_scp) override;
  void ShowProfile(const model::Profile& profile) override;
  std::optional<std::string> ChooseFile(control::FileDialogKind kind, std::string_view title,
                                        const std::vector<control::FileFilter>& filters,
                                        std::string_view default_extension) override;
  void RunSceneWindow(control::SceneWindowMode mode) override;
  void SetAutoSaveLabel(int slot, std::string_view text) override;
  bool Confirm(std::string_view title, std::string_view text, std::string_view action) override;
  bool ConfirmWarning(std::string_view title, std::string_view text,
                      std::string_view action) override;

 protected:
  void InitWindow() override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void Notify(kit::TNotifyUI& msg) override;
  void OnClick(kit::TNotifyUI& msg) override;
  std::unique_ptr<kit::CControlUI> CreateControl(std::string_view pstrClass) override;
  std::optional<std::string> QueryControlText(std::string_view key,
                                              std::string_view control_type) override;

 private:
  void BuildChannelLayout();
  void ConnectFirstDevice();
  // Connects to the first unit and starts listening for plug events: in
  // InitWindow, or at the first paint when that is the switch.
  void StartFirstConnection();
  void RunCloseSequence();
  void OnDisplayChange();
  LRESULT OnDeviceChange(WPARAM event, bool& handled);
  void OnDisconnected(WPARAM session, LPARAM epoch);
  // Closes the busy prompt once the unit's session has ended.
  void CloseLoadingOfEndedSession();
  // The unit's handshake ended the connect outside its application.
  void CloseLoadingOfEndedConnect();
  bool TransitionKeepsLoading() const;
  void OnModeUnexpected(WPARAM session, LPARAM mode);
  void ShowNewerFirmware();
  void ShowBusyPrompt();
  void ForwardConnectionMessage(UINT message, LPARAM lparam);
  void CloseOurMessageBoxes();
  void OnTimer(WPARAM id);
  // A notice with one "${confirm}" button, titled by its subject `title`.
  void MessageBox(std::string_view title, std::string_view text);
  void NotAvailable(std::string_view what);
  // The remembered login into the device link; true when it gave an auth
  // value.
  bool LoadSavedLogin();
  // The login button shows who is signed in (selected) or that nobody is.
  void UpdateLoginStatusButton();
  // The login window over this one, then the button.
  void ShowLogin();
  void StartLogin();
  // Runs the handlers the dispatch rows bind to the notification.
  void Dispatch(kit::TNotifyUI& msg);
  // The calibration window; a result of 1 reads the unit again.
  void RunAutoCal();
  void ShowAdvanceMenu(std::string_view anchor);
  void MoveFocus(kit::TNotifyUI& msg);
  void ShowChannel(int channel);
  void RefreshChart();
  // The page's marks as the Profile and the chart hold them: every channel's
  // mute, the current channel's name, the band picked on the chart.
  void RefreshPageMarks();
  // The chart's header and faint curves from the profile.
  void ShowChartHeader();
  template <class T = kit::CControlUI>
  T* Find(std::string_view name) const {
    return const_cast<kit::CPaintManagerUI&>(m_pm).template FindControlAs<T>(name);
  }
  void SetText(std::string_view name, std::string_view text);
  void Select(std::string_view name, bool selected);

  std::unique_ptr<control::EqualizerManager> manager_;
  // Channel editing's view of this page (bound to the controller at start).
  std::unique_ptr<KitEditControls> edit_controls_;
  std::unique_ptr<KitEqChart> eq_chart_;
  // Muted channels and the selected band, marked on the page.
  ChannelMarks marks_;
  std::unique_ptr<ChartHeader> chart_header_;
  std::unique_ptr<KitEditMenus> edit_menus_;
  int menu_channel_ = 0;
  std::unique_ptr<kit::CMenuWnd> menu_;
  hid::HDEVNOTIFY device_notify_{};
  bool first_connect_pending_ = false;
  // The busy prompt while shown; the object lives in the frame that runs it.
  CLoadingWnd* loading_ = nullptr;
  bool choosing_model_ = false;
  bool second_instance_ = false;
  // The login feature: on when the skin has "login_status_btn"; then the
  // connect code reads the remembered login through login_store_.
  bool login_feature_ = false;
  std::unique_ptr<control::LoginStore> login_store_;
  int main_volume_polls_ = 0;
  std::unique_ptr<InstanceLock> instance_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  InitTimes init_times_;
  std::function<void()> first_paint_;
};

// Creates `window` for `model` hidden, centres it on its monitor, then shows
// it: a window moved once it is on screen is first painted only after the
// window system has moved it (about 20 ms later under X11). A window whose
// skin did not load stays hidden. Returns its handle, empty when it could not
// be made.
HWND OpenMainWindow(CMainWnd& window, std::string_view title, const model::ModelConfig& model);

}  // namespace velmox::ui
