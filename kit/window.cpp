// The window base and the process's window registry.
#include "kit/window.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/button.h"
#include "kit/dialog_builder.h"
#include "kit/screen_info.h"
#include "kit/text_util.h"
#include "platform/log.h"

namespace velmox::kit {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<CWindowWnd*> windows;  // creation order
  // Each modal window whose loop runs, with its owner, in the order they
  // opened: the last one of an owner is the top of that owner's stack.
  struct Modal {
    HWND owner;
    HWND window;
    // Set for a window the kit did not make (ForeignModal), which counts
    // as shown while it is on the stack.
    std::function<void()> bring_to_front;
    // Where the owner's keyboard goes back when the window closes
    // (CPaintManagerUI::HoldKeyboardForWindow); 0 for an owner without one.
    int keyboard_token = 0;
  };
  std::vector<Modal> modal_stack;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

void Register(CWindowWnd* window) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.windows.push_back(window);
}

void Unregister(CWindowWnd* window) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.windows.erase(std::remove(r.windows.begin(), r.windows.end(), window), r.windows.end());
}

// The paint manager of kit window `hwnd`, null for none.
CPaintManagerUI* PaintManagerOf(HWND hwnd) {
  auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
  return window ? &window->GetPaintManager() : nullptr;
}

void AddModal(HWND owner, HWND window, std::function<void()> bring_to_front = {}) {
  // Where the owner's keyboard is, or was before the act that opens the
  // window, goes back there when the window closes.
  CPaintManagerUI* owner_pm = PaintManagerOf(owner);
  const int token = owner_pm ? owner_pm->HoldKeyboardForWindow() : 0;
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.modal_stack.push_back({owner, window, std::move(bring_to_front), token});
}

// Takes modal window `window` off the stack of `owner`; true when it was
// the owner's last. The owner then wakes: it takes input again, and its
// keyboard goes back where the window's opening left it
// (CPaintManagerUI::EndKeyboardHold). Every modal window's end comes here,
// the kit's own and the foreign ones.
bool ReleaseOwner(HWND owner, HWND window) {
  int token = 0;
  bool last = false;
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto& stack = r.modal_stack;
    for (const Registry::Modal& m : stack) {
      if (m.window == window) token = m.keyboard_token;
    }
    std::erase_if(stack, [&](const Registry::Modal& m) { return m.window == window; });
    last = std::none_of(stack.begin(), stack.end(),
                        [&](const Registry::Modal& m) { return m.owner == owner; });
  }
  // (Outside the lock: the keyboard's move notifies the owner's handlers.)
  CWindowWnd* o = CWindowWnd::FromHandle(owner);
  if (last && o && o->GetNativeWindow()) o->GetNativeWindow()->SetEnabled(true);
  // While another box of the owner still runs, the keyboard stays on it.
  if (CPaintManagerUI* owner_pm = token != 0 ? PaintManagerOf(owner) : nullptr)
    owner_pm->EndKeyboardHold(token, last);
  return last;
}

bool IsPopupStyle(std::uint32_t style, std::uint32_t ex_style) {
  return (style & WS_POPUP) && (ex_style & WS_EX_TOOLWINDOW) && (ex_style & WS_EX_TOPMOST);
}

bool IsButtonPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// The release that belongs to the button press `press`.
UINT ReleaseOf(UINT press) {
  if (press == WM_RBUTTONDOWN) return WM_RBUTTONUP;
  if (press == WM_MBUTTONDOWN) return WM_MBUTTONUP;
  return WM_LBUTTONUP;
}

// The release (WM_LBUTTONUP, WM_RBUTTONUP or WM_MBUTTONUP) of the press that ended a
// popup, due until it comes or another press does: it belongs to that press
// and reaches no window, so no control under it acts on it (a slider steps
// on a release). 0 when none is due. Kit windows live on the UI thread.
UINT g_release_of_ending_press = 0;

bool IsKeyboardMessage(UINT m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN;
}

}  // namespace

// Receives the platform's messages for the window.
class CWindowWnd::Dispatcher : public platform::MessageHandler {
 public:
  explicit Dispatcher(CWindowWnd& window) : window_(window) {}
  LRESULT HandleMessage(platform::Message& message) override { return window_.Dispatch(message); }

 private:
  CWindowWnd& window_;
};

CWindowWnd::CWindowWnd() : alive_(std::make_shared<bool>(true)) {}

CWindowWnd::~CWindowWnd() {
  if (hwnd_) {
    // Too late for the derived procedures: release the handle quietly.
    const HWND h = hwnd_;
    hwnd_ = {};
    Unregister(this);
    native_.reset();
    platform::DestroyWindowHandle(h);
    if (modal_) modal_->done = true;
  }
  *alive_ = false;
}

HWND CWindowWnd::Create(HWND parent, std::string_view title, std::uint32_t style,
                        std::uint32_t ex_style, int x, int y, int cx, int cy) {
  if (hwnd_) return hwnd_;
  dispatcher_ = std::make_unique<Dispatcher>(*this);
  hwnd_ = platform::CreateWindowHandle(*dispatcher_);
  if (!hwnd_) return {};
  parent_ = parent;
  style_ = style;
  ex_style_ = ex_style;
  const int left = x == CW_USEDEFAULT ? 0 : x;
  const int top = y == CW_USEDEFAULT ? 0 : y;
  const int width = cx == CW_USEDEFAULT ? 0 : cx;
  const int height = cy == CW_USEDEFAULT ? 0 : cy;
  NativeWindowParams params;
  params.hwnd = hwnd_;
  params.parent = parent;
  window_text_ = std::string(title);
  params.title = window_text_;
  params.style = style & ~WS_VISIBLE;
  params.ex_style = ex_style;
  params.class_style = GetClassStyle();
  params.bounds = {left, top, left + width, top + height};
  params.popup_menu = IsPopupStyle(style, ex_style);
  native_ = GetNativeWindowFactory().Create(params);
  if (!native_) {
    platform::DestroyWindowHandle(hwnd_);
    hwnd_ = {};
    return {};
  }
  Register(this);
  auto alive = alive_;
  if (width > 0 && height > 0) SendMessage(WM_SIZE, 0, MakeLParam(width, height));
  if (!*alive || !hwnd_) return {};
  SendMessage(WM_CREATE);
  if (!*alive || !hwnd_) return {};
  RefreshDisplayTitle();
  if (style & WS_VISIBLE) ShowWindow(true);
  return hwnd_;
}

void CWindowWnd::DestroyWindow() {
  if (!hwnd_) return;
  const HWND h = hwnd_;
  auto alive = alive_;
  SendMessage(WM_DESTROY);
  if (!*alive || !hwnd_) return;
  // A modal window's owner takes input again before the window leaves the
  // screen, as a dialog's end does on Windows: the native pass that follows
  // the hide (the owner's repaint) also reads the clicks made meanwhile, and
  // a disabled owner would drop them.
  const bool released = modal_ && ReleaseModalOwner(*modal_);
  if (native_) native_->Show(ShowCommand::kHide);
  // Once this window has left the screen: a window manager may refuse to
  // activate a window while the one it would replace is still mapped.
  if (released) GiveKeyboardToTopOf(modal_->owner);
  hwnd_ = {};
  Unregister(this);
  native_.reset();
  platform::DestroyWindowHandle(h);
  if (modal_) {
    modal_->done = true;
    modal_->result = close_result_;
  }
  OnFinalMessage(h);
}

void CWindowWnd::ShowWindow(bool show, bool take_focus) {
  if (!native_) return;
  if (show) RefreshDisplayTitle();
  const bool was_visible = native_->IsVisible();
  // The control that takes the keyboard is chosen before the native window
  // shows, so the keys typed the moment it appears already reach it.
  if (show && take_focus) BeforeShowingWithFocus();
  native_->Show(show ? (take_focus ? ShowCommand::kShow : ShowCommand::kShowNoActivate)
                     : ShowCommand::kHide);
  if (show && take_focus) native_->SetFocus();
  // As Win32, the window hears of a change of its visibility.
  if (was_visible != show) SendMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
}

UINT CWindowWnd::ShowModal() {
  if (!hwnd_) return 0;
  auto state = std::make_shared<ModalState>();
  state->owner = parent_;
  state->window = hwnd_;
  modal_ = state;
  AddModal(state->owner, state->window);
  auto alive = alive_;
  if (CWindowWnd* o = FromHandle(state->owner); o && o->native_) o->native_->SetEnabled(false);
  ShowWindow(true);
  const bool ended =
      platform::MessageLoop::ForCurrentThread().RunNested([state] { return state->done; });
  if (ReleaseModalOwner(*state)) GiveKeyboardToTopOf(state->owner);
  if (!ended && !state->done) {
    // WM_QUIT arrived: it stays queued for the outer loop; this window goes.
    if (*alive) {
      DestroyWindow();
      if (*alive) modal_.reset();
    }
    return 0;
  }
  if (*alive) modal_.reset();
  return state->result;
}

bool CWindowWnd::ReleaseModalOwner(ModalState& state) {
  if (std::exchange(state.owner_released, true)) return false;
  // While another box of the owner still runs (a notice opened as the busy
  // prompt closed) the owner sleeps on.
  ReleaseOwner(state.owner, state.window);
  return true;
}

void CWindowWnd::GiveKeyboardToTopOf(HWND window) {
  // The owner itself, or the box left on top, whichever of the stack closed.
  if (!window) return;
  const HWND top = KeyboardWindowFor(window);
  if (CWindowWnd* w = FromHandle(top)) {
    if (w->native_) w->native_->BringToFront();
    return;
  }
  std::function<void()> bring_to_front;
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    for (const Registry::Modal& m : r.modal_stack) {
      if (m.window == top) bring_to_front = m.bring_to_front;
    }
  }
  if (bring_to_front) bring_to_front();
}

HWND CWindowWnd::KeyboardWindowFor(HWND window) {
  std::vector<Registry::Modal> stack;
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    stack = r.modal_stack;
  }
  const auto shown = [](const Registry::Modal& m) {
    if (m.bring_to_front) return true;
    CWindowWnd* w = FromHandle(m.window);
    return w && w->native_ && w->native_->IsVisible();
  };
  // Down to the window no modal loop runs for: a box over a box over the
  // page leads to the page. Each step removes one entry, so the walk ends.
  HWND root = window;
  for (std::size_t steps = 0; steps <= stack.size(); ++steps) {
    const auto it = std::find_if(stack.begin(), stack.end(), [&](const Registry::Modal& m) {
      return m.window == root && m.owner;
    });
    if (it == stack.end()) break;
    root = it->owner;
  }
  // Then up: the last shown box opened over it, and over that one, and so
  // on.
  HWND top = root;
  for (std::size_t steps = 0; steps <= stack.size(); ++steps) {
    const auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Registry::Modal& m) {
      return m.owner == top && shown(m);
    });
    if (it == stack.rend()) break;
    top = it->window;
  }
  return top;
}

// The foreign window's place in the registry takes no messages.
class ForeignModal::Handler : public platform::MessageHandler {
 public:
  LRESULT HandleMessage(platform::Message&) override { return 0; }
};

ForeignModal::ForeignModal(HWND owner, std::function<void()> bring_to_front)
    : handler_(std::make_unique<Handler>()),
      owner_(owner),
      handle_(platform::CreateWindowHandle(*handler_)) {
  if (!handle_) return;
  AddModal(owner_, handle_, std::move(bring_to_front));
  if (CWindowWnd* o = CWindowWnd::FromHandle(owner_); o && o->GetNativeWindow())
    o->GetNativeWindow()->SetEnabled(false);
}

ForeignModal::~ForeignModal() {
  if (!handle_) return;
  ReleaseOwner(owner_, handle_);
  platform::DestroyWindowHandle(handle_);
  CWindowWnd::GiveKeyboardToTopOf(owner_);
}

bool CWindowWnd::IsPopup() const {
  return IsPopupStyle(style_, ex_style_);
}

bool IsAnyPopupOpen() {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.windows.begin(), r.windows.end(), [](const CWindowWnd* w) {
    return w->GetHWND() && w->IsPopup() && w->GetNativeWindow() &&
           w->GetNativeWindow()->IsVisible();
  });
}

void CWindowWnd::Close(UINT result) {
  if (hwnd_) platform::PostMessage(hwnd_, WM_CLOSE, result, 0);
}

void CWindowWnd::CenterWindow() {
  if (!native_) return;
  const Rect own = native_->GetBounds();
  Rect area;
  if (CWindowWnd* o = FromHandle(parent_); o && o->native_) {
    area = o->native_->GetBounds();
  }
  if (area.IsEmpty()) area = PrimaryWorkArea();
  const Point centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  const Rect work = WorkAreaAt(centre);
  // Every edge stays on the screen: a window larger than the work area is
  // cut to it, and its layout scrolls what no longer shows.
  const int width = std::min(own.Width(), work.Width());
  const int height = std::min(own.Height(), work.Height());
  const int left = std::clamp(centre.x - width / 2, work.left, work.right - width);
  const int top = std::clamp(centre.y - height / 2, work.top, work.bottom - height);
  native_->SetBounds({left, top, left + width, top + height});
  if (width != own.Width() || height != own.Height()) {
    SendMessage(WM_SIZE, 0, MakeLParam(width, height));
  }
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  if (!native_) return;
  const Rect b = native_->GetBounds();
  native_->SetBounds({b.left, b.top, b.left + cx, b.top + cy});
  SendMessage(WM_SIZE, 0, MakeLParam(cx, cy));
}

void CWindowWnd::SetWindowText(std::string_view title) {
  window_text_ = std::string(title);
  RefreshDisplayTitle();
}

std::string CWindowWnd::GetWindowText() const {
  return native_ ? window_text_ : std::string();
}

void CWindowWnd::RefreshDisplayTitle() {
  if (!native_) return;
  const std::string title = DisplayTitle();
  if (native_->GetTitle() != title) native_->SetTitle(title);
}

Rect CWindowWnd::GetWindowRect() const {
  return native_ ? native_->GetBounds() : Rect{};
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return hwnd_ ? platform::SendMessage(hwnd_, uMsg, wParam, lParam) : 0;
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return hwnd_ && platform::PostMessage(hwnd_, uMsg, wParam, lParam);
}

platform::MessageRecord* CWindowWnd::CurrentRecord() const {
  return current_ ? current_->record.get() : nullptr;
}

std::unique_ptr<platform::MessageRecord> CWindowWnd::TakeCurrentRecord() {
  return current_ ? std::move(current_->record) : nullptr;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  for (CWindowWnd* w : r.windows) {
    if (w->hwnd_ == hwnd) return w;
  }
  return nullptr;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      if (!native_) return 0;
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          native_->Show(ShowCommand::kMinimize);
          break;
        case SC_MAXIMIZE:
          native_->Show(ShowCommand::kMaximize);
          break;
        case SC_RESTORE:
          native_->Show(ShowCommand::kRestore);
          break;
        case SC_CLOSE:
          SendMessage(WM_CLOSE);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::Dispatch(platform::Message& message) {
  auto alive = alive_;
  platform::Message* previous = current_;
  current_ = &message;
  if (message.message == WM_CLOSE) close_result_ = static_cast<UINT>(message.wParam);
  LRESULT result = 0;
  bool filtered = false;
  auto* self = dynamic_cast<WindowImplBase*>(this);
  // Each message is an act of its own (CPaintManagerUI::BeginAct): a window
  // it opens knows where the keyboard was before it.
  if (self) self->GetPaintManager().BeginAct();
  if (self && IsKeyboardMessage(message.message)) {
    filtered = self->GetPaintManager().PreMessageHandler(message.message, message.wParam,
                                                         message.lParam, result);
  }
  if (!filtered && *alive) result = HandleMessage(message.message, message.wParam, message.lParam);
  if (*alive) {
    current_ = previous;
    if (self) self->GetPaintManager().EndAct();
  }
  return result;
}

// ------------------------------------------------------------ WindowImplBase

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
  m_pm.RemovePreMessageFilter(this);
  m_pm.RemoveNotifier(this);
  if (GetHWND()) DestroyWindow();
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (IsButtonPress(uMsg)) {
    g_release_of_ending_press = 0;
    const Rect bounds = GetWindowRect();
    if (IsPopup() &&
        !Rect{0, 0, bounds.Width(), bounds.Height()}.Contains(PointFromLParam(lParam))) {
      g_release_of_ending_press = ReleaseOf(uMsg);
      OnPressOutsidePopup();
      return 0;
    }
  } else if (uMsg != 0 && uMsg == g_release_of_ending_press) {
    g_release_of_ending_press = 0;
    return 0;
  }
  LRESULT lRes = 0;
  bool bHandled = true;
  switch (uMsg) {
    case WM_CREATE:
      lRes = OnCreate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_CLOSE:
      lRes = OnClose(uMsg, wParam, lParam, bHandled);
      break;
    case WM_DESTROY:
      lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
      break;
    case WM_NCACTIVATE:
      lRes = OnNcActivate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_NCCALCSIZE:
      lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled);
      break;
    case WM_NCPAINT:
      lRes = OnNcPaint(uMsg, wParam, lParam, bHandled);
      break;
    case WM_NCHITTEST:
      lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
      break;
    case WM_GETMINMAXINFO:
      lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
      break;
    case WM_MOUSEWHEEL:
      lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled);
      break;
    case WM_MOUSEHOVER:
      lRes = OnMouseHover(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SIZE:
      lRes = OnSize(uMsg, wParam, lParam, bHandled);
      break;
    case WM_CHAR:
      lRes = OnChar(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SYSCOMMAND:
      lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
      break;
    case WM_KEYDOWN:
      lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
      break;
    case WM_KILLFOCUS:
      lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SETFOCUS:
      lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
      break;
    case WM_LBUTTONDOWN:
      lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled);
      break;
    case WM_LBUTTONUP:
      lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled);
      break;
    case WM_MOUSEMOVE:
      lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
      break;
    default:
      bHandled = false;
      break;
  }
  if (bHandled) return lRes;
  bHandled = false;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  if (GetHWND() && m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WindowImplBase::OnFinalMessage(HWND) {
  m_pm.RemovePreMessageFilter(this);
  m_pm.RemoveNotifier(this);
  m_pm.ReleaseControls();
}

void WindowImplBase::OnPressOutsidePopup() {
  Close(0);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string name = ToLowerAscii(msg.pSender->GetName());
  if (name == "closebtn") {
    Close(0);
  } else if (name == "minbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == "maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == "restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

void WindowImplBase::BeforeShowingWithFocus() {
  if (!GetHWND() || m_pm.GetFocus()) return;
  CControlUI* first = GetInitialFocus();
  if (!first || !first->IsVisible() || !first->IsEnabled()) return;
  m_pm.UpdateLayout();
  m_pm.SetFocus(first);
}

bool WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_RETURN) {
    if (KeyPressOf(m_pm.GetFocus(), VK_RETURN) != KeyPress::kDefault) return false;
    CControlUI* button = DefaultButton();
    if (!button || !button->IsVisible() || !button->IsEnabled()) return false;
    m_pm.SendNotify(button, "click");
    return true;
  }
  if (wParam != VK_ESCAPE) return false;
  // Escape is the keyboard's close button: a dialog (a popup window) that
  // shows one ends as a click on it would end it. The main window and the
  // overlapped windows stay open.
  if (GetCreateStyle() & WS_POPUP) {
    CControlUI* close = m_pm.FindControl("closebtn");
    if (close && close->IsVisible() && close->IsEnabled()) m_pm.SendNotify(close, "click");
  }
  return true;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;
  return 1;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;  // no non-client area: the skin draws the whole window
  return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;  // the backend drags and resizes from the frame hints
  return 0;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  bHandled = true;
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    SendMessage(WM_CLOSE);
    return 0;
  }
  NativeWindow* native = GetNativeWindow();
  const bool was_zoomed = native && native->IsZoomed();
  const LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  native = GetNativeWindow();
  if (native && was_zoomed != native->IsZoomed()) {
    const bool zoomed = native->IsZoomed();
    if (CControlUI* max = m_pm.FindControl("maxbtn")) max->SetVisible(!zoomed);
    if (CControlUI* restore = m_pm.FindControl("restorebtn")) restore->SetVisible(zoomed);
  }
  return lRes;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;
  m_pm.Init(GetHWND(), GetNativeWindow(), GetManagerName());
  m_pm.SetLayered((GetCreateExStyle() & WS_EX_LAYERED) != 0);
  const Rect bounds = GetWindowRect();
  m_pm.SetClientSize({bounds.Width(), bounds.Height()});
  skin_error_.clear();
  const std::string skin = GetSkinFile();
  const std::string label = !skin.empty() && skin.front() == '<' ? "(inline layout)" : skin;
  CDialogBuilder builder;
  // A window that builds part of its layout later, or never, says which.
  builder.SetPartChooser(dynamic_cast<ILayoutPartChooser*>(this));
  if (auto root = builder.CreateFromSkin(skin, this, &m_pm)) {
    m_pm.AttachDialog(std::move(root));
  } else if (builder.LayoutMissing()) {
    skin_error_ = "layout " + label + " is not in the skin";
  } else {
    skin_error_ = "layout " + label + " does not build: " + builder.GetLastError();
  }
  if (!skin_error_.empty()) platform::LogPrint("%s: %s\n", GetWindowClassName(), skin_error_);
  // The title bar's buttons stand for Win32's caption buttons, which are no
  // part of the client area: the mouse presses them, the keyboard never
  // rests on them (Escape is the keyboard's close). Tab in a box so goes
  // only between its own buttons, each of which shows it has the focus.
  for (const char* caption : {"closebtn", "minbtn", "maxbtn", "restorebtn"}) {
    if (CControlUI* button = m_pm.FindControl(caption)) button->SetKeyboardEnabled(false);
  }
  m_pm.AddNotifier(this);
  m_pm.AddPreMessageFilter(this);
  const Size init = m_pm.GetInitSize();
  if (init.cx > 0 && init.cy > 0) ResizeClient(init.cx, init.cy);
  if (GetNativeWindow()) GetNativeWindow()->SetFrameHints(m_pm.GetFrameHints());
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  NotifyPump(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    bHandled = ResponseDefaultKeyEvent(wParam);
  }
  return 0;
}

std::unique_ptr<CControlUI> WindowImplBase::CreateControl(std::string_view) {
  return nullptr;
}

std::optional<std::string> WindowImplBase::QueryControlText(std::string_view, std::string_view) {
  return std::nullopt;
}

const MessageMap* WindowImplBase::GetMessageMap() const {
  return &BaseMessageMap();
}

const MessageMap& WindowImplBase::BaseMessageMap() {
  static const MessageMapEntry kEntries[] = {OnNotify<&WindowImplBase::OnClick>("click")};
  static const MessageMap kMap{nullptr, kEntries};
  return kMap;
}

// ------------------------------------------------------------------ look-ups

HWND FindWindowByTitle(std::string_view title) {
  auto& r = GetRegistry();
  std::vector<CWindowWnd*> windows;
  {
    std::lock_guard lock(r.mutex);
    windows = r.windows;
  }
  for (CWindowWnd* w : windows) {
    if (EqualsIgnoreCase(w->GetWindowText(), title)) return w->GetHWND();
  }
  return {};
}

HWND FindWindowByClass(std::string_view class_name) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  for (CWindowWnd* w : r.windows) {
    if (EqualsIgnoreCase(w->GetWindowClassName(), class_name)) return w->GetHWND();
  }
  return {};
}

bool EndDialog(HWND hwnd, UINT result) {
  CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
  if (!w) return false;
  w->Close(result);
  return true;
}

}  // namespace velmox::kit
