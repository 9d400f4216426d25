// The device password login window.
#include "service/login_wnd.h"

#include <atomic>

#include "device/command_codes.h"
#include "device/device_protocol.h"
#include "device/worker_thread.h"
#include "kit/text_util.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace velmox::service {

namespace {

// Password management (change, forget, no password) exists on this model only.
constexpr int kManagedModelId = 167;
// InitControls opens the window in this mode, and leaving the password change returns to it.
constexpr int kModeLogin = 0;
constexpr int kModeChange = 1;
// Heights at 100 percent scale. UpdateRows multiplies them by the current scale before it resizes
// the window.
constexpr int kLoginHeight = 240;
constexpr int kChangeHeight = 210;
constexpr std::uint8_t kActionChange = 1;
constexpr std::uint8_t kActionRemove = 2;
constexpr device::Millis kPasswordCommandTimeout{10000};

// Accepts null, so callers can pass the control members without testing each one.
void Show(kit::CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void Enable(kit::CControlUI* control, bool enabled) {
  if (control) control->SetEnabled(enabled);
}

}  // namespace

// Callers test for 0 as success before they come here. The values 1, 2 and those above 9 have no
// text of their own and take the general failure text, while 6, for example, gives the text for a
// unit without a password.
std::string_view AuthDeviceErrorText(int result) {
  switch (result) {
    case 3:
      return "${auth_device_handshake_required}";
    case 4:
      return "${auth_device_unsupported}";
    case 5:
      return "${auth_device_hash_mismatch}";
    case 6:
      return "${auth_device_no_password}";
    case 7:
      return "${auth_device_storage_error}";
    case 8:
      return "${auth_device_busy}";
    case 9:
      return "${auth_device_timeout}";
    default:
      return "${auth_device_operation_failed}";
  }
}

CLoginWnd::CLoginWnd() : DialogBase(ui::WindowClass("CLoginWnd")) {}

// The order matters: the controls, the settings path, the model flag and the cached login must all
// be in place before SetMode, which reads them through UpdateRows to choose the visible rows and
// the height.
void CLoginWnd::InitControls() {
  title_ = Find("MessageTitle");
  password_row_ = Find("auth_password_row");
  remember_row_ = Find("auth_remember_row");
  manage_row_ = Find("auth_manage_row");
  new_password_row_ = Find("auth_new_password_row");
  confirm_password_row_ = Find("auth_confirm_password_row");
  no_password_row_ = Find("auth_no_password_row");
  change_password_btn_ = Find("change_password_btn");
  forget_password_btn_ = Find("forget_password_btn");
  no_password_btn_ = Find("no_password_btn");
  new_password_edit_ = Find<kit::CEditUI>("new_password_edit");
  confirm_password_edit_ = Find<kit::CEditUI>("confirm_password_edit");
  username_edit_ = Find<kit::CEditUI>("username_edit");
  password_edit_ = Find<kit::CEditUI>("password_edit");
  remember_opt_ = Find<kit::COptionUI>("remember_opt");
  ok_btn_ = Find("ok_btn");
  cancel_btn_ = Find("cancel_btn");
  // A path given through SetSettingsFile is kept, and the program's own settings file fills in
  // when none was given.
  if (settings_file_.empty()) settings_file_ = platform::GetIniFilePath();

  management_ = model::CurrentModel().mSwModelID == kManagedModelId;
  LoadCachedLogin();

  std::u16string user;
  std::u16string password;
  // A login held by the device link wins over the one from the file. LoadCachedLogin may have just
  // put the file's login into the link, and then both sources give the same text.
  if (device_ && !device_->login_user_name().empty()) {
    user = device_->login_user_name();
    password = device_->login_password();
  } else if (remembered_) {
    user = cached_.user_name;
    password = cached_.password;
  }
  // The tick is set before SetMode, because UpdateRows uses it to choose between the management
  // row and the no-password row.
  if (remember_opt_) remember_opt_->Selected(remember_default_, false);
  if (username_edit_) username_edit_->SetText(platform::Utf16ToUtf8(user));
  if (password_edit_) password_edit_->SetText(platform::Utf16ToUtf8(password));
  SetMode(kModeLogin);
}

// Brings the settings file and the device link into agreement. The file's record is taken first;
// then either the link's working login fills the gap or the file's login is handed to the link.
// The result is the final value of remembered_.
bool CLoginWnd::LoadCachedLogin() {
  remembered_ = false;
  remember_default_ = false;
  control::LoginCacheRecord record;
  // When the caller has already read the file, both flags stay false here. The box then starts
  // unticked even if the link's login is adopted below.
  if (!remembered_login_read_ && control::LoadAuthCache(settings_file_, record)) {
    cached_ = record;
    remembered_ = true;
    remember_default_ = true;
  }
  if (!device_) return remembered_;
  const std::u16string user = device_->login_user_name();
  const std::u16string password = device_->login_password();
  // The link keeps the token as a signed number. The cast keeps the same bits, so it can be
  // compared with the unsigned auth value.
  const std::uint32_t token = static_cast<std::uint32_t>(device_->login_token());
  // A complete login on a ready link stands in for a missing record, so the password can be
  // changed or removed without typing it again. The record's last field is its time, 0 here
  // because this login was not read from the file. remember_default_ stays false, as the user did
  // not ask to store it.
  if (device_->IsApplicationReadyWithToken() && !user.empty() && !password.empty() && token != 0) {
    if (!remembered_) {
      cached_ = {user, password, token, 0};
      remembered_ = true;
    }
  } else if (remembered_) {
    // The link is not ready with a full login of its own, so the remembered one replaces whatever
    // it held.
    SetDeviceCredentials(cached_.user_name, cached_.password, cached_.auth_value);
  }
  return remembered_;
}

// mode_ is set first because Title, UpdateRows and GetInitialFocus all read it. The rest of the
// method brings the texts, rows, size and keyboard focus into line with it.
void CLoginWnd::SetMode(int mode) {
  mode_ = mode;
  if (title_) title_->SetText(Title());
  // The confirm button names its act (its width follows its text).
  if (ok_btn_) ok_btn_->SetText(mode == kModeChange ? "${auth_change_password}" : "${auth_login}");
  Show(password_row_, mode == kModeLogin);
  Show(remember_row_, mode == kModeLogin);
  Show(new_password_row_, mode == kModeChange);
  Show(confirm_password_row_, mode == kModeChange);
  // The name stays visible but locked while the password changes. The new auth value is computed
  // from cached_.user_name and not from this edit, so the edit shows the name that will really be
  // used.
  if (username_edit_) {
    username_edit_->SetEnabled(mode == kModeLogin);
    if (mode == kModeChange && remembered_) {
      username_edit_->SetText(platform::Utf16ToUtf8(cached_.user_name));
    }
  }
  // Both new-password edits are wiped on the way back, so an abandoned entry does not reappear at
  // the next change.
  if (mode == kModeLogin) {
    if (new_password_edit_) new_password_edit_->SetText("");
    if (confirm_password_edit_) confirm_password_edit_->SetText("");
  }
  UpdateRows();
  // A shown window that changes its mode gives the keyboard to the mode's
  // first edit, as it does when it opens.
  if (kit::NativeWindow* native = GetNativeWindow(); native && native->IsVisible()) {
    if (kit::CControlUI* first = GetInitialFocus()) {
      // Rows have just been shown and hidden, so the layout is brought up to date before the focus
      // moves into one of them.
      m_pm.UpdateLayout();
      first->SetFocus();
    }
  }
}

// Falls back to the password when the user name is missing or disabled. The result may be null,
// which SetMode checks for.
kit::CControlUI* CLoginWnd::GetInitialFocus() {
  if (mode_ == kModeChange) return new_password_edit_;
  if (username_edit_ && username_edit_->IsEnabled()) return username_edit_;
  return password_edit_;
}

// The management row and the no-password row exclude each other. On a managed model with a
// remembered login, ticking "Remember" shows change and forget, and unticking it shows the
// no-password choice. On other models both stay hidden and the window keeps its height.
void CLoginWnd::UpdateRows() {
  // An auth value of 0 stands for no password, so a record with 0 leaves nothing to change or
  // remove.
  const bool known = management_ && remembered_ && cached_.auth_value != 0;
  const bool remember = remember_opt_ && remember_opt_->IsSelected();
  const bool manage = mode_ == kModeLogin && management_ && known && remember;
  Show(manage_row_, manage);
  for (kit::CControlUI* button : {change_password_btn_, forget_password_btn_}) {
    Show(button, manage);
    Enable(button, manage);
  }
  const bool no_password = mode_ == kModeLogin && management_ && !(known && remember);
  Show(no_password_row_, no_password);
  Show(no_password_btn_, no_password);
  if (management_ && GetHWND()) {
    const int scale = m_pm.GetScale();
    const int height = mode_ == kModeChange ? kChangeHeight : kLoginHeight;
    // The scale is a percentage: at 150 the login height of 240 becomes 240 * 150 / 100 = 360.
    ResizeClient(m_pm.GetInitSize().cx, height * scale / 100);
    CenterWindow();
  }
}

void CLoginWnd::Notify(kit::TNotifyUI& msg) {
  const std::string name = msg.pSender ? kit::ToLowerAscii(msg.pSender->GetName()) : "";
  // The tick decides which password buttons are offered, so the rows are worked out again at once.
  if (msg.sType == "selectchanged" && msg.pSender && msg.pSender == remember_opt_) {
    platform::LogPrint("Notify %s\n", msg.sType);
    UpdateRows();
    return;
  }
  // Enter in the user name or the password signs in, as the sign-in button
  // does (an edit answers Enter itself, so the window's default key never
  // sees it).
  if (msg.sType == "return" && msg.pSender &&
      (msg.pSender == username_edit_ || msg.pSender == password_edit_)) {
    // The base class gets the message first, because OnLogin can run nested message loops and
    // close the window.
    DialogBase::Notify(msg);
    // Enter follows the state of the button: when a click would do nothing, neither does the key.
    if (mode_ == kModeLogin && ok_btn_ && ok_btn_->IsVisible() && ok_btn_->IsEnabled()) {
      OnLogin(false);
    }
    return;
  }
  if (msg.sType == "setfocus" && msg.pSender) {
    platform::LogPrint("Notify %s\n", msg.sType);
    platform::LogPrint("on %s DUI_MSGTYPE_SETFOCUS\n", msg.pSender->GetName());
    if (name.starts_with("file_path_edt")) return;
    // Focus messages go straight to WindowImplBase, past DialogBase's own handler.
    WindowImplBase::Notify(msg);
    return;
  }
  DialogBase::Notify(msg);
}

// While the password is being changed, cancel steps back to the login and leaves the window open;
// in login mode it closes with 0.
void CLoginWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn") {
    if (mode_ == kModeChange) {
      SetMode(kModeLogin);
    } else {
      Close(0);
    }
  } else if (name == "ok_btn") {
    if (mode_ == kModeChange) {
      OnChangePassword();
    } else {
      OnLogin(false);
    }
  } else if (name == "no_password_btn") {
    OnLogin(true);
  } else if (name == "change_password_btn") {
    // A change has to prove the old password through its auth value, so without a remembered login
    // there is nothing to send.
    if (remembered_) {
      SetMode(kModeChange);
    } else {
      ShowAuthMessage("${auth_old_password_missing}");
    }
  } else if (name == "forget_password_btn") {
    OnForgetPassword();
  }
}

// Checks the input, puts the new login into the link, tries it with a handshake, then either
// restores the old login or stores the new one and closes. When no device is open the handshake is
// skipped and the login is accepted as typed.
void CLoginWnd::OnLogin(bool no_password) {
  std::u16string user;
  std::u16string password;
  if (no_password) {
    if (!ConfirmAuthAction("${auth_confirm_no_password}", "${continue}")) return;
  } else {
    user = EditText(username_edit_);
    password = EditText(password_edit_);
    if (user.empty()) return ShowAuthMessage("${auth_username_empty}");
    if (password.empty()) return ShowAuthMessage("${auth_password_empty}");
  }
  // 0 is reserved for no password. A name and password that happen to give 0 are therefore
  // refused, as they could not be told apart from having none.
  const std::uint32_t auth_value = no_password ? 0 : control::AuthCrc(user, password);
  if (!no_password && auth_value == 0) return ShowAuthMessage("${auth_password_invalid}");

  // The credentials in use, put back when the unit refuses the new ones.
  std::u16string old_user;
  std::u16string old_password;
  std::int32_t old_token = 0;
  if (device_) {
    old_user = device_->login_user_name();
    old_password = device_->login_password();
    old_token = device_->login_token();
  }
  // From here on the link holds the untried login, so every failed handshake has to pass through
  // the restore below.
  SetDeviceCredentials(user, password, auth_value);

  if (DeviceOpen()) {
    const bool answered = HandshakeBehindBusyPrompt(auth_value);
    // One copy of the state serves all the tests that follow, so they judge the same answer.
    const device::HandshakeState state = device_->GetHandshakeState();
    std::string_view failure;
    // The tests run from the least to the most specific knowledge: first whether an answer came at
    // all, then whether it was a refusal, then any other state that is not normal operation.
    // Without an answer, a link that is still open means a timeout and a closed one means the
    // connection was lost.
    if (!answered || !device_->IsHandshakeCurrent(state)) {
      failure = device_->IsDeviceOpen() ? "${auth_device_timeout}" : "${device_connect_fail}";
    } else if (state.mode == device::MCU_MODE_AUTH_FAIL) {
      failure = "${device_auth_failure}";
    } else if (!device_->IsDeviceOpen() || state.mode != device::MCU_MODE_NORMAL) {
      failure = "${device_status_unnormal}";
    }
    if (!failure.empty()) {
      // The old token, name and password go back together before the box opens, so the refused
      // login is out of the link while the user reads the message.
      device_->SetLogin(old_token, old_user, old_password);
      ShowAuthMessage(failure);
      return;
    }
  }

  // Without the tick, or without a password, SaveCredentials clears the stored record, so an
  // earlier remembered login goes as well.
  const bool remember = !no_password && remember_opt_ && remember_opt_->IsSelected();
  if (!SaveCredentials(user, password, remember)) {
    ShowAuthMessage("${auth_cache_save_failed}");
    return;
  }
  if (no_password) {
    ClearDeviceCredentials();
    remembered_ = false;
  } else {
    // The record is filled even when the login is not to be remembered; remembered_ tells the
    // other methods whether they may use it.
    cached_ = {user, password, auth_value, control::UnixTimeNow()};
    remembered_ = remember;
  }
  UpdateRows();
  Close(1);
}

// The worker runs the blocking handshake while this thread runs the prompt's message loop. The
// worker's message reaches HandleMessage, which closes the prompt and so ends the loop. Needs a
// device, as the worker uses device_ unchecked; OnLogin tests DeviceOpen first.
bool CLoginWnd::HandshakeBehindBusyPrompt(std::uint32_t auth_value) {
  // A silent unit keeps the handshake waiting its whole 10 s: the window
  // keeps painting meanwhile, as it does while a connect reads the unit.
  platform::Event cancel{true, false};
  // Written on the worker and read on this thread.
  std::atomic<bool> answered{false};
  const HWND window = GetHWND();
  // Each try gets a new number so that a late message cannot close the wrong prompt. If the user
  // closes prompt 1, its message may still be queued when try 2 runs; it carries 1, no longer
  // matches, and is dropped.
  const ui::WPARAM attempt = ++handshake_attempt_;
  ui::CLoadingWnd prompt;
  // Set before the prompt's loop starts. A fast answer can be dispatched as soon as it runs, and
  // HandleMessage would drop it if this were still null, leaving the prompt up.
  loading_ = &prompt;
  device::WorkerThread worker([this, &cancel, &answered, auth_value, window, attempt] {
    answered = device_->Handshake_Connect(auth_value, &cancel);
    // Posted and not sent: this thread may already be waiting in Join, and a send would have each
    // thread waiting for the other.
    platform::PostMessage(window, WM_LOGIN_HANDSHAKE_DONE, attempt, 0);
  });
  ui::RunLoadingWnd(window, prompt);
  // HandleMessage has already cleared the pointer if the answer closed the prompt. Otherwise it
  // must be cleared here, since the prompt is a local that ends with this call.
  if (loading_ == &prompt) loading_ = nullptr;
  cancel.Set();  // the user closed the prompt first: the wait ends now
  // The worker holds references to cancel and answered, so it must finish before this function
  // returns.
  worker.Join();
  // Read after the join, so an answer that came just as the user closed the prompt still counts.
  return answered.load();
}

// A message from an earlier try is swallowed without effect.
ui::LRESULT CLoginWnd::HandleMessage(UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (uMsg == WM_LOGIN_HANDSHAKE_DONE) {
    if (wParam == handshake_attempt_ && loading_) {
      loading_->Close(1);
      loading_ = nullptr;
    }
    return 0;
  }
  return DialogBase::HandleMessage(uMsg, wParam, lParam);
}

// Without an open device the command concerns the stored login alone, so nothing has to be
// checked. With one, the tests go from a current handshake, to the matching login, to support for
// the command, and the first that fails gives the message.
bool CLoginWnd::DeviceAllowsPasswordCommand() {
  if (!DeviceOpen()) return true;
  if (!device_->HasCurrentHandshake()) {
    ShowAuthMessage("${auth_device_handshake_required}");
    return false;
  }
  // The command proves the old password with cached_.auth_value, so that value must be the one the
  // link is logged in with.
  if (!device_->IsApplicationReadyWithToken() ||
      static_cast<std::uint32_t>(device_->login_token()) != cached_.auth_value) {
    ShowAuthMessage("${auth_device_hash_mismatch}");
    return false;
  }
  if (!device_->IsPasswordControlSupported()) {
    ShowAuthMessage("${auth_device_unsupported}");
    return false;
  }
  return true;
}

// Without an open device the result is the same 0 as success, so the callers go on to update the
// stored login through the same path.
int CLoginWnd::RunPasswordCommand(std::uint8_t action, std::uint32_t new_value) {
  SetButtonsEnabled(false);
  const int result = DeviceOpen() ? device_->Password_Ctrl(action, cached_.auth_value, new_value,
                                                           kPasswordCommandTimeout)
                                  : 0;
  SetButtonsEnabled(true);
  return result;
}

// All input is checked before the user is asked, and nothing is altered until the command has
// succeeded.
void CLoginWnd::OnChangePassword() {
  if (!remembered_ || cached_.auth_value == 0) {
    return ShowAuthMessage("${auth_old_password_missing}");
  }
  const std::u16string new_password = EditText(new_password_edit_);
  const std::u16string repeated = EditText(confirm_password_edit_);
  if (new_password.empty()) return ShowAuthMessage("${auth_password_empty}");
  if (new_password != repeated) return ShowAuthMessage("${auth_password_mismatch}");
  const std::uint32_t new_value = control::AuthCrc(cached_.user_name, new_password);
  if (new_value == 0) return ShowAuthMessage("${auth_password_invalid}");
  if (!DeviceAllowsPasswordCommand()) return;
  if (!ConfirmAuthAction(
          DeviceOpen() ? "${auth_confirm_change_device}" : "${auth_confirm_change_local}",
          "${auth_change_password}")) {
    return;
  }
  // The unit goes first. If it refuses, the file, the link and cached_ still hold the old password
  // that remains valid.
  const int result = RunPasswordCommand(kActionChange, new_value);
  if (result != 0) return ShowAuthMessage(AuthDeviceErrorText(result));

  // Stored as remembered whatever the box says. The outcome is kept for later because the link and
  // cached_ must take the new password even if the file could not be written: the unit already
  // uses it.
  const bool saved = SaveCredentials(cached_.user_name, new_password, true);
  SetDeviceCredentials(cached_.user_name, new_password, new_value);
  cached_.password = new_password;
  cached_.auth_value = new_value;
  remembered_ = true;
  if (saved) {
    UpdateRows();
    Close(1);
  } else {
    // The mode changes before the box opens, so the box takes the login title.
    SetMode(kModeLogin);
    ShowAuthMessage("${auth_cache_save_failed}");
  }
}

// The unit's password is removed first and the stored copy after it, so a refused command leaves
// the remembered login usable.
void CLoginWnd::OnForgetPassword() {
  if (!remembered_ || cached_.auth_value == 0) {
    return ShowAuthMessage("${auth_old_password_missing}");
  }
  if (!DeviceAllowsPasswordCommand()) return;
  // Cannot be undone: asked in the warning look, the button naming the act.
  const bool confirmed =
      DeviceOpen()
          ? ConfirmDestructiveAction("${auth_confirm_forget_device}", "${auth_forget_password}")
          : ConfirmDestructiveAction("${auth_confirm_forget_local}", "${auth_forget_local}");
  if (!confirmed) return;
  // A removal has no new password, so its new value is 0.
  const int result = RunPasswordCommand(kActionRemove, 0);
  if (result != 0) return ShowAuthMessage(AuthDeviceErrorText(result));
  control::ClearAuthCache(settings_file_);
  ClearDeviceCredentials();
  remembered_ = false;
  UpdateRows();
  Close(1);
}

// False means that a wanted save failed. An empty name or password clears the record even when
// remembering was asked for, and clearing reports success.
bool CLoginWnd::SaveCredentials(std::u16string_view user, std::u16string_view password,
                                bool remember) {
  if (remember && !user.empty() && !password.empty()) {
    return control::SaveAuthCache(settings_file_, user, password);
  }
  control::ClearAuthCache(settings_file_);
  return true;
}

// The cast to the link's signed token keeps the bits: 0xFFFFFFFF is stored as -1 and turns back
// into 0xFFFFFFFF in LoadCachedLogin.
void CLoginWnd::SetDeviceCredentials(std::u16string_view user, std::u16string_view password,
                                     std::uint32_t auth_value) {
  if (device_) {
    device_->SetLogin(static_cast<std::int32_t>(auth_value), std::u16string(user),
                      std::u16string(password));
  }
}

// Token 0 with empty texts is what LoadCachedLogin treats as a link without a login.
void CLoginWnd::ClearDeviceCredentials() {
  if (device_) device_->SetLogin(0, {}, {});
}

std::string_view CLoginWnd::Title() const {
  return mode_ == kModeChange ? "${auth_change_password}" : "${auth_info}";
}

void CLoginWnd::ShowAuthMessage(std::string_view key) {
  model::CurrentMsgBoxService().ShowMsgBoxChoice(GetHWND(), Title(), key, {"${confirm}", "", ""}, 1,
                                                 0);
}

// 1 is the first button, the act itself. Any other result counts as a refusal.
bool CLoginWnd::ConfirmAuthAction(std::string_view key, std::string_view action) {
  return model::CurrentMsgBoxService().ShowMsgBoxChoice(GetHWND(), Title(), key,
                                                        {action, "${cancel}", ""}, 2, 0) == 1;
}

bool CLoginWnd::ConfirmDestructiveAction(std::string_view key, std::string_view action) {
  // Titled by its subject: a warning is more than a notice.
  return model::CurrentMsgBoxService().ShowWarningChoice(GetHWND(), "${auth_password}", key,
                                                         {action, "${cancel}", ""}, 2) == 1;
}

// True also proves that device_ is not null, which callers rely on before they use it.
bool CLoginWnd::DeviceOpen() const {
  return device_ && device_->IsDeviceOpen();
}

// A missing edit reads as empty, so the callers' tests for empty input cover it too.
std::u16string CLoginWnd::EditText(kit::CEditUI* edit) const {
  return edit ? platform::Utf8ToUtf16(edit->GetText()) : std::u16string();
}

void CLoginWnd::SetButtonsEnabled(bool enabled) {
  for (kit::CControlUI* button :
       {ok_btn_, cancel_btn_, change_password_btn_, forget_password_btn_, no_password_btn_}) {
    Enable(button, enabled);
  }
}

// Both settings are made before RunModal, because InitControls reads them while the window opens.
// The device is borrowed and must outlive the call.
UINT OpenLoginWindow(HWND parent, device::DeviceProtocol* device, bool remembered_login_read) {
  CLoginWnd wnd;
  wnd.SetDevice(device);
  if (remembered_login_read) wnd.SetRememberedLoginRead();
  return wnd.RunModal(parent);
}

}  // namespace velmox::service
