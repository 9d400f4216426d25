// The window base. CWindowWnd is a top-level window: a handle from the
// platform registry, a native window from the backend, the modal loop and
// the default window procedure. WindowImplBase adds what every skinned
// window of the program shares: its paint manager, the skin loaded in
// Create, InitWindow, the per-message handlers, HandleCustomMessage, the
// notification pump with the base message map ("click" -> OnClick), the
// default key filter (Escape the close button, Return the default button)
// and the default OnClick for the caption buttons.
//
// Dispatch of one message (WindowImplBase::HandleMessage, which a window
// overrides to see messages first and then calls):
//   1. the handler dedicated to the message (OnCreate, OnClose, OnDestroy,
//      OnSize, OnKeyDown, OnSysCommand, ...) when it reports it handled;
//   2. else HandleCustomMessage when it reports it handled;
//   3. else the paint manager (controls, control timers, notifications);
//   4. else the default procedure (WM_CLOSE destroys the window).
// Keyboard messages meet the paint manager's pre-message filters (the
// window's MessageHandler) before step 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/native_window.h"
#include "kit/notify.h"
#include "kit/paint_manager.h"
#include "kit/win_defs.h"
#include "platform/messages.h"

namespace velmox::kit {

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_; }
  HWND GetParentHWND() const { return parent_; }
  // The styles Create was given.
  std::uint32_t GetCreateStyle() const { return style_; }
  std::uint32_t GetCreateExStyle() const { return ex_style_; }
  // Whether the window is a popup: a menu or a drop-down list, made with
  // WS_POPUP and WS_EX_TOOLWINDOW | WS_EX_TOPMOST (kit/popup.h).
  bool IsPopup() const;
  NativeWindow* GetNativeWindow() const { return native_.get(); }

  // Creates the window (native window, then WM_CREATE through
  // HandleMessage). x, y, cx, cy may be CW_USEDEFAULT. Returns the handle,
  // null on failure.
  HWND Create(HWND parent, std::string_view title, std::uint32_t style, std::uint32_t ex_style,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT);
  // Destroys the window: WM_DESTROY, the native window goes, the handle is
  // unregistered, then OnFinalMessage. Idempotent.
  void DestroyWindow();

  void ShowWindow(bool show = true, bool take_focus = true);
  // Runs a nested loop until the window is destroyed, with the owner
  // disabled until its last modal window is gone; returns the value given
  // to Close (WM_CLOSE's wParam). When the loop ends by WM_QUIT (left for
  // the outer loop) the window is destroyed and 0 is returned.
  UINT ShowModal();
  // Posts WM_CLOSE with `result`: code after Close keeps running.
  void Close(UINT result = IDOK);
  // Centres over the owner window, or over the primary monitor.
  void CenterWindow();
  void ResizeClient(int cx, int cy);
  // The window text: the name the program finds the window by
  // (FindWindowByTitle), as given to Create.
  void SetWindowText(std::string_view title);
  std::string GetWindowText() const;
  // Gives the native window the title the desktop shows (task bar, window
  // switcher, screen readers): DisplayTitle(). Done when the window is
  // created and each time it is shown; a window whose caption changes while
  // it is shown calls it again.
  void RefreshDisplayTitle();
  Rect GetWindowRect() const;

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  // The record of the message being dispatched (the "heap record" of a
  // posted message), or nullptr.
  platform::MessageRecord* CurrentRecord() const;
  // Takes ownership of the current message's record.
  std::unique_ptr<platform::MessageRecord> TakeCurrentRecord();
  template <class T>
  T* CurrentRecordAs() const {
    return current_ ? current_->RecordAs<T>() : nullptr;
  }

  // The live kit window registered under `hwnd`, or nullptr.
  static CWindowWnd* FromHandle(HWND hwnd);
  // The window that has the keyboard when `window` is clicked or activated,
  // or when a modal window near it closes: the top of the stack of modal
  // windows it belongs to. From the window no modal loop runs for (the
  // page under a notice over a busy prompt), the last shown modal window
  // opened over it, then the last opened over that one, and so on; `window`
  // itself when no modal window runs over it or beside it. The backend asks
  // it on every route that hands the keyboard over.
  static HWND KeyboardWindowFor(HWND window);
  // Brings the top of the stack `window` belongs to (KeyboardWindowFor) to
  // the front with the keyboard: the owner itself, the box left on top, or a
  // modal window the kit did not make (ForeignModal). The end of every modal
  // window comes here once that window has left the screen, and so does an
  // activation of a window under the top.
  static void GiveKeyboardToTopOf(HWND window);

  virtual std::string_view GetWindowClassName() const = 0;
  virtual std::string_view GetSuperClassName() const { return {}; }
  virtual UINT GetClassStyle() const { return 0; }

 protected:
  // The title the desktop shows for this window; the default is the window
  // text. A window whose window text is an internal name answers with its
  // visible caption.
  virtual std::string DisplayTitle() const { return window_text_; }
  // The window procedure; the default handles WM_CLOSE (destroy) and the
  // system commands that change the show state.
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // ShowWindow is about to show the window with the keyboard focus.
  virtual void BeforeShowingWithFocus() {}
  // After the window is gone. The window object may delete itself here.
  virtual void OnFinalMessage(HWND hwnd);

 private:
  class Dispatcher;
  friend class Dispatcher;
  struct ModalState {
    bool done = false;
    UINT result = 0;
    HWND owner;
    HWND window;
    bool owner_released = false;
  };
  // Takes a closing modal window off its owner's stack, once (true then):
  // the owner takes input again when it was the last.
  static bool ReleaseModalOwner(ModalState& state);

  LRESULT Dispatch(platform::Message& message);

  HWND hwnd_;
  HWND parent_;
  std::uint32_t style_ = 0;
  std::uint32_t ex_style_ = 0;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<NativeWindow> native_;
  std::string window_text_;
  platform::Message* current_ = nullptr;
  UINT close_result_ = 0;
  std::shared_ptr<ModalState> modal_;
  std::shared_ptr<bool> alive_;
};

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  CPaintManagerUI& GetPaintManager() { return m_pm; }

  // --- Operations a window replaces (in slot order) ---
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;
  virtual void InitWindow() {}
  virtual void OnClick(TNotifyUI& msg);
  virtual bool IsInStaticControl(CControlUI*) { return false; }
  virtual int GetResourceType() const { return 0; }
  // The skin: a resource-list id, a file name, or inline layout text.
  virtual std::string GetSkinFile() = 0;
  virtual std::string_view GetManagerName() const { return {}; }
  // Escape: the close button of a dialog, consumed. Return where it is the
  // window's default act (KeyPressOf): DefaultButton() pressed when it is
  // live, and consumed then. Other keys, and Return elsewhere: false.
  virtual bool ResponseDefaultKeyEvent(WPARAM wParam);
  // The button Return presses while the keyboard is on no push button or
  // edit of the window (those take Return themselves): a prompt's confirm
  // button, a warning's Cancel, a sign-in's Sign in. None by default.
  virtual CControlUI* DefaultButton() { return nullptr; }
  // The control that takes the keyboard when the window is shown with the
  // focus and no control has it yet: a prompt's default button or first
  // choice, the first edit of a window that opens for typing. None by
  // default.
  virtual CControlUI* GetInitialFocus() { return nullptr; }
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual std::uint32_t GetStyle() const { return 0; }
  // A popup (IsPopup) was pressed outside (the backend hands a popup every
  // press while it is open, as Qt and Win32 do): the press ends it, and the
  // press and its release reach nothing else, as a press outside a menu on
  // Qt's platforms for Linux. The default closes this window; a menu ends
  // every menu it belongs to. Why: the press went to no control of the
  // popup, and the popup stayed open and kept the keyboard.
  virtual void OnPressOutsidePopup();

  // --- Interface operations ---
  // Every notification; the default dispatches through the message maps.
  void Notify(TNotifyUI& msg) override;
  // The key filter: Return and Escape as ResponseDefaultKeyEvent says.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  // Controls for tags the kit does not know; the default creates none.
  std::unique_ptr<CControlUI> CreateControl(std::string_view pstrClass) override;
  // Text of language keys for this window's controls; the default answers
  // nothing.
  std::optional<std::string> QueryControlText(std::string_view key,
                                              std::string_view control_type) override;

  // The base message map: "click" -> OnClick.
  const MessageMap* GetMessageMap() const override;
  static const MessageMap& BaseMessageMap();

  // True when the skin was found and built (after Create).
  bool IsSkinLoaded() const { return m_pm.GetRoot() != nullptr; }
  // Why the skin did not load (the layout is missing or does not build),
  // empty when it loaded. The reason is also logged with the class name.
  const std::string& GetSkinError() const { return skin_error_; }

 protected:
  // Gives the keyboard to GetInitialFocus() when no control has it.
  void BeforeShowingWithFocus() override;

  CPaintManagerUI m_pm;

 private:
  std::string skin_error_;
};

// A modal window the kit did not make (the backend's file dialog) on its
// owner's stack while it runs, as ShowModal puts the kit's own: the owner
// sleeps, KeyboardWindowFor answers with it while it is the top, and
// `bring_to_front` gives it the keyboard when the top is asked for. Once it
// is gone (made after the window shows, ended after it left the screen) the
// keyboard goes to the new top. Why: a window missing from the stack left
// the keyboard on no window when it closed, and the box under it was raised
// over it when a window of the stack was activated or closed.
class ForeignModal {
 public:
  ForeignModal(HWND owner, std::function<void()> bring_to_front);
  ~ForeignModal();
  ForeignModal(const ForeignModal&) = delete;
  ForeignModal& operator=(const ForeignModal&) = delete;

 private:
  class Handler;
  std::unique_ptr<Handler> handler_;
  HWND owner_;
  HWND handle_;
};

// Whether a popup of this process (a menu or a drop-down list) is open:
// shown, and not yet closed.
bool IsAnyPopupOpen();

// The first live kit window of this process whose title equals `title`,
// letter case ignored (FindWindow); null when none.
HWND FindWindowByTitle(std::string_view title);
// The same by window class name.
HWND FindWindowByClass(std::string_view class_name);
// Ends a window as a dialog with `result` (posts WM_CLOSE). False for a dead
// handle or one that is not a kit window.
bool EndDialog(HWND hwnd, UINT result);

}  // namespace velmox::kit
