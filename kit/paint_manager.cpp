// The paint manager.
#include "kit/paint_manager.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "kit/container.h"
#include "kit/edit.h"
#include "kit/label.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace velmox::kit {

namespace {

// Control timers live in window-timer ids at and above this value, far above
// any id a window uses for its own timers.
constexpr WPARAM kControlTimerBase = WPARAM{1} << 40;
// Unique across every window and UI thread of the process.
std::atomic<WPARAM> g_next_control_timer{kControlTimerBase};

// Shared by every paint manager of the process; null leaves the face names as the fonts define
// them.
CPaintManagerUI::FontFaceSubstitution g_font_substitution = nullptr;

// PrepareFontsBeforeFirstUse: the preparation not yet run, and whether
// there is one (read on every GetFont, so without taking the lock).
std::mutex g_font_preparation_mutex;
// Guarded by the mutex above; the flag below tells whether it still has to run.
std::function<void()> g_font_preparation;
std::atomic<bool> g_font_preparation_pending{false};

// Double-checked: once nothing is pending, the acquire load is the whole cost. Otherwise one
// thread runs the preparation while holding the mutex, so the preparation itself must not call
// GetFont or PrepareFontsBeforeFirstUse, which would lock the same mutex again.
void RunFontPreparation() {
  if (!g_font_preparation_pending.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_font_preparation_mutex);
  if (!g_font_preparation_pending.load(std::memory_order_relaxed)) return;
  auto prepare = std::move(g_font_preparation);
  g_font_preparation = nullptr;
  prepare();
  // Cleared only after prepare() has returned. Were it cleared before, another thread could pass
  // the unlocked check and use fonts that are still being prepared; now it waits on the mutex
  // instead.
  g_font_preparation_pending.store(false, std::memory_order_release);
}

// One cache for all paint managers, keyed by the lower-case normalized name. A null value records
// an image that could not be read or decoded.
std::map<std::string, std::shared_ptr<Image>, std::less<>>& ImageCache() {
  static std::map<std::string, std::shared_ptr<Image>, std::less<>> cache;
  return cache;
}

// The notifier and filter lists hold each entry once.
template <class T>
bool AddOnce(std::vector<T*>& list, T* entry) {
  // Null and repeated entries are refused, so a notifier or filter added twice is still called
  // once and one removal takes it out.
  if (!entry || std::count(list.begin(), list.end(), entry)) return false;
  list.push_back(entry);
  return true;
}

template <class T>
bool RemoveOnce(std::vector<T*>& list, T* entry) {
  auto it = std::find(list.begin(), list.end(), entry);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Scales by a percentage, rounding halves away from zero: 6 at 125 gives 750, then 800 / 100 = 8,
// and -6 gives -8. Adding 50 to a negative product directly would round -7.5 to -7. The product is
// 64 bits wide, so it cannot overflow int before the division.
int MulDiv100(int value, int scale) {
  const long long product = static_cast<long long>(value) * scale;
  return static_cast<int>(product >= 0 ? (product + 50) / 100 : -((-product + 50) / 100));
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

// The tree is destroyed here, while the other members still exist, because controls call back into
// ReapObjects as they go.
CPaintManagerUI::~CPaintManagerUI() {
  ReleaseControls();
}

// The native window is kept as a plain pointer and not owned. Both it and the handle may be null;
// the methods that use them check first, so a tree can be built and laid out without either.
void CPaintManagerUI::Init(HWND hwnd, NativeWindow* native, std::string_view name) {
  hwnd_ = hwnd;
  native_ = native;
  name_ = std::string(name);
}

// ------------------------------------------------------------ control tree

bool CPaintManagerUI::AttachDialog(std::unique_ptr<CControlUI> root) {
  if (!root) return false;
  // The old tree goes before the new one is registered, so names, timers and option groups of the
  // two never mix. A null root has returned above and leaves the present dialog in place.
  ReleaseControls();
  root_ = std::move(root);
  InitControls(root_.get(), nullptr);
  NeedUpdate();
  return true;
}

// Serves a whole dialog or a subtree added later under `parent`. The search with a predicate that
// never matches is used as a walk over the subtree, to register each named control for
// FindControl.
void CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
  if (!control) return;
  control->SetManager(this, parent, true);
  control->FindControl([this](CControlUI* c) {
    if (!c->GetName().empty()) names_.emplace(c->GetName(), c);
    return false;
  });
}

// Clears what the manager remembers of a control that is going away; a pointer left behind would
// be followed by a later message. No events are sent to it here. The control must still have its
// name, since its entry in names_ is looked up by it.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (focus_ == control) focus_ = nullptr;
  if (focus_given_up_ == control) focus_given_up_ = nullptr;
  if (focus_waiting_ == control) focus_waiting_ = nullptr;
  if (offered_act_ == control) offered_act_ = nullptr;
  // The backend must drop the mouse as well, or it would go on capturing for a control that no
  // longer exists.
  if (capture_ == control) {
    capture_ = nullptr;
    if (native_) native_->SetCapture(false);
  }
  if (hover_ == control) hover_ = nullptr;
  if (keyboard_before_press_ == control) keyboard_before_press_ = nullptr;
  if (keyboard_place_.back == control) keyboard_place_.back = nullptr;
  // Whether the keyboard moved on from a control that is gone can no longer
  // be told: it stays where it is.
  if (keyboard_place_.left_on == control) keyboard_place_.held = false;
  // Entries are set to null, not removed: BeginAct and EndAct push and pop in pairs, and a shorter
  // stack would make an outer act pop the wrong entry.
  std::replace(keyboard_before_act_.begin(), keyboard_before_act_.end(), control,
               static_cast<CControlUI*>(nullptr));
  for (auto& [token, place] : window_places_) {
    if (place == control) place = nullptr;
  }
  HidePassingNote(control);
  KillTimers(control);
  auto [first, last] = names_.equal_range(control->GetName());
  // Only the entry pointing to this very control is erased; another control with the same name
  // stays findable.
  for (auto it = first; it != last;) {
    it = it->second == control ? names_.erase(it) : std::next(it);
  }
  for (auto& [group, members] : option_groups_) {
    members.erase(std::remove(members.begin(), members.end(), control), members.end());
  }
}

// To be called after the control has taken its new name, with the old one passed in. A control
// that was not registered under the old name stays unregistered, so renaming one before
// InitControls adds no entry. An empty new name just removes the old entry.
void CPaintManagerUI::RenameControl(CControlUI* control, std::string_view old_name) {
  bool registered = false;
  auto [first, last] = names_.equal_range(old_name);
  for (auto it = first; it != last;) {
    if (it->second == control) {
      it = names_.erase(it);
      registered = true;
    } else {
      ++it;
    }
  }
  if (registered && !control->GetName().empty()) names_.emplace(control->GetName(), control);
}

CControlUI* CPaintManagerUI::FindControl(std::string_view name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

// Lays out first, so the answer fits the positions the next paint will show. HitTest skips that
// step and relies on its caller having done it.
CControlUI* CPaintManagerUI::FindControl(Point pt) {
  UpdateLayout();
  return HitTest(pt);
}

// A control's own tooltip comes first, resolved as a resource text. Without one, a single-line
// label with an end ellipsis offers its full text, but only when that text does not fit.
std::string CPaintManagerUI::ToolTipAt(Point pt) {
  CControlUI* control = FindControl(pt);
  if (!control || !control->IsEnabled()) return {};
  if (!control->GetToolTip().empty())
    return CResourceManager::GetInstance().ResolveText(control->GetToolTip(), control->GetClass());
  // A one-line text cut short by an ellipsis: the whole text.
  auto* label = dynamic_cast<CLabelUI*>(control);
  if (!label || !(label->GetTextStyle() & TextFlags::kEndEllipsis) ||
      !(label->GetTextStyle() & TextFlags::kSingleLine))
    return {};
  const std::string text = label->GetDisplayText();
  const Rect room = label->GetPos().Deflate(label->GetTextPadding());
  const Size needed = GetTextMeasurer().MeasureText(
      text, GetFont(label->GetFont()), label->GetTextStyle() | TextFlags::kCalcRect, 0);
  // For example, a text 180 pixels wide in a label with 150 pixels left inside its padding is
  // returned; at 150 or less nothing was cut and the result is empty.
  return needed.cx > room.Width() ? text : std::string();
}

CControlUI* CPaintManagerUI::HitTest(Point pt) {
  return root_ ? root_->FindControlAt(pt) : nullptr;
}

void CPaintManagerUI::ReleaseControls() {
  focus_ = nullptr;
  focus_given_up_ = nullptr;
  focus_waiting_ = nullptr;
  offered_act_ = nullptr;
  capture_ = nullptr;
  hover_ = nullptr;
  std::fill(keyboard_before_act_.begin(), keyboard_before_act_.end(), nullptr);
  for (auto& [token, place] : window_places_) place = nullptr;
  // Forget every reference first: the controls reap themselves while the
  // tree is destroyed and then find nothing left to clear.
  names_.clear();
  option_groups_.clear();
  // The timers are stopped before the tree goes, while hwnd_ and the window ids are still known;
  // afterwards nothing would link a firing timer to a control.
  for (const auto& [window_id, timer] : timers_) platform::KillTimer(hwnd_, window_id);
  timers_.clear();
  note_.Hide();
  if (hwnd_ && note_timer_ != 0) platform::KillTimer(hwnd_, note_timer_);
  // root_ is already null while the controls are destroyed, so a hit test or layout asked for on
  // the way finds no tree instead of a half-destroyed one.
  auto root = std::move(root_);
  root.reset();
}

// --------------------------------------------------------- focus, capture

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == focus_) return;
  // While a wheel event is being handled no control can gain the focus, but the focus can still be
  // cleared.
  if (control && wheeling_) return;
  if (control &&
      (control->GetManager() != this || !control->IsVisible() || !control->IsEnabled())) {
    return;
  }
  if (CControlUI* old = focus_) {
    // Cleared before the event, so that handlers find no focus and a nested SetFocus does not send
    // the loss a second time. The event's sender is the control about to gain the focus, or null.
    focus_ = nullptr;
    TEventUI event;
    event.Type = UIEvent::kKillFocus;
    event.pSender = control;
    event.dwTimestamp = platform::CurrentClock().TickCount();
    old->DoEvent(event);
    SendNotify(old, "killfocus");
  }
  // A kill-focus handler may have put the focus on some other control; that choice then stands and
  // `control` does not get it.
  if (control && focus_ == nullptr) {
    // A control the focus reaches by a key or from the program shows whole
    // first, so an edit lays its editor where it shows. A click leaves the
    // view where it is until the click is done.
    if (!clicking_) ScrollIntoView(control);
    // Set before the event, so the control and its handlers already find it focused. A control
    // that waited for the keyboard is forgotten, as the keyboard has a place again.
    focus_ = control;
    focus_waiting_ = nullptr;
    TEventUI event;
    event.Type = UIEvent::kSetFocus;
    event.pSender = control;
    event.dwTimestamp = platform::CurrentClock().TickCount();
    control->DoEvent(event);
    SendNotify(control, "setfocus");
  }
}

void CPaintManagerUI::ScrollIntoView(CControlUI* control) {
  // Innermost scrolling container first; each works on positions laid out
  // after the one below it scrolled.
  bool scrolled = false;
  for (CControlUI* parent = control->GetParent(); parent; parent = parent->GetParent()) {
    auto* container = dynamic_cast<CContainerUI*>(parent);
    if (!container || !container->CanScroll()) continue;
    UpdateLayout();
    if (control->GetPos().IsEmpty()) return;  // not laid out yet
    // Outer containers are still visited after an inner one has scrolled, since the inner one may
    // itself lie out of view in them.
    container->ScrollIntoView(control);
    scrolled = true;
  }
  if (scrolled) UpdateLayout();
}

namespace {

bool IsTabStop(const CControlUI* c) {
  return c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled() &&
         (c->GetControlFlags() & UIFLAG_TABSTOP) != 0;
}

}  // namespace

// Finds the tab stop after or before `from`, wrapping at the ends. Without `from` in the tree, the
// first tab stop is returned in either direction. Null means that there is none.
CControlUI* CPaintManagerUI::NextTabStop(CControlUI* from, bool forward) {
  if (!root_) return nullptr;
  // The tab stops in tree order, and `from` where it stands when it is none.
  std::vector<CControlUI*> ring;
  root_->FindControl([&](CControlUI* c) {
    if (c == from || IsTabStop(c)) ring.push_back(c);
    return false;
  });
  const auto it = std::find(ring.begin(), ring.end(), from);
  if (it == ring.end()) return ring.empty() ? nullptr : ring.front();
  const auto at = static_cast<std::size_t>(it - ring.begin());
  const std::size_t n = ring.size();
  // Adding n before subtracting keeps the unsigned index from wrapping: with 4 entries, going back
  // from 0 gives (0 + 3) % 4 = 3, the last one.
  CControlUI* next = ring[forward ? (at + 1) % n : (at + n - 1) % n];
  // The ring may hold `from` alone although it is no tab stop; its neighbour is then itself and
  // does not count.
  return IsTabStop(next) ? next : nullptr;
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
  // A focused control that is no tab stop (a chart) sends Tab to the first.
  CControlUI* next = NextTabStop(focus_ && IsTabStop(focus_) ? focus_ : nullptr, forward);
  if (!next) return false;
  SetFocus(next);
  return true;
}

void CPaintManagerUI::GiveUpFocus(CControlUI* control) {
  // Only the focused control can give the focus up, so a call for any other control, or a second
  // call for the same one, does nothing.
  if (!control || control != focus_) return;
  SetFocus(nullptr);
  // Where the keyboard goes is decided once the window's state has settled:
  // the handler that disabled the control may disable, hide or show others
  // (a run's start disables a whole row of buttons) or give it back.
  focus_given_up_ = control;
  focus_waiting_ = nullptr;
  if (hwnd_) platform::PostMessage(hwnd_, WM_KIT_FOCUS_GIVEN_UP);
}

void CPaintManagerUI::ControlCameToLife(CControlUI* control) {
  // `control` only triggers the decision. The search starts from the control that was waiting, and
  // that may lead to a different one. Nothing happens while some control has the focus or a
  // decision is already under way.
  if (!control || !focus_waiting_ || focus_ || focus_given_up_) return;
  // Decided, as for a control giving the keyboard up, once the handler that
  // enabled it is done: it may bring more controls to life.
  focus_given_up_ = std::exchange(focus_waiting_, nullptr);
  if (hwnd_) platform::PostMessage(hwnd_, WM_KIT_FOCUS_GIVEN_UP);
}

void CPaintManagerUI::OfferKeyboardTo(CControlUI* act) {
  if (!act || act->GetManager() != this) return;
  // Shares the message of GiveUpFocus, whose handler looks at the offer first. A later offer
  // before the message arrives replaces this one.
  offered_act_ = act;
  if (hwnd_) platform::PostMessage(hwnd_, WM_KIT_FOCUS_GIVEN_UP);
}

// Remembers where the keyboard was before an act and where the act has put it. There is a single
// place: a new hold replaces the earlier one, whose token GiveKeyboardBack then ignores.
int CPaintManagerUI::HoldKeyboardPlace() {
  keyboard_place_.token = ++last_place_token_;
  keyboard_place_.held = true;
  // During a click the focus may already be on the pressed button, so the place to return to is
  // the one noted before the press.
  keyboard_place_.back = in_click_ ? keyboard_before_press_ : focus_;
  keyboard_place_.left_on = focus_;
  return keyboard_place_.token;
}

// Returns the keyboard only if it is still where it was when the place was held. If the focus has
// moved since, that newer choice stays.
void CPaintManagerUI::GiveKeyboardBack(int token) {
  if (!keyboard_place_.held || keyboard_place_.token != token) return;
  keyboard_place_.held = false;
  CControlUI* left_on = keyboard_place_.left_on;
  if (focus_ != left_on || keyboard_place_.back == left_on) return;
  SetFocus(keyboard_place_.back);
  // A control that can take the keyboard no longer leaves it nowhere, not
  // on the control the act gave it to.
  if (focus_ == left_on) SetFocus(nullptr);
}

void CPaintManagerUI::BeginAct() {
  // May push null when nothing has the focus. Acts can nest; each BeginAct needs its EndAct, which
  // drops the innermost entry.
  keyboard_before_act_.push_back(focus_);
}

void CPaintManagerUI::EndAct() {
  if (!keyboard_before_act_.empty()) keyboard_before_act_.pop_back();
}

// Unlike HoldKeyboardPlace, several holds can exist side by side, one per token, for windows
// opened over one another. Each lasts until EndKeyboardHold or the destruction of its entry's
// owner.
int CPaintManagerUI::HoldKeyboardForWindow() {
  CControlUI* place = focus_;
  // The act that opens the window may already have cost its control the focus, for instance by
  // disabling it; the focus noted by the innermost BeginAct then stands in.
  if (!place && !keyboard_before_act_.empty()) place = keyboard_before_act_.back();
  const int token = ++last_place_token_;
  window_places_[token] = place;
  return token;
}

// Ends the hold even when nothing is given back. The keyboard returns only if no control has it
// meanwhile and the remembered one still exists: ReapObjects turns a destroyed one into null. An
// unknown or used token does nothing.
void CPaintManagerUI::EndKeyboardHold(int token, bool give_back) {
  const auto it = window_places_.find(token);
  if (it == window_places_.end()) return;
  CControlUI* place = it->second;
  window_places_.erase(it);
  // (SetFocus gives the keyboard to no control that is hidden or disabled.)
  if (give_back && !focus_ && place) SetFocus(place);
}

void CPaintManagerUI::SetCapture(CControlUI* control) {
  // capture_ decides which control gets the mouse; the native capture only makes sure that events
  // outside the window still arrive. The two are changed together.
  capture_ = control;
  if (native_) native_->SetCapture(control != nullptr);
}

void CPaintManagerUI::ReleaseCapture() {
  SetCapture(nullptr);
}

void CPaintManagerUI::SetCursor(CursorShape shape) {
  if (native_) native_->SetCursor(shape);
}

// ------------------------------------------------- notifications, filters

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  return AddOnce(notifiers_, notifier);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  return RemoveOnce(notifiers_, notifier);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
  // A name already set by the caller is kept. Otherwise the nearest one counts, starting at the
  // sender itself, so a container's virtual window covers its children unless one of them names
  // its own.
  if (msg.sVirtualWnd.empty()) {
    for (CControlUI* c = msg.pSender; c; c = c->GetParent()) {
      if (!c->GetVirtualWnd().empty()) {
        msg.sVirtualWnd = c->GetVirtualWnd();
        break;
      }
    }
  }
  const auto notifiers = notifiers_;  // a handler may unregister
  for (INotifyUI* n : notifiers) {
    // Checked again before each call: a notifier that an earlier handler unregistered may be gone
    // already and must not be called.
    if (std::count(notifiers_.begin(), notifiers_.end(), n)) n->Notify(msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* control, std::string_view type, WPARAM wParam,
                                 LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = std::string(type);
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.ptMouse = last_mouse_;
  msg.dwTimestamp = platform::CurrentClock().TickCount();
  SendNotify(msg);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
  return AddOnce(pre_filters_, filter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
  return RemoveOnce(pre_filters_, filter);
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Esc ends the typing in the focused edit before the window sees the key
  // (a dialog closes on it): the edit shows what it held before.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && focus_) {
    if (auto* edit = static_cast<CEditUI*>(focus_->GetInterface("Edit"))) edit->EndTyping(true);
  }
  // Asked in the order of registration; the first filter that sets `handled` supplies the result
  // and the rest do not see the message.
  const auto filters = pre_filters_;
  for (IMessageFilterUI* f : filters) {
    bool handled = false;
    const LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  return AddOnce(filters_, filter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  return RemoveOnce(filters_, filter);
}

void CPaintManagerUI::RouteMouse(UIEvent type, CControlUI* target, Point pt, WPARAM wParam,
                                 LPARAM lParam, std::uint16_t keys) {
  // Recorded even without a target, since SendNotify puts it into each notification it builds and
  // WM_MOUSELEAVE reuses it.
  last_mouse_ = pt;
  if (!target) return;
  TEventUI event;
  event.Type = type;
  event.pSender = target;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.wKeyState = keys;
  event.dwTimestamp = platform::CurrentClock().TickCount();
  target->DoEvent(event);
}

// Turns window messages into control events. True means the message is done and lRes holds its
// result; false leaves it to the window. Filters come before the switch, so a message they handle
// changes no state here, neither focus nor hover nor the shift key.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  lRes = 0;
  {
    const auto filters = filters_;
    for (IMessageFilterUI* f : filters) {
      bool handled = false;
      const LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
      if (handled) {
        lRes = r;
        return true;
      }
    }
  }
  switch (uMsg) {
    case WM_PAINT: {
      auto* request = reinterpret_cast<PaintRequest*>(lParam);
      if (request && request->canvas) {
        if (request->parts.empty()) Paint(*request->canvas, request->dirty);
        // Each part clipped to itself: a control across two parts is drawn
        // once in each, never twice over (translucent fills stay as they are).
        for (const Rect& part : request->parts) {
          request->canvas->PushClip(part);
          Paint(*request->canvas, part);
          request->canvas->PopClip();
        }
        // Posted, not done here: the frame reaches the screen when this
        // paint returns, and a native editor cannot be made inside it.
        if (!first_frame_painted_) {
          first_frame_painted_ = true;
          if (hwnd_) platform::PostMessage(hwnd_, WM_KIT_FIRST_FRAME);
        }
      }
      return true;
    }
    case WM_KIT_FOCUS_GIVEN_UP: {
      // The exchange empties the slot, so when several of these messages were posted the first one
      // decides and the others find nothing to do.
      if (CControlUI* act = std::exchange(offered_act_, nullptr)) {
        // The end's act wins over where a control that gave the keyboard
        // up would send it.
        if (act->IsVisible() && act->IsEnabled()) {
          focus_given_up_ = nullptr;
          focus_waiting_ = nullptr;
          SetFocus(act);
          return true;
        }
      }
      CControlUI* from = std::exchange(focus_given_up_, nullptr);
      if (!from || focus_) return true;
      // If the control can take the keyboard again by now, it simply gets it back. Otherwise the
      // next tab stop after its place in the tree does.
      if (IsTabStop(from)) {
        SetFocus(from);
      } else if (CControlUI* next = NextTabStop(from, true)) {
        SetFocus(next);
      } else {
        // Nothing can take the keyboard at present. The control is remembered as the starting
        // point until ControlCameToLife asks again.
        focus_waiting_ = from;
      }
      return true;
    }
    case WM_KIT_FIRST_FRAME:
      if (focus_) {
        if (auto* edit = static_cast<CEditUI*>(focus_->GetInterface("Edit")))
          edit->ShowWaitingEditor();
      }
      return true;
    case WM_SIZE: {
      const Point p = PointFromLParam(lParam);
      SetClientSize({p.x, p.y});
      return false;  // the default procedure may want it too
    }
    case WM_TIMER: {
      // Zero means that no note timer has been made yet, so a window timer with id 0 must not be
      // taken for it.
      if (wParam == note_timer_ && note_timer_ != 0) {
        HidePassingNote();
        return true;
      }
      auto it = timers_.find(wParam);
      // Not a control's timer, or one that was killed while its message was still queued: the
      // window gets it.
      if (it == timers_.end()) return false;
      TEventUI event;
      event.Type = UIEvent::kTimer;
      event.pSender = it->second.control;
      event.wParam = it->second.id;
      event.dwTimestamp = platform::CurrentClock().TickCount();
      it->second.control->DoEvent(event);
      return true;
    }
    case WM_MOUSEMOVE: {
      UpdateLayout();
      const Point pt = PointFromLParam(lParam);
      // While a control holds the mouse it gets every move, wherever the pointer is. hover_ stays
      // as it was, and enter and leave events wait for the first move after the release.
      if (capture_) {
        RouteMouse(UIEvent::kMouseMove, capture_, pt, wParam, lParam);
        return true;
      }
      CControlUI* hit = HitTest(pt);
      if (hit != hover_) {
        if (hover_) RouteMouse(UIEvent::kMouseLeave, hover_, pt, wParam, lParam);
        hover_ = hit;
        if (hit) RouteMouse(UIEvent::kMouseEnter, hit, pt, wParam, lParam);
      }
      if (hover_) {
        RouteMouse(UIEvent::kSetCursor, hover_, pt, wParam, lParam);
        // Asked again because the kSetCursor handler may have destroyed the control, in which case
        // ReapObjects has cleared hover_.
        if (hover_) RouteMouse(UIEvent::kMouseMove, hover_, pt, wParam, lParam);
      }
      return true;
    }
    case WM_MOUSELEAVE:
      if (hover_) {
        CControlUI* old = hover_;
        hover_ = nullptr;
        // The pointer is outside by now, so the last position seen inside the window is passed on.
        RouteMouse(UIEvent::kMouseLeave, old, last_mouse_, wParam, lParam);
      }
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      UpdateLayout();
      const Point pt = PointFromLParam(lParam);
      // Taken before the click moves the focus; HoldKeyboardPlace uses it to find the way back.
      keyboard_before_press_ = focus_;
      CControlUI* hit = HitTest(pt);
      if (!hit) return true;
      if (hit->WantsFocusOnClick()) {
        // Tells SetFocus not to scroll: if the view moved between press and release, the pointer
        // would end up over something else. WM_LBUTTONUP scrolls afterwards.
        clicking_ = true;
        SetFocus(hit);
        clicking_ = false;
      }
      // The focus change may have destroyed or hidden the control.
      hit = HitTest(pt);
      if (!hit) return true;
      // The left button's release goes to the pressed control even if the pointer has left it. The
      // right button takes no capture, so its release goes to whatever lies under the pointer.
      if (uMsg != WM_RBUTTONDOWN) SetCapture(hit);
      const UIEvent type = uMsg == WM_LBUTTONDOWN   ? UIEvent::kButtonDown
                           : uMsg == WM_RBUTTONDOWN ? UIEvent::kRButtonDown
                                                    : UIEvent::kDblClick;
      // The old value is put back instead of false, so that a click handled inside another click's
      // handler does not end the outer one.
      const bool was_in_click = std::exchange(in_click_, true);
      RouteMouse(type, hit, pt, wParam, lParam);
      in_click_ = was_in_click;
      return true;
    }
    case WM_LBUTTONUP: {
      UpdateLayout();
      const Point pt = PointFromLParam(lParam);
      CControlUI* target = capture_ ? capture_ : HitTest(pt);
      // Released after the target was read and before the event is sent, so a capture that the
      // handler sets itself is not undone here.
      ReleaseCapture();
      const bool was_in_click = std::exchange(in_click_, true);
      RouteMouse(UIEvent::kButtonUp, target, pt, wParam, lParam);
      in_click_ = was_in_click;
      // The control the click gave the focus to shows whole once it is done.
      if (focus_ && focus_ == target) ScrollIntoView(focus_);
      return true;
    }
    case WM_RBUTTONUP: {
      UpdateLayout();
      const Point pt = PointFromLParam(lParam);
      CControlUI* target = HitTest(pt);
      RouteMouse(UIEvent::kRButtonUp, target, pt, wParam, lParam);
      // The first event may have removed, hidden or covered the control; the context menu is only
      // asked for when it is still the one under the pointer.
      if (target && HitTest(pt) == target) {
        RouteMouse(UIEvent::kContextMenu, target, pt, wParam, lParam);
      }
      return true;
    }
    case WM_MOUSEWHEEL: {
      UpdateLayout();
      const Point pt = PointFromLParam(lParam);
      CControlUI* target = HitTest(pt);
      // Outside all controls, the wheel goes to the focused control.
      if (!target) target = focus_;
      const int delta = WheelDeltaOf(wParam);
      // (A wheel handled inside another one's handler, if ever, keeps the rule.)
      const bool outer = std::exchange(wheeling_, true);
      // wParam carries the direction and lParam the full amount: a delta of 120 arrives as
      // kWheelLineUp with 120, one of -120 as kWheelLineDown with -120.
      RouteMouse(UIEvent::kScrollWheel, target, pt, delta > 0 ? kWheelLineUp : kWheelLineDown,
                 delta, WheelKeysOf(wParam));
      wheeling_ = outer;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      // Shift is followed through its own key messages, as the Tab message does not say whether it
      // is held.
      if (wParam == VK_SHIFT && uMsg != WM_CHAR) shift_down_ = uMsg == WM_KEYDOWN;
      // An edit decides about Tab itself; elsewhere Tab moves the focus.
      const bool edit_focused = focus_ && focus_->GetInterface("Edit") != nullptr;
      if (uMsg == WM_KEYDOWN && wParam == VK_TAB && !edit_focused) {
        SetNextTabControl(!shift_down_);
        // Tab counts as handled even if there is no tab stop to go to.
        return true;
      }
      if (!focus_) return false;
      TEventUI event;
      event.Type = uMsg == WM_KEYDOWN ? UIEvent::kKeyDown
                   : uMsg == WM_KEYUP ? UIEvent::kKeyUp
                                      : UIEvent::kChar;
      event.pSender = focus_;
      event.chKey = wParam;
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = platform::CurrentClock().TickCount();
      focus_->DoEvent(event);
      return true;
    }
    case WM_KILLFOCUS:
      // focus_ is kept, so the manager still knows its focused control when the window becomes
      // active again.
      ReleaseCapture();
      shift_down_ = false;  // the key-up goes to another window
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------- control timers

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse_ms) {
  if (!control || !hwnd_) return false;
  for (const auto& [window_id, timer] : timers_) {
    if (timer.control == control && timer.id == id) {
      return platform::SetTimer(hwnd_, window_id, platform::Millis(elapse_ms));
    }
  }
  const WPARAM window_id = g_next_control_timer++;
  if (!platform::SetTimer(hwnd_, window_id, platform::Millis(elapse_ms))) return false;
  // Recorded only once the platform has accepted the timer; a failed call leaves no entry behind.
  timers_[window_id] = {control, id};
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.control == control && it->second.id == id) {
      platform::KillTimer(hwnd_, it->first);
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second.control == control) {
      platform::KillTimer(hwnd_, it->first);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Lets a window tell these ids from its own. The passing note's timer comes from the same counter
// and so counts here as well.
bool CPaintManagerUI::IsControlTimerId(WPARAM window_timer_id) {
  return window_timer_id >= kControlTimerBase;
}

// ------------------------------------------------------- layout, painting

void CPaintManagerUI::UpdateLayout() {
  if (!root_) return;
  // A scroll bar that appears changes the space it was computed for; a few
  // passes settle it.
  for (int pass = 0; pass < 3 && update_needed_; ++pass) {
    // Cleared before the pass, so that a control asking for a new layout during SetPos brings on
    // another one.
    update_needed_ = false;
    root_->SetPos({0, 0, client_size_.cx, client_size_.cy}, false);
  }
  // Drops a request still open after the third pass; a layout that keeps changing its mind would
  // otherwise be redone at each call.
  update_needed_ = false;
}

void CPaintManagerUI::Invalidate() {
  if (native_) native_->Invalidate({0, 0, client_size_.cx, client_size_.cy});
}

void CPaintManagerUI::Invalidate(const Rect& rc) {
  if (native_) native_->Invalidate(rc);
}

void CPaintManagerUI::Paint(Canvas& canvas, const Rect& dirty) {
  UpdateLayout();
  if (root_ && root_->IsVisible()) root_->DoPaint(canvas, dirty);
  // Drawn after the tree, so the note lies on top of the controls, and only if the dirty area
  // touches it.
  if (!note_.bounds().Intersect(dirty).IsEmpty()) note_.Paint(canvas, *this);
}

// ---------------------------------------------------------- passing note

void CPaintManagerUI::ShowPassingNote(CControlUI* control, std::string text) {
  if (!control) return;
  // Repaints where the old note was. The new one is placed after a layout, because its position
  // depends on where the control lies.
  Invalidate(note_.Hide());
  UpdateLayout();
  Invalidate(note_.Show(*this, *control, std::move(text)));
  if (!hwnd_) return;
  // The id is made once and then kept. A second note starts the same timer again and so gets its
  // full time, not the rest of the first one's.
  if (note_timer_ == 0) note_timer_ = g_next_control_timer++;
  platform::SetTimer(hwnd_, note_timer_, platform::Millis(PassingNote::kShownMs));
}

void CPaintManagerUI::HidePassingNote(const CControlUI* control) {
  // With a control given, only a note beside that control is hidden; null hides whichever is
  // shown.
  if (!note_.IsShown() || (control && note_.beside() != control)) return;
  Invalidate(note_.Hide());
  if (hwnd_ && note_timer_ != 0) platform::KillTimer(hwnd_, note_timer_);
}

void CPaintManagerUI::SetClientSize(Size size) {
  // An unchanged size asks for no layout, so a WM_SIZE that merely confirms what SetDPI has set
  // costs nothing.
  if (size == client_size_) return;
  client_size_ = size;
  update_needed_ = true;
}

// ------------------------------------------------- skin window attributes

Size CPaintManagerUI::GetInitSize() const {
  // The skin's sizes are stored unscaled and scaled on each read, so changing the DPI repeatedly
  // adds up no rounding errors. 400 x 300 reads as 600 x 450 at 150 percent.
  return {ScaleValue(init_size_.cx), ScaleValue(init_size_.cy)};
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  init_size_ = {cx, cy};
}

Rect CPaintManagerUI::GetCaptionRect() const {
  return ScaleRect(caption_);
}
Rect CPaintManagerUI::GetSizeBox() const {
  return ScaleRect(size_box_);
}
Size CPaintManagerUI::GetMinInfo() const {
  return {ScaleValue(min_info_.cx), ScaleValue(min_info_.cy)};
}
Size CPaintManagerUI::GetMaxInfo() const {
  return {ScaleValue(max_info_.cx), ScaleValue(max_info_.cy)};
}

FrameHints CPaintManagerUI::GetFrameHints() const {
  FrameHints hints;
  hints.caption = GetCaptionRect();
  hints.size_box = GetSizeBox();
  hints.min_size = GetMinInfo();
  hints.max_size = GetMaxInfo();
  hints.round_corner = {ScaleValue(round_corner_.cx), ScaleValue(round_corner_.cy)};
  return hints;
}

void CPaintManagerUI::SetDPI(int dpi) {
  if (dpi <= 0) return;
  dpi_ = dpi;
  // DPI to percent, rounded to the nearest: 96 gives 9648 / 96 = 100 and 144 gives 14448 / 96 =
  // 150.
  scale_ = (dpi * 100 + 48) / 96;
  if (native_) {
    const Size size = GetInitSize();
    if (size.cx > 0 && size.cy > 0) {
      const Rect b = native_->GetBounds();
      // The top left corner stays and the size is set anew from the skin, so a size the user had
      // dragged is replaced. A skin without an initial size leaves the bounds alone.
      native_->SetBounds({b.left, b.top, b.left + size.cx, b.top + size.cy});
      SetClientSize(size);
    }
    native_->SetFrameHints(GetFrameHints());
  }
  NeedUpdate();
}

int CPaintManagerUI::ScaleValue(int value) const {
  return MulDiv100(value, scale_);
}

Rect CPaintManagerUI::ScaleRect(const Rect& rc) const {
  return {ScaleValue(rc.left), ScaleValue(rc.top), ScaleValue(rc.right), ScaleValue(rc.bottom)};
}

// ------------------------------------------------------------------- fonts

void CPaintManagerUI::AddFont(int id, std::string face, int size, bool bold, bool underline,
                              bool italic, bool is_default) {
  fonts_[id] = FontDef{std::move(face), size, bold, underline, italic};
  // The first font added serves as default until one is marked as such; with several marked, the
  // last wins.
  if (is_default || default_font_ < 0) default_font_ = id;
}

FontSpec CPaintManagerUI::GetFont(int id) const {
  RunFontPreparation();
  auto it = fonts_.find(id);
  // An unknown id falls back to the default font. With no fonts at all, the FontSpec keeps its own
  // defaults, which are still substituted and scaled below.
  if (it == fonts_.end()) it = fonts_.find(default_font_);
  FontSpec spec;
  if (it != fonts_.end()) {
    spec.face = it->second.face;
    spec.size = it->second.size;
    spec.bold = it->second.bold;
    spec.underline = it->second.underline;
    spec.italic = it->second.italic;
  }
  if (g_font_substitution) spec.face = g_font_substitution(spec.face);
  // Scaled last, from the unscaled stored size: 12 at 125 percent gives 15.
  spec.size = ScaleValue(spec.size);
  return spec;
}

FontSpec CPaintManagerUI::GetDefaultFont() const {
  return GetFont(default_font_);
}

void CPaintManagerUI::SetFontFaceSubstitution(FontFaceSubstitution substitution) {
  g_font_substitution = substitution;
}

// Replaces a preparation that has not run yet; an empty function cancels it. One set after an
// earlier one has run is run at the next GetFont.
void CPaintManagerUI::PrepareFontsBeforeFirstUse(std::function<void()> prepare) {
  std::lock_guard lock(g_font_preparation_mutex);
  g_font_preparation = std::move(prepare);
  g_font_preparation_pending.store(static_cast<bool>(g_font_preparation),
                                   std::memory_order_release);
}

// ---------------------------------------------------------------- defaults

void CPaintManagerUI::AddDefaultAttributeList(std::string_view control_class,
                                              std::string_view list) {
  // Class names are matched without regard to ASCII case, here and in the lookup. A second list
  // for a class replaces the first and is not merged with it.
  defaults_[ToLowerAscii(control_class)] = std::string(list);
}

std::string CPaintManagerUI::GetDefaultAttributeList(std::string_view control_class) const {
  auto it = defaults_.find(ToLowerAscii(control_class));
  return it == defaults_.end() ? std::string() : it->second;
}

// --------------------------------------------------------------- templates

void CPaintManagerUI::AddTemplate(std::string_view name, LayoutTemplate layout_template) {
  templates_.insert_or_assign(std::string(name), std::move(layout_template));
}

const LayoutTemplate* CPaintManagerUI::FindTemplate(std::string_view name) const {
  const auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------------ images

std::shared_ptr<Image> CPaintManagerUI::GetImage(std::string_view name) {
  const std::string key = ToLowerAscii(NormalizeResourceName(name));
  auto& cache = ImageCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::shared_ptr<Image> image;
  if (auto bytes = CResourceManager::GetInstance().ReadFile(name)) image = DecodeImage(*bytes);
  // A failure is cached too, so a missing image is not looked for again at each paint. It is tried
  // anew only after ReleaseSharedResources.
  cache[key] = image;
  return image;
}

void CPaintManagerUI::ReleaseSharedResources() {
  // Images that someone still holds live on through their shared pointers; the cache only lets go
  // of its own share.
  ImageCache().clear();
}

// ----------------------------------------------------------- option groups

void CPaintManagerUI::AddOptionGroup(std::string_view group, CControlUI* control) {
  auto& members = option_groups_[std::string(group)];
  // A control joins a group once, however often it is added; members keep the order in which they
  // joined.
  if (std::find(members.begin(), members.end(), control) == members.end()) {
    members.push_back(control);
  }
}

const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(std::string_view group) const {
  auto it = option_groups_.find(group);
  return it == option_groups_.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(std::string_view group, CControlUI* control) {
  auto it = option_groups_.find(group);
  if (it == option_groups_.end()) return;
  auto& members = it->second;
  // The group stays even when its last member leaves, so GetOptionGroup then returns an empty list
  // and not null.
  members.erase(std::remove(members.begin(), members.end(), control), members.end());
}

TextMeasurer& CPaintManagerUI::GetTextMeasurer() {
  // The native window measures with the fonts it draws with; the fallback lets layout work before
  // Init has supplied one.
  if (native_) return *native_;
  return fallback_measurer_;
}

}  // namespace velmox::kit
