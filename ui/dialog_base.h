// The pattern every window of the program follows. A new window:
//
//   class CMyWnd : public DialogBase {
//    public:
//     CMyWnd() : DialogBase(WindowClass("CMyWnd")) {}   // a row of window_table.cpp
//    protected:
//     void InitControls() override { edit_ = Find<kit::CEditUI>("value_edt"); }
//     void OnButton(std::string_view name) override {  // lower-case sender name
//       if (name == "confirm_btn") Close(1);
//     }
//   };
//
//   CMyWnd wnd;                       // 1. construct (no work in the constructor)
//   wnd.SetProfile(&profile);         // 2. hand it its data
//   UINT result = wnd.RunModal(owner); // 3-6. create, centre, modal loop
//
// RunModal creates the window as a popup tool window with the table's title,
// centres it over the owner and runs the modal loop; when the skin cannot
// be loaded it reports the error (log line and a plain error box) and
// returns 0 without showing a blank window. Callers that set texts between
// creation and the loop use Open() and then ShowModal().
//
// Shared behaviour: InitWindow sets the screen-fit DPI, finds "closebtn" and
// then calls InitControls; OnClick closes with 0 on "closebtn" and otherwise
// passes the lower-cased sender name to OnButton; windows whose row is
// marked kTraitLogsNotify log "Notify %s\n" before dispatch; OnSysCommand and
// HandleCustomMessage decline unless the row keeps the kit's own; Return
// and Space are the kit's (kit::KeyPressOf): Return presses the window's
// DefaultButton(), if any, unless a push button or an edit has the focus. A
// control the skin lacks is left null, and code checks before using it.
#pragma once

#include <string>
#include <string_view>

#include "kit/paint_manager.h"
#include "kit/window.h"
#include "ui/window_table.h"

namespace velmox::ui {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

// Styles every modal dialog is created with.
inline constexpr std::uint32_t kDialogStyle = kit::WS_POPUP | kit::WS_CLIPCHILDREN;
inline constexpr std::uint32_t kDialogExStyle = kit::WS_EX_TOOLWINDOW;

class DialogBase : public kit::WindowImplBase {
 public:
  explicit DialogBase(const WindowClassInfo& info) : info_(info) {}

  const WindowClassInfo& ClassInfo() const { return info_; }
  std::string_view GetWindowClassName() const override { return info_.class_name; }
  std::string GetSkinFile() override { return std::string(info_.skin); }

  // Steps 3 and 4 of the opener: creates the window over `owner` and centres
  // it. False (the error reported, nothing shown) when the window or its
  // skin could not be made.
  bool Open(HWND owner);
  // Open, then the modal loop; the value given to Close, 0 when Open failed.
  UINT RunModal(HWND owner);

 protected:
  void InitWindow() final;
  // Window-specific set-up after the DPI and "closebtn".
  virtual void InitControls() {}
  void OnClick(kit::TNotifyUI& msg) override;
  // A click on a control other than "closebtn", by lower-cased name.
  virtual void OnButton(std::string_view name) { (void)name; }
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  // The desktop names the window by the caption it shows ("MessageTitle" in
  // the current language), not by its window text ("msgwnd"), which stays
  // the name the program finds it by.
  std::string DisplayTitle() const override;

  // The control named `name` as a T, or nullptr.
  template <class T = kit::CControlUI>
  T* Find(std::string_view name) const {
    return const_cast<kit::CPaintManagerUI&>(m_pm).template FindControlAs<T>(name);
  }
  // Sets the text of control `name` unless `text` is empty or the control is
  // missing.
  void SetTextOf(std::string_view name, std::string_view text);

  kit::CControlUI* close_btn_ = nullptr;

 private:
  const WindowClassInfo& info_;
};

}  // namespace velmox::ui
