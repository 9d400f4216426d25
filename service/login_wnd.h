// The device password login: the installer enters a user name and password,
// tries them against the connected unit, chooses whether they are
// remembered, changes or removes the unit's password (models with password
// management), or goes on without one. Closes with 1 when a login, change or
// removal took effect, 0 when closed or cancelled.
//
// The window opens with the keyboard in the user name; the change of
// password takes it to the new password. Enter in the user name or the
// password signs in, as the sign-in button does, and so does Enter on
// "Remember", which Space ticks.
//
// Every rejected input or unit answer is a box with its text, titled as the
// window is (signing in or changing the password), and the window stays
// open. A failed handshake never leaves the tried credentials in the device
// link. Runs on the UI thread; the login's handshake waits for the unit on a
// worker behind the busy prompt, and the password command blocks the window
// until the unit answers or times out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "control/auth_cache.h"
#include "kit/button.h"
#include "kit/edit.h"
#include "ui/dialog_base.h"
#include "ui/loading_wnd.h"

namespace velmox::device {
class DeviceProtocol;
}

namespace velmox::service {

using ui::HWND;
using ui::UINT;

// From the login's handshake worker: the unit answered or the wait ended
// (wParam the attempt's number).
inline constexpr UINT WM_LOGIN_HANDSHAKE_DONE = 1270;

// The text key of a password command's result.
std::string_view AuthDeviceErrorText(int result);

class CLoginWnd : public ui::DialogBase {
 public:
  CLoginWnd();

  // Before Open: the link to log in on (may be null) and the settings file
  // that holds the remembered login (default: the program's settings file).
  void SetDevice(device::DeviceProtocol* device) { device_ = device; }
  void SetSettingsFile(std::filesystem::path file) { settings_file_ = std::move(file); }
  // Before Open: the caller has just read the remembered login and found
  // none to use. The window does not read it again: on a keyring slow to
  // answer, that would hold the window's thread for a second bound.
  void SetRememberedLoginRead() { remembered_login_read_ = true; }

  void Notify(kit::TNotifyUI& msg) override;

  int mode() const { return mode_; }
  bool remembered() const { return remembered_; }

  // The handlers of the buttons (public for the window tests' reading).
  void OnLogin(bool no_password);
  void OnChangePassword();
  void OnForgetPassword();
  void SetMode(int mode);
  void UpdateRows();

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  ui::LRESULT HandleMessage(UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  // The first edit of the mode: the user name, or the new password.
  kit::CControlUI* GetInitialFocus() override;
  // Return presses Sign in (Change password while changing it) wherever
  // the keyboard is not on an edit or a push button: on "Remember", too.
  kit::CControlUI* DefaultButton() override { return ok_btn_; }

 private:
  bool LoadCachedLogin();
  bool SaveCredentials(std::u16string_view user, std::u16string_view password, bool remember);
  void SetDeviceCredentials(std::u16string_view user, std::u16string_view password,
                            std::uint32_t auth_value);
  void ClearDeviceCredentials();
  // The window's title in its mode: the subject of its boxes.
  std::string_view Title() const;
  void ShowAuthMessage(std::string_view key);
  // The question `key`, its accept button named by its act `action` (a
  // key, "${continue}"), titled as the window is; true when accepted.
  bool ConfirmAuthAction(std::string_view key, std::string_view action);
  // As ConfirmAuthAction for what cannot be undone: the warning look, the
  // confirm button named `action`.
  bool ConfirmDestructiveAction(std::string_view key, std::string_view action);
  // The three checks before a password command; false (with its message)
  // when one fails.
  bool DeviceAllowsPasswordCommand();
  // Runs the password command with the buttons disabled; 0 without a device.
  int RunPasswordCommand(std::uint8_t action, std::uint32_t new_value);
  // The handshake with `auth_value` on a worker while the busy prompt stands
  // over the window; true when the unit answered. A prompt closed by the user
  // ends the wait.
  bool HandshakeBehindBusyPrompt(std::uint32_t auth_value);
  bool DeviceOpen() const;
  std::u16string EditText(kit::CEditUI* edit) const;
  void SetButtonsEnabled(bool enabled);

  device::DeviceProtocol* device_ = nullptr;
  std::filesystem::path settings_file_;
  int mode_ = 0;
  bool management_ = false;
  bool remembered_ = false;
  bool remember_default_ = false;
  bool remembered_login_read_ = false;
  control::LoginCacheRecord cached_;
  // The busy prompt of the running handshake and the number of its attempt.
  ui::CLoadingWnd* loading_ = nullptr;
  ui::WPARAM handshake_attempt_ = 0;

  kit::CControlUI* title_ = nullptr;
  kit::CControlUI* password_row_ = nullptr;
  kit::CControlUI* remember_row_ = nullptr;
  kit::CControlUI* manage_row_ = nullptr;
  kit::CControlUI* new_password_row_ = nullptr;
  kit::CControlUI* confirm_password_row_ = nullptr;
  kit::CControlUI* no_password_row_ = nullptr;
  kit::CControlUI* change_password_btn_ = nullptr;
  kit::CControlUI* forget_password_btn_ = nullptr;
  kit::CControlUI* no_password_btn_ = nullptr;
  kit::CEditUI* new_password_edit_ = nullptr;
  kit::CEditUI* confirm_password_edit_ = nullptr;
  kit::CEditUI* username_edit_ = nullptr;
  kit::CEditUI* password_edit_ = nullptr;
  kit::COptionUI* remember_opt_ = nullptr;
  kit::CControlUI* ok_btn_ = nullptr;
  kit::CControlUI* cancel_btn_ = nullptr;
};

// The opener: runs the window modally over `parent` on `device`; 1 when a
// login, change or removal took effect. `remembered_login_read`: as
// SetRememberedLoginRead.
UINT OpenLoginWindow(HWND parent, device::DeviceProtocol* device,
                     bool remembered_login_read = false);

}  // namespace velmox::service
