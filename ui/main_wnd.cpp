// The main window: construction, InitWindow, destruction and the view the
// session controller draws on. Messages and timers are in
// main_wnd_messages.cpp, notifications and menu items in
// main_wnd_dispatch.cpp.
#include "ui/main_wnd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "control/auth_cache.h"
#include "control/settings_login_store.h"
#include "control/settings_notice.h"
#include "control/value_edit_rule.h"
#include "control/value_text.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/dialog_builder.h"
#include "kit/edit.h"
#include "kit/list.h"
#include "kit/resource_manager.h"
#include "kit/slider.h"
#include "kit/text_util.h"
#include "model/channel_curve.h"
#include "model/output_types.h"
#include "model/shell_services.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/equalizer.h"
#include "ui/controls/sbutton.h"
#include "ui/languages.h"
#include "ui/launchers.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_data_files.h"

namespace velmox::ui {
namespace {

using platform::LogPrint;

std::string ModelNameUtf8(const model::ModelConfig& m) {
  std::u16string_view name(m.mModelName);
  // Without a NUL, find returns npos and substr keeps the whole name, so a name that fills its
  // field is not cut.
  return platform::Utf16ToUtf8(name.substr(0, name.find(u'\0')));
}

std::string ProgramTitleUtf8(const model::ModelConfig& m) {
  std::u16string_view title(m.mProgramTitle);
  return platform::Utf16ToUtf8(title.substr(0, title.find(u'\0')));
}

}  // namespace

// Starts from the full overlapped style and takes away what the model may not have. Only models
// 155, 156 and 193 keep the sizing border and the maximize box; the rest get a window of fixed
// size.
std::uint32_t MainWindowStyle(const model::ModelConfig& model) {
  std::uint32_t style = kit::WS_VISIBLE | kit::WS_OVERLAPPEDWINDOW;
  const int id = model.mSwModelID;
  if (id != 155 && id != 156 && id != 193) style &= ~(kit::WS_THICKFRAME | kit::WS_MAXIMIZEBOX);
  return style;
}

// Creates the window without WS_VISIBLE, so the user first sees it already centred. A null handle
// means creation failed; a window whose skin did not load is returned too, but stays hidden, so a
// valid handle alone does not prove that the window is on screen.
HWND OpenMainWindow(CMainWnd& window, std::string_view title, const model::ModelConfig& model) {
  const HWND hwnd =
      window.Create({}, title, MainWindowStyle(model) & ~kit::WS_VISIBLE, 0, 0, 0, 1230, 650);
  if (!hwnd || !window.IsSkinLoaded()) return hwnd;
  window.CenterWindow();
  window.ShowWindow(true);
  return hwnd;
}

// Only an input count of exactly 4 picks the four-input layouts; other counts share the 6in ones.
// For example, 4 inputs with the mixer give channel_settings_mixer.xml, and 6 without it give
// channel_settings_6in.xml.
std::string ChannelLayoutFile(const model::ModelConfig& model) {
  const bool four = model.mMAX_INPUT_CHANNEL_NUMBER == 4;
  if (model.mENABLE_INPUT_MIXER) {
    return four ? "xml/channel_settings_mixer.xml" : "xml/channel_settings_6in_mixer.xml";
  }
  return four ? "xml/channel_settings.xml" : "xml/channel_settings_6in.xml";
}

// The container holding controls of other models: present so every name
// resolves, but not part of this skin.
bool IsModelExtraControl(const kit::CControlUI* control) {
  // The walk starts at the control itself, so the container counts as extra too. A null control
  // runs no step and gives false.
  for (const kit::CControlUI* c = control; c; c = c->GetParent()) {
    if (c->GetName() == "model_extras") return true;
  }
  return false;
}

// All three parts must occur, in whatever order. The comparison is case-sensitive, so a name with
// "hid" in lower case does not match.
bool IsOurInterfaceName(std::u16string_view name) {
  return name.find(u"HID") != std::u16string_view::npos &&
         name.find(u"5750") != std::u16string_view::npos &&
         name.find(u"0483") != std::u16string_view::npos;
}

CMainWnd::CMainWnd(hid::Backend& backend, control::SessionGlobals& session)
    : manager_(std::make_unique<control::EqualizerManager>(backend, session)) {}

// The order matters here: callbacks into this window are cut first, then menus and the device
// notification go, and the controller goes while the helpers and controls it points to still
// exist.
CMainWnd::~CMainWnd() {
  *alive_ = false;
  // The resource manager is a singleton that outlives this window and has held its pointer since
  // InitWindow.
  kit::CResourceManager::GetInstance().SetTextQueryInterface(nullptr);
  kit::CMenuWnd::CloseAll();
  if (menu_) {
    menu_->DestroyWindow();
    menu_.reset();
  }
  // Still null when the window closed before StartFirstConnection ran, for instance as a second
  // instance.
  if (device_notify_) hid::UnregisterDeviceNotification(device_notify_);
  // The controller stops its workers and closes the unit, telling it the
  // program leaves, before the controls it draws on go.
  manager_.reset();
}

std::unique_ptr<kit::CControlUI> CMainWnd::CreateControl(std::string_view pstrClass) {
  return CreateProgramControl(pstrClass);
}

// Gives no text of its own for any control, although InitWindow registers the window as the text
// source.
std::optional<std::string> CMainWnd::QueryControlText(std::string_view, std::string_view) {
  return std::nullopt;
}

// Fills the "channel_settings" container with the strip that fits the model's inputs. A skin
// without the container is left as it is, and a layout that fails is only logged: the window still
// opens, and lookups of the strip's controls then find nothing.
void CMainWnd::BuildChannelLayout() {
  auto* container = Find<kit::CContainerUI>("channel_settings");
  if (!container) return;
  const std::string file = ChannelLayoutFile(model::CurrentModel());
  kit::CDialogBuilder builder;
  // Passing this window lets the builder ask CreateControl for the program's own control classes.
  if (auto strip = builder.CreateFromSkin(file, this, &m_pm)) {
    container->Add(std::move(strip));
  } else if (builder.LayoutMissing()) {
    LogPrint("channel layout %s is missing\n", file);
  } else {
    LogPrint("channel layout %s does not build: %s\n", file, builder.GetLastError());
  }
}

// Brings the page up in a fixed order. The channel strip comes first because later steps look
// controls up by name; the controller is initialised before its editing helpers are bound; the
// instance lock is taken before login and connection, so a second window stops before it starts
// either.
void CMainWnd::InitWindow() {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  };
  const model::ModelConfig& model = model::CurrentModel();
  auto start = Clock::now();
  BuildChannelLayout();
  init_times_.channel_layout = ms(start);
  start = Clock::now();
  auto& rm = kit::CResourceManager::GetInstance();
  // The window is detached as text source while the language files load and attached again once
  // they are in place.
  rm.SetTextQueryInterface(nullptr);
  LoadLanguageFiles(model);
  rm.SetTextQueryInterface(this);
  init_times_.languages = ms(start);
  // Stays 0 when the settings file has no such entry.
  manager_->factoryEQ =
      platform::GetPrivateProfileInt("config", "factoryEQ", 0, platform::GetIniFilePath());
  SelectStartLanguage(model);
  // Must follow SelectStartLanguage, which settles the language whose index is read here.
  manager_->language_index = CurrentLanguageIndex();
  m_pm.SetDPI(ScreenFitDpi());
  start = Clock::now();
  SetText("app_title", ProgramTitleUtf8(model));
  // The input sources, one item per source number; sources the model lacks
  // stay hidden.
  if (auto* combo = Find<kit::CComboUI>("btn_input_source")) {
    const std::pair<const char*, int> sources[] = {
        {"${source_optical}", model.mOPT_INPUT_CHANNEL_NUMBER},
        {"${source_coaxial}", model.mCOAX_INPUT_CHANNEL_NUMBER},
        {"${source_bluetooth}", model.mBT_INPUT_CHANNEL_NUMBER},
        {"${source_aux}", model.mAUX_INPUT_CHANNEL_NUMBER},
        {"${source_low_level}", model.mLOW_INPUT_CHANNEL_NUMBER},
        {"${source_high_level}", model.mHI_INPUT_CHANNEL_NUMBER},
        {"${source_dmp}", model.mDMP_INPUT_CHANNEL_NUMBER},
        {"${source_usb_udp}", model.mUDP_INPUT_CHANNEL_NUMBER},
        {"${source_usb_scp}", model.mSCP_INPUT_CHANNEL_NUMBER}};
    combo->RemoveAll();
    for (const auto& [text, inputs] : sources) {
      auto item = std::make_unique<kit::CListLabelElementUI>();
      item->SetText(text);
      // Hidden sources are still added, because ShowInputSource uses the source number as the item
      // index. Leaving one out would shift those after it: aux is item 3 even when the model has
      // no Bluetooth.
      item->SetVisible(inputs > 0);
      combo->Add(std::move(item));
    }
  }
  // Lists the unit does not fill start on their first entry, the filter type
  // lists on the default type (their item index is the type).
  const auto start_on = [&](const char* name, int item) {
    // A list the skin lacks, or one too short for the item, is left alone.
    if (auto* combo = Find<kit::CComboUI>(name); combo && item < combo->GetCount()) {
      combo->SelectItem(item, false);
    }
  };
  for (const char* name : {"comb_eq_type", "comb_ch_unit", "hp_slop", "lp_slop"}) start_on(name, 0);
  for (const char* name : {"hp_type", "lp_type"}) start_on(name, model::PassFilter().type);
  manager_->Init(this, GetHWND());
  // The current channel is passed as a function, not as a number, so the helper reads the
  // profile's channel when it asks and not the one that was current at start.
  edit_controls_ = std::make_unique<KitEditControls>(
      m_pm, GetHWND(), [this] { return manager_->profile().currOutChannel; });
  // The chart helper points at the same marks_ object that ShowChannelMute and RefreshPageMarks
  // update, so both work on one state.
  eq_chart_ = std::make_unique<KitEqChart>(m_pm, &marks_);
  chart_header_ = std::make_unique<ChartHeader>(m_pm);
  eq_chart_->SetAfterCurves([this] { ShowChartHeader(); });
  // The controller gets plain pointers and the window stays the owner. The helpers must therefore
  // live as long as the controller, which the destructor resets explicitly.
  manager_->BindChannelEditing(edit_controls_.get(), eq_chart_.get());
  // A value edit of the page refuses a text that is no value, and tells so,
  // as the edit's rule reads it at the commit.
  m_pm.GetRoot()->FindControl([this](kit::CControlUI* c) {
    auto* edit = dynamic_cast<kit::CEditUI*>(c);
    if (!edit || !manager_->ValueRuleOf(edit->GetName())) return false;
    // The name is copied into the reader because the reader outlives this call. The rule itself is
    // not stored but asked for again with each text, so a change in it takes effect without
    // setting a new reader.
    edit->SetValueReader([this, name = std::string(edit->GetName())](std::string_view text) {
      const std::optional<control::ValueEditRule> rule = manager_->ValueRuleOf(name);
      // An edit that has no rule at that moment accepts the text.
      return !rule || rule->read(text).has_value();
    });
    return false;
  });
  // Channel menus open at the top-left corner of the control clicked.
  edit_menus_ = std::make_unique<KitEditMenus>(
      [this](std::string_view file, std::string_view anchor, int alignment) {
        // An unknown anchor gives an empty rectangle, and the menu then opens at the screen's
        // origin.
        const kit::Rect at = ControlScreenRect(anchor);
        return BuildMenu(file, {at.left, at.top}, alignment);
      });
  manager_->BindEditMenus(edit_menus_.get());
  // The two service consoles' buttons show only with "debug.ini" beside the
  // program's working directory.
  if (platform::FileExistsInCurrentDir("debug.ini")) {
    for (const char* name : {"btn_debug", "btn_mcu_cmd_debug"}) {
      if (kit::CControlUI* button = Find(name)) button->SetVisible(true);
    }
  }
  // HasControl does not count a button inside "model_extras", so a model that merely carries it
  // there runs without login.
  login_feature_ = HasControl("login_status_btn");
  if (login_feature_) {
    login_store_ = std::make_unique<control::SettingsLoginStore>(platform::GetIniFilePath());
    // The window owns the store and lends it to the controller.
    manager_->SetLoginStore(login_store_.get());
  } else {
    manager_->link().SetLogin(0, {}, {});  // no password is ever sent
  }

  // The lock is made from the model's name, so it concerns windows of the same model and not the
  // program as a whole.
  instance_ = std::make_unique<InstanceLock>(ModelNameUtf8(model));
  if (instance_->state() == InstanceLock::State::kOtherHolder) {
    second_instance_ = true;
    LogPrint("another Velmoxtune window runs for %s\n", ModelNameUtf8(model));
    MessageBox("${program_title}", "${mutex_tips}");
    // The close is posted, not carried out here, so that InitWindow can return before the window
    // goes. The return skips login and connection.
    PostMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
    return;
  }
  if (instance_->state() == InstanceLock::State::kUnavailable) {
    // A lock that cannot be had does not stop the program; only a lock held by another window
    // does.
    LogPrint("single instance: no lock file; running without the guard\n");
  }
  StartLogin();
  // Either a timer starts the first connection later, with the pending flag raised until then, or
  // it starts right here.
  if (ConnectAfterFirstPaint()) {
    first_connect_pending_ = true;
    platform::SetTimer(GetHWND(), FIRST_CONNECT_TIMER, platform::Millis{kFirstConnectWaitMs});
  } else {
    StartFirstConnection();
  }
  // The measure began at the title text, so it includes the login dialog and, when not postponed,
  // the first connection. The return for a second instance leaves it unset.
  init_times_.controller = ms(start);
}

// Clears the flag and the timer first, so a postponed start is not run again. Device notifications
// are registered only after the first attempt to connect; if that fails, the window goes on
// without them.
void CMainWnd::StartFirstConnection() {
  first_connect_pending_ = false;
  platform::KillTimer(GetHWND(), FIRST_CONNECT_TIMER);
  ConnectFirstDevice();
  device_notify_ = hid::RegisterDeviceNotification(GetHWND());
  if (!device_notify_) LogPrint("RegisterDeviceNotification\n");
}

// Tries the remembered login first and asks the user only without one. The button is refreshed
// before the dialog, which would otherwise stand over an outdated text, and again after it.
void CMainWnd::StartLogin() {
  if (!login_feature_) {
    UpdateLoginStatusButton();
    return;
  }
  const bool loaded = LoadSavedLogin();
  UpdateLoginStatusButton();
  // The window is told that no remembered login was found: reading it again
  // would make the start wait for the keyring twice.
  if (!loaded &&
      ShowLoginDialog(GetHWND(), manager_->link(), /*remembered_login_read=*/true) != 1) {
    // Any dialog result other than 1 clears the login, so nothing from a record that was read but
    // not accepted remains.
    manager_->link().SetLogin(0, {}, {});
  }
  UpdateLoginStatusButton();
}

// Returns true only for a record that loads and has a nonzero auth_value. A record with 0 is still
// handed to the link, but the caller then opens the login dialog.
bool CMainWnd::LoadSavedLogin() {
  control::LoginCacheRecord record;
  if (!control::LoadAuthCache(platform::GetIniFilePath(), record)) return false;
  manager_->link().SetLogin(static_cast<std::int32_t>(record.auth_value), record.user_name,
                            record.password);
  return record.auth_value != 0;
}

void CMainWnd::UpdateLoginStatusButton() {
  auto* button = Find<CSButtonUI>("login_status_btn");
  // Find also returns a button from "model_extras", so the second check is what keeps that one
  // untouched.
  if (!button || !HasControl("login_status_btn")) return;
  const std::u16string user = manager_->link().login_user_name();
  button->SetText(GetLoginStatusText(user));
  // A non-empty user name is the only sign of being signed in used here.
  button->SetSelected(!user.empty());
}

void CMainWnd::ShowLogin() {
  ShowLoginDialog(GetHWND(), manager_->link());
  // Runs whatever the dialog returned, since the button's text is read from the link and not from
  // the result.
  UpdateLoginStatusButton();
}

// Prefers the device already selected in the session and falls back to the first one when none is
// remembered or SelectDevice returns -1. With an empty list it returns without connecting.
void CMainWnd::ConnectFirstDevice() {
  control::EqualizerManager& m = *manager_;
  m.UpdateDeviceList();
  if (m.session().devices.size() == 0) return;
  // The path is copied, so the search does not depend on a selection that the calls below may
  // change.
  const std::string remembered = m.session().devices.Selection().path;
  if (remembered.empty() || m.SelectDevice(remembered) == -1) m.SelectFirstDevice();
  m.UpdateSelectDeviceIndex();
  m.ConnectDSP(false);
}

LRESULT CMainWnd::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
  // The lock goes with the window, not with this object, which may live on after it.
  instance_.reset();
  bHandled = true;
  return 0;
}

LRESULT CMainWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, bool& bHandled) {
  // Marks the message as not handled here, leaving it to the default processing.
  bHandled = false;
  return 0;
}

LRESULT CMainWnd::OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  LogPrint("on CMainWnd DUI_MSGTYPE_KILLFOCUS\n");
  // Pending channel EQ edits are flushed before the base class handles the loss of focus.
  manager_->FlushChEqOnKillFocus();
  return WindowImplBase::OnKillFocus(uMsg, wParam, lParam, bHandled);
}

// Returns false, with index and captions untouched, when the switch fails. A language that was
// switched but could not be saved still counts as success: the user gets a notice and the result
// is true.
bool CMainWnd::ChangeLanguage(std::string_view name, int index) {
  platform::SettingsWriteProblem save_problem{};
  if (!SwitchLanguage(name, index, &save_problem)) return false;
  manager_->language_index = index;
  // The login button holds resolved text (a user's name or "not signed in").
  UpdateLoginStatusButton();
  m_pm.NeedUpdate();
  // Version captions are set by the controller as text, so they have to be written again in the
  // new language.
  if (model::CurrentModel().mHAS_MAIN_DLG_VERSION) manager_->UpdateVersionCaptions();
  // The language is in use for this run; the user learns, in it, why it will
  // not be the next start's.
  if (auto notice = control::SettingsWriteNotice(platform::GetIniFilePath(), save_problem)) {
    ShowFailure(control::kSettingsNoticeTitle, *notice);
  }
  return true;
}

// A name that the skin lacks is ignored. The view functions rely on this to serve skins with
// different sets of controls.
void CMainWnd::SetText(std::string_view name, std::string_view text) {
  if (auto* c = Find(name)) c->SetText(text);
}

// Options and the program's own buttons keep their selected state through different classes, so
// both casts are tried; a missing control or another type is left alone.
void CMainWnd::Select(std::string_view name, bool selected) {
  kit::CControlUI* c = Find(name);
  if (auto* option = dynamic_cast<kit::COptionUI*>(c)) {
    option->Selected(selected, false);
  } else if (auto* button = dynamic_cast<CSButtonUI*>(c)) {
    button->SetSelected(selected);
  }
}

void CMainWnd::MessageBox(std::string_view title, std::string_view text) {
  model::CurrentMsgBoxService().ShowMsgBoxChoice(GetHWND(), title, text, {"${confirm}", "", ""}, 1,
                                                 0);
}

void CMainWnd::NotAvailable(std::string_view what) {
  LogPrint("%s: not available in this version yet\n", what);
}

// ---- view ------------------------------------------------------------------

bool CMainWnd::HasControl(std::string_view name) const {
  const kit::CControlUI* c = Find(name);
  // A control that exists only among the extras of other models counts as absent, unlike with a
  // plain Find.
  return c && !IsModelExtraControl(c);
}

// Connecting and disconnected are both drawn unselected and differ only in their text; only a
// finished connection selects the button.
void CMainWnd::SetConnectButton(control::ConnectButtonState state) {
  auto* button = Find<CSButtonUI>("btnConnect");
  if (!button) return;
  switch (state) {
    case control::ConnectButtonState::kDisconnected:
      button->SetText("${btn_disconnected}");
      button->SetSelected(false);
      break;
    case control::ConnectButtonState::kConnecting:
      button->SetText("${btn_connecting}");
      button->SetSelected(false);
      break;
    case control::ConnectButtonState::kConnected:
      button->SetText("${btn_connected}");
      button->SetSelected(true);
      break;
  }
  LogPrint("btnConnect text=%s\n", button->GetDisplayText());
}

void CMainWnd::SetDeviceItems(const std::vector<std::pair<std::string, std::string>>& items) {
  auto* combo = Find<kit::CComboUI>("btn_devices");
  if (!combo) return;
  combo->RemoveAll();
  for (const auto& [key, nickname] : items) {
    auto item = std::make_unique<kit::CListLabelElementUI>();
    // The item's name carries the device's key, while its text shows the nickname.
    // SetDeviceItemText can thus change what is shown without losing the key.
    item->SetName(key);
    item->SetText(nickname);
    combo->Add(std::move(item));
  }
}

void CMainWnd::SelectDeviceItem(int index) {
  if (auto* combo = Find<kit::CComboUI>("btn_devices")) combo->SelectItem(index, false);
}

int CMainWnd::SelectedDeviceItem() const {
  auto* combo = Find<kit::CComboUI>("btn_devices");
  // A missing list gives -1, so it needs no separate check by the caller.
  return combo ? combo->GetCurSel() : -1;
}

// An empty result means that there is no list at all, which differs from false for a disabled one.
std::optional<bool> CMainWnd::DeviceComboEnabled() const {
  const kit::CControlUI* combo = Find("btn_devices");
  if (!combo) return std::nullopt;
  return combo->IsEnabled();
}

void CMainWnd::EnableDeviceCombo(bool enabled) {
  if (kit::CControlUI* combo = Find("btn_devices")) combo->SetEnabled(enabled);
}

void CMainWnd::SetDeviceItemText(int index, std::string_view text) {
  auto* combo = Find<kit::CComboUI>("btn_devices");
  if (!combo) return;
  // An index without an item changes nothing.
  if (kit::CControlUI* item = combo->GetItemAt(index)) item->SetText(text);
  combo->Invalidate();
}

// Swaps the device list for an edit field. The edit is looked up first: without it the list stays
// visible, so the page does not lose both.
void CMainWnd::BeginDeviceNameEdit(std::string_view text) {
  auto* edit = Find<kit::CEditUI>("edit_device_name");
  if (!edit) return;
  if (auto* combo = Find("btn_devices")) combo->SetVisible(false);
  edit->SetText(text);
  edit->SetVisible(true);
  edit->SetFocus();
  // Selected last, once the text is in place, so that typing replaces the old name.
  edit->SetSelAll();
}

std::string CMainWnd::DeviceNameEditText() const {
  auto* edit = Find<kit::CEditUI>("edit_device_name");
  return edit ? edit->GetText() : std::string();
}

// Only swaps the controls back. The typed name has to be fetched through DeviceNameEditText by
// whoever commits it.
void CMainWnd::EndDeviceNameEdit() {
  if (auto* edit = Find("edit_device_name")) edit->SetVisible(false);
  if (auto* combo = Find("btn_devices")) combo->SetVisible(true);
}

void CMainWnd::CloseDeviceWindows() {
  for (DialogId id : {DialogId::kUpdateFw, DialogId::kMixer, DialogId::kAutoCal})
    CloseDialogWindow(id, 1);
}

void CMainWnd::CloseWindowsOnConnect() {
  // The qualifier reaches the function in the namespace; the bare name would call this member
  // again without end.
  ui::CloseWindowsOnConnect();
}

void CMainWnd::CloseWindowsOnDisconnect() {
  ui::CloseWindowsOnDisconnect();
}

void CMainWnd::ShowTips(std::string_view text) {
  MessageBox("${amp}", text);
}

void CMainWnd::ShowFailure(std::string_view title, std::string_view text) {
  model::CurrentMsgBoxService().ShowFailure(GetHWND(), title, text);
}

void CMainWnd::ShowVersionCaptions(std::string_view soft, std::string_view inner_fw,
                                   bool show_inner) {
  SetText("soft_version", soft);
  if (auto* inner = Find("inner_fw_version")) {
    inner->SetText(inner_fw);
    inner->SetVisible(show_inner);
  }
}

int CMainWnd::ChooseModel(std::int32_t fw_model_id) {
  // Several models share this firmware id: the installer chooses; the busy
  // prompt stays closed while the question is open.
  choosing_model_ = true;
  CloseLoading();
  const int index = ShowModelSelectWnd(GetHWND(), fw_model_id);
  LogPrint("WM_USER_SELECT_MODEL fw=%d selectedIdx=%d\n", fw_model_id, index);
  choosing_model_ = false;
  return index;
}

void CMainWnd::ShowBtFwVersion(bool valid, int kind, int major, int minor) {
  SendAboutBtFwVersion(valid, kind, major, minor);
}

kit::Rect CMainWnd::ControlScreenRect(std::string_view name) {
  kit::CControlUI* control = Find(name);
  if (!control) return {};
  const kit::Rect window = GetWindowRect();
  // Control positions are relative to the window, so its corner is added: a control at left 100 in
  // a window at left 300 gives 400.
  return control->GetPos().Offset(window.left, window.top);
}

// Only one menu exists at a time: open ones are closed and the old object is replaced. The
// returned pointer belongs to menu_ and is good until the next call; null means that the skin file
// did not build, and menu_ is then empty as well.
kit::CMenuWnd* CMainWnd::BuildMenu(std::string_view file, kit::Point pt, int alignment) {
  kit::CMenuWnd::CloseAll();
  if (menu_) menu_->DestroyWindow();
  menu_ = std::make_unique<kit::CMenuWnd>();
  if (!menu_->Init(file, pt, &m_pm, alignment)) {
    LogPrint("menu %s is missing\n", std::string(file));
    menu_.reset();
    return nullptr;
  }
  return menu_.get();
}

// Places, builds, fills and then shows a menu. The entries either replace the skin's own or adjust
// those found by name, as the request says.
void CMainWnd::ShowMenu(std::string_view anchor, const control::MenuRequest& request) {
  kit::CControlUI* control = Find(anchor);
  const kit::Rect window = GetWindowRect();
  // Without the anchor control the menu opens at the window's corner.
  kit::Point pt{window.left, window.top};
  if (control) {
    const kit::Rect& at = control->GetPos();
    const bool upward = (request.alignment & kit::CMenuWnd::kAlignBottom) != 0;
    // Example: the window is at (300, 200) and the control spans 100 to 180 across and 500 to 530
    // down. With anchor_left and kAlignBottom the point is (400, 700); with neither, and an
    // alignment other than 6, it is (480, 730).
    pt = {window.left + (request.anchor_left || request.alignment == 6 ? at.left : at.right),
          window.top + (upward ? at.top : at.bottom)};
  }
  if (!BuildMenu(request.skin_file, pt, request.alignment)) return;
  if (request.check_menu_state) kit::CMenuWnd::GetMenuCheckInfo()["Menu"] = true;
  if (request.replace_entries) {
    // The skin's sample entries go before the request's own are added.
    if (auto* root = menu_->GetMenuUI()) root->RemoveAll();
  }
  for (const control::MenuEntry& entry : request.entries) {
    kit::CMenuElementUI* element = nullptr;
    if (request.replace_entries) {
      auto made = std::make_unique<kit::CMenuElementUI>();
      element = made.get();
      made->SetName(entry.name);
      made->SetAttribute("height", "30");
      if (auto* root = menu_->GetMenuUI()) root->Add(std::move(made));
    } else {
      element = menu_->FindMenuElement(entry.name);
    }
    // An entry that the skin's menu does not have is skipped, so one request can serve menus that
    // lack some of its entries.
    if (!element) continue;
    // Empty strings mean "keep what the skin says". The visible, enabled and selected flags have
    // no such value and are applied to each entry found, so the request must set them right even
    // for an entry it only wants to rename.
    if (!entry.user_data.empty()) element->SetUserData(entry.user_data);
    if (!entry.text.empty()) element->SetText(entry.text);
    element->SetVisible(entry.visible);
    element->SetEnabled(entry.enabled);
    element->SetSelected(entry.selected);
    if (!entry.icon.empty()) element->SetIcon(entry.icon);
    if (!entry.hover_picture.empty()) element->SetHoverImage(entry.hover_picture);
  }
  // Shown last, so the menu appears with its final entries.
  menu_->ShowMenu();
}

std::optional<std::string> CMainWnd::ModelPicture(std::int32_t sw_model_id) {
  std::filesystem::path path;
  if (!ModelPictures::Instance().GetPicturePath(sw_model_id, path)) return std::nullopt;
  return path.string();
}

void CMainWnd::ShowInputSource(int source) {
  if (auto* combo = Find<kit::CComboUI>("btn_input_source")) {
    // The index is the source number and counts hidden items too; a number outside the list leaves
    // the selection as it is.
    if (source >= 0 && source < combo->GetCount()) combo->SelectItem(source, false);
  }
}

// The slider position and the volume arrive separately: the first moves the slider, the second is
// only formatted for the field.
void CMainWnd::ShowMainVolume(int ui, float volume) {
  if (auto* slider = Find<kit::CSliderUI>("slider_main_volume")) slider->SetValue(ui);
  SetText("edit_main_volume", manager_->MainVolumeFieldText(volume));
}

void CMainWnd::ShowMainMute(bool mute) {
  Select("main_mute", mute);
}

void CMainWnd::ShowFilter(int channel, const model::Crossover& crossover) {
  // The page has one set of filter controls, which belongs to the current channel, so changes on
  // another channel are not drawn.
  if (channel != manager_->profile().currOutChannel) return;
  SetText("hp_freq", control::CrossoverFrequencyText(crossover.GetHpFreq()));
  SetText("lp_freq", control::CrossoverFrequencyText(crossover.GetLpFreq()));
  const auto pick = [&](std::string_view name, int index) {
    if (auto* combo = Find<kit::CComboUI>(name)) {
      // An index from the unit that the list does not have leaves the old selection in place.
      if (index >= 0 && index < combo->GetCount()) combo->SelectItem(index, false);
    }
  };
  // The item index of a type list is the filter type, as the editing
  // handlers select and read it.
  pick("hp_type", crossover.GetHpType());
  pick("lp_type", crossover.GetLpType());
  pick("hp_slop", crossover.GetHpSlope());
  pick("lp_slop", crossover.GetLpSlope());
  // The crossover shapes the curves, so the chart is recomputed as well.
  RefreshChart();
}

void CMainWnd::ShowEqBand(int channel, int band) {
  model::Profile& p = manager_->profile();
  // Rejects a band outside the channel's own count, which can differ from one channel to another.
  if (channel != p.currOutChannel || band < 0 || band >= p.GetEqSize(channel)) return;
  // The band row shows the band as the editing handlers do.
  manager_->RefreshEqBandControls(band, false);
}

void CMainWnd::ScheduleEqRefresh() {
  manager_->ScheduleEqReadUiRefresh();
}

void CMainWnd::ShowChannelDelay(int channel, float delay_ms) {
  SetText(platform::Format("edit_ch_delay_%d", channel), manager_->ChDelayFieldText(delay_ms));
}

// Shows a trim in tenths and returns the position that the slider really took. The value is read
// back because the slider may limit it: if its range ended at 60, a trim of 75 would show the text
// for 60. Without a slider the given value is used.
int CMainWnd::ShowChannelTrim(int channel, int tenths) {
  int position = tenths;
  if (auto* slider = Find<kit::CSliderUI>(platform::Format("slider_ch_volume_%d", channel))) {
    slider->SetValue(tenths);
    position = slider->GetValue();
  }
  const std::string text = manager_->ChVolumeFieldText(position);
  SetText(platform::Format("edit_ch_volume_%d", channel), text);
  // The current channel also appears in the shared controls, which must follow its strip.
  if (channel == manager_->profile().currOutChannel) {
    if (auto* shared = Find<kit::CSliderUI>("slider_ch_volume")) shared->SetValue(tenths);
    SetText("edit_ch_volume", text);
  }
  return position;
}

void CMainWnd::ShowChannelMute(int channel, bool mute) {
  Select(platform::Format("ch_mute_%d", channel), mute);
  const bool current = channel == manager_->profile().currOutChannel;
  if (current) Select("ch_mute", mute);
  marks_.ShowMute(m_pm, channel, mute, current);
  ShowChartHeader();
}

// Redraws the mute marks, the channel name and the chart's selection from the profile, without
// touching volumes, filters or bands.
void CMainWnd::RefreshPageMarks() {
  const model::Profile& p = manager_->profile();
  // The count comes from the profile and is limited to the size of the channel arrays, so the loop
  // cannot run past them. The other loops over outputs do the same.
  const int count = std::min(p.outChannelCount, model::kMaxOutChannels);
  for (int ch = 0; ch < count; ++ch)
    marks_.ShowMute(m_pm, ch, p.outChannels[ch].mute != 0, ch == p.currOutChannel);
  // Channels count from 0 inside and from 1 on the page: channel 0 is shown as CH1.
  SetText("current_channel_name", platform::Format("CH%d", p.currOutChannel + 1));
  if (eq_chart_) eq_chart_->ShowSelection();
}

void CMainWnd::ShowChannelPhase(int channel, bool inverted) {
  Select(platform::Format("ch_phase_%d", channel), inverted);
  if (channel == manager_->profile().currOutChannel) Select("ch_phase", inverted);
}

void CMainWnd::ShowChannelSolo(int channel, bool solo) {
  Select(platform::Format("ch_solo_%d", channel), solo);
}

// One rule with the editing handlers: the button is selected while the EQ
// plays and shows the restore text while it is bypassed.
void CMainWnd::ShowEqBypass(int channel, bool) {
  // The new state is not taken from the argument; the controller works out the button from the
  // channel.
  if (channel == manager_->profile().currOutChannel) manager_->RefreshBypassButton(channel);
  ShowChartHeader();
}

void CMainWnd::ShowRouting(int channel, std::uint32_t input_mask) {
  // Input n is bit n - 1 of the mask. A mask of 5, binary 101, selects inputs 1 and 3 and clears
  // the other six.
  for (int input = 1; input <= 8; ++input) {
    Select(platform::Format("option_ch_in%d_%d", input, channel), (input_mask >> (input - 1)) & 1U);
  }
}

void CMainWnd::ShowOutputTypes(const model::Profile& profile) {
  const int count = std::min(profile.outChannelCount, model::kMaxOutChannels);
  for (int ch = 0; ch < count; ++ch) {
    const char* label = model::GetOutputTypeLabel(profile.outputs[ch]);
    // Type 0, or a type without a label, shows the prompt to choose one.
    SetText(platform::Format("ch_output_btn_%d", ch),
            label && profile.outputs[ch] != 0 ? label : "${output_type}");
  }
  ShowChartHeader();
}

void CMainWnd::ShowLinkLock(bool link, bool lock) {
  Select("btn_link_output", link);
  Select("btn_lock_output", lock);
  // Locked outputs keep their speaker types.
  const int count = std::min(manager_->profile().outChannelCount, model::kMaxOutChannels);
  for (int ch = 0; ch < count; ++ch) {
    if (auto* button = Find<kit::CControlUI>(platform::Format("ch_output_btn_%d", ch))) {
      button->SetEnabled(!lock);
    }
  }
}

// Switches the two link buttons of each output together; a skin that has only one of them is fine.
void CMainWnd::EnableLinkGroupButtons(bool enabled) {
  const int count = std::min(manager_->profile().outChannelCount, model::kMaxOutChannels);
  const auto enable = [enabled](kit::CControlUI* button) {
    if (button) button->SetEnabled(enabled);
  };
  for (int ch = 0; ch < count; ++ch) {
    enable(Find<kit::CControlUI>(platform::Format("ch_synchronize_%d", ch)));
    enable(Find<kit::CControlUI>(platform::Format("delay_link_%d", ch)));
  }
}

void CMainWnd::ReselectChannel(int channel) {
  // Redraws the channel only; it does not make it the current one.
  ShowChannel(channel);
}

void CMainWnd::ShowNoiseSwitch(bool open) {
  Select("option_noise", open);
}
void CMainWnd::ShowAutoOn(bool on) {
  Select("btn_auto_on", on);
}
void CMainWnd::ShowAmpOn(bool on) {
  Select("btn_amp_onoff", on);
}
void CMainWnd::ShowRemOut(bool first_on, bool second_on) {
  Select("btn_rem_out1_onoff", first_on);
  Select("btn_rem_out2_onoff", second_on);
}
void CMainWnd::ShowSpkOhm(bool on) {
  Select("btn_2ohm_spk", on);
}
void CMainWnd::ShowSpkOhm13And21(bool first_on, bool second_on) {
  // A skin with the combined button shows only the first state; the separate pair is used when
  // that button is absent.
  if (Find("btn_2ohm_spk_1_12")) {
    Select("btn_2ohm_spk_1_12", first_on);
    return;
  }
  Select("btn_2ohm_spk_13", first_on);
  Select("btn_2ohm_spk_21", second_on);
}
void CMainWnd::ShowNoiseGate(bool on) {
  Select("btn_noise_gate", on);
}
void CMainWnd::ShowBridge(int pair, bool bridged) {
  // A bridge can be drawn by either of two controls; both names are tried and a missing one is
  // ignored.
  Select(platform::Format("ch_bridge_%d", pair), bridged);
  Select(platform::Format("bridge_checkbox_%d", pair), bridged);
}
void CMainWnd::ShowHiLevel16ChSwitch(bool) {}
void CMainWnd::ShowAcc(int value) {
  int position = value;
  if (auto* slider = Find<kit::CSliderUI>("slider_acc")) {
    slider->SetValue(value);
    // As with the channel trim, the field shows the position that the slider took and not the
    // value sent.
    position = slider->GetValue();
  }
  SetText("edit_acc", manager_->AccFieldText(position));
}
void CMainWnd::ShowUsbMode(int) {}

// Draws a whole profile: each output's strip, then the bridges, the main controls and the link
// state. ShowChannel comes last and fills the shared controls for the current channel. The helpers
// compare with the controller's own profile, so the current channel must already be set there.
void CMainWnd::ShowProfile(const model::Profile& profile) {
  const int count = std::min(profile.outChannelCount, model::kMaxOutChannels);
  for (int ch = 0; ch < count; ++ch) {
    const model::ChannelSettings& c = profile.outChannels[ch];
    // The gain is rounded to the nearest tenth, not cut off: -12.5 becomes -125, and 0.29 becomes
    // 3 where a plain cast would give 2.
    ShowChannelTrim(ch, static_cast<int>(std::lround(c.gain * 10.0f)));
    ShowChannelMute(ch, c.mute != 0);
    ShowChannelPhase(ch, c.phase != 0);
    ShowChannelSolo(ch, c.solo != 0);
    ShowChannelDelay(ch, c.delay);
    // An unknown source has no row in the input table, so the routing buttons keep their state.
    if (profile.source >= 0 && profile.source < model::kSourceCount) {
      ShowRouting(ch, static_cast<std::uint32_t>(profile.inputs[profile.source][ch]));
    }
    Select(platform::Format("ch_show_%d", ch), profile.showOutChEqualizer[ch] != 0);
  }
  // Neighbouring outputs form a pair, so 8 outputs have 4 bridges; an odd last output has none.
  for (int pair = 0; pair < count / 2; ++pair) ShowBridge(pair, profile.bridgeOutputs[pair] != 0);
  ShowOutputTypes(profile);
  ShowMainMute(profile.mainVolumeMute != 0);
  SetText("edit_main_volume", manager_->MainVolumeFieldText(profile.mainVolume));
  if (auto* slider = Find<kit::CSliderUI>("slider_main_volume")) {
    slider->SetValue(profile.mainVolume);
  }
  ShowInputSource(profile.source);
  ShowLinkLock(profile.linkMode != 0, profile.lockMode != 0);
  // Linked left/right outputs edit as pairs: link groups wait until unlinked.
  EnableLinkGroupButtons(profile.linkMode == 0);
  ShowChannel(profile.currOutChannel);
}

void CMainWnd::ShowChannel(int channel) {
  // Shows the channel the controller holds current (only its
  // SetCurChannelChange makes another one current).
  const model::Profile& p = manager_->profile();
  const int count = std::min(p.outChannelCount, model::kMaxOutChannels);
  // The lower limit of 1 still lets channel 0 through when the profile reports no outputs, so the
  // page can show its settings.
  if (channel < 0 || channel >= std::max(count, 1)) return;
  // The current channel's partner (linked or bridged) is highlighted with it,
  // as a click on the channel does.
  const int partner = manager_->GetLinkedPartnerChannel(channel);
  for (int ch = 0; ch < count; ++ch)
    Select(platform::Format("ch_enable_%d", ch), ch == channel || ch == partner);
  SetText("label_channel_name", platform::Format("CH%d", channel + 1));
  SetText("current_channel_name", platform::Format("CH%d", channel + 1));
  const model::ChannelSettings& c = p.outChannels[channel];
  // The strip may already show these values. The calls are repeated because they also fill the
  // shared controls, which have to change with the channel.
  ShowChannelTrim(channel, static_cast<int>(std::lround(c.gain * 10.0f)));
  ShowChannelMute(channel, c.mute != 0);
  ShowChannelPhase(channel, c.phase != 0);
  ShowEqBypass(channel, c.bypass != 0);
  for (int band = 0; band < p.GetEqSize(channel); ++band) ShowEqBand(channel, band);
  // Also redraws the chart through RefreshChart, so the curves are not computed separately here.
  ShowFilter(channel, c.crossover);
  ShowChartHeader();
}

void CMainWnd::ShowChartHeader() {
  // Controller callbacks can ask for the header before InitWindow has created it, hence the check.
  if (chart_header_ && manager_) chart_header_->Show(manager_->profile());
}

// Computes the curves of all outputs anew from the controller's profile and hands them to the
// chart in one go. It reads the profile and does not change it; a skin without the chart, or a
// profile without outputs, ends it early.
void CMainWnd::RefreshChart() {
  auto* chart = Find<UIEqualizer>("equalizer");
  if (!chart) return;
  model::Profile& p = manager_->profile();
  const int count = std::clamp(p.outChannelCount, 0, model::kMaxOutChannels);
  if (count == 0) return;
  // Keeps the channel usable as an array index even when the profile holds one outside the
  // outputs.
  const int current = std::clamp(p.currOutChannel, 0, count - 1);
  constexpr int kPoints = UIEqualizer::kCurvePoints;
  const model::ResponseGrid& grid = model::ResponseGrid::Chart();
  // The curves of all channels lie one after another in flat arrays: channel ch takes kPoints
  // values from ch * kPoints on, so channel 2 starts at 2 * kPoints.
  std::vector<double> freq(static_cast<std::size_t>(count) * kPoints);
  std::vector<double> mag(freq.size());
  std::vector<double> phase(freq.size());
  std::vector<std::uint8_t> visible(static_cast<std::size_t>(count));
  for (int ch = 0; ch < count; ++ch) {
    const std::size_t at = static_cast<std::size_t>(ch) * kPoints;
    // Each channel gets its own copy of the same frequencies, in the layout that the magnitudes
    // and phases use. The grid must not hold more than kPoints entries, or the copy would run into
    // the next channel.
    std::copy(grid.Frequencies().begin(), grid.Frequencies().end(), freq.begin() + at);
    // A bypassed channel is drawn flat apart from its crossover, as the
    // editing handlers draw it.
    model::ComputeChannelCurve(grid, p.outChannels[ch].crossover, p.GetChannelEqBands(ch),
                               p.GetEqSize(ch), p.outChannels[ch].bypass == 1,
                               std::span<double>(mag).subspan(at, kPoints),
                               std::span<double>(phase).subspan(at, kPoints));
    // The current channel is drawn even when its show flag is off; the others follow their flags.
    visible[static_cast<std::size_t>(ch)] = ch == current || p.showOutChEqualizer[ch] != 0;
  }
  const model::Crossover& x = p.outChannels[current].crossover;
  // Band points of a bypassed channel, and of disabled bands, sit at 0 dB.
  const int band_count = std::clamp(p.GetEqSize(current), 0, model::kMaxEqBands);
  // Works on a copy, so setting gains to 0 below moves the drawn points and leaves the user's
  // settings alone.
  std::vector<model::EqBand> bands(p.GetChannelEqBands(current),
                                   p.GetChannelEqBands(current) + band_count);
  for (model::EqBand& band : bands) {
    if (p.outChannels[current].bypass == 1 || !band.enable) band.gain = 0;
  }
  chart->SetBands(bands.data(), band_count, -1);
  if (eq_chart_) eq_chart_->ShowSelection();
  // As the editing handlers' refresh: the chart hides a marker only for a
  // frequency outside its range.
  chart->SetPassFilters(x.GetHpFreq(), x.GetLpFreq());
  // Passes all channels, hidden ones included, so the count, the flat arrays and the visible flags
  // must agree in size.
  chart->SetCurves(freq.data(), mag.data(), phase.data(), count, current, visible.data(), 0.0f);
  ShowChartHeader();
}

}  // namespace velmox::ui
