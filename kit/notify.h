// Notifications from controls to windows: the TNotifyUI record, the
// interfaces a window implements for the kit (notifier, message filter,
// builder callback, text query) and the static message maps with virtual
// windows that dispatch a notification to a handler.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/geometry.h"
#include "kit/win_defs.h"

namespace velmox::kit {

class CControlUI;

struct TNotifyUI {
  std::string sType;        // "click", "selectchanged", "itemselect", ...
  std::string sVirtualWnd;  // the sender's virtual window ("virtualwnd"), may be empty
  CControlUI* pSender = nullptr;
  std::uint64_t dwTimestamp = 0;
  Point ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Receives every notification of a paint manager's controls.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees window messages before the window does (keys, for a window's
// MessageHandler). Setting bHandled consumes the message.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Asked by the dialog builder for tags the kit does not know.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual std::unique_ptr<CControlUI> CreateControl(std::string_view pstrClass) = 0;
};

// Asked first for the text of a language key when a control resolves its
// text; nullopt lets the resource manager answer.
class IQueryControlText {
 public:
  virtual ~IQueryControlText() = default;
  virtual std::optional<std::string> QueryControlText(std::string_view key,
                                                      std::string_view control_type) = 0;
};

class CNotifyPump;

using NotifyHandler = void (*)(CNotifyPump& self, TNotifyUI& msg);

// One entry of a static message map: notification type, control name (empty
// = any control) and the handler.
struct MessageMapEntry {
  std::string_view type;
  std::string_view control;
  NotifyHandler handler = nullptr;
};

// A class's map: its entries, then its base class's map.
struct MessageMap {
  const MessageMap* base = nullptr;
  std::span<const MessageMapEntry> entries;
};

namespace detail {
template <class M>
struct MemberOf;
template <class C>
struct MemberOf<void (C::*)(TNotifyUI&)> {
  using Class = C;
};
}  // namespace detail

// A map entry calling `Method` (a `void C::Method(TNotifyUI&)` of a class
// derived from CNotifyPump) on the pump that dispatches:
//   static const MessageMapEntry kEntries[] = {
//       OnNotify<&CMyWnd::OnClick>("click"),
//       OnNotify<&CMyWnd::OnSelectChanged>("selectchanged")};
template <auto Method>
MessageMapEntry OnNotify(std::string_view type, std::string_view control = {}) {
  using C = typename detail::MemberOf<decltype(Method)>::Class;
  return {type, control,
          [](CNotifyPump& self, TNotifyUI& msg) { (static_cast<C&>(self).*Method)(msg); }};
}

// Dispatches notifications through a message map, after offering them to
// the virtual window named by the notification.
class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;

  // Registers `pump` (not owned) as the virtual window `name`. False when
  // the name is taken.
  bool AddVirtualWnd(std::string name, CNotifyPump* pump);
  bool RemoveVirtualWnd(std::string_view name);

  // The virtual window named by msg.sVirtualWnd handles the notification
  // when its map has an entry for it; otherwise this pump's map chain does.
  void NotifyPump(TNotifyUI& msg);

  // Calls the first entry of the map chain that matches; false when none.
  bool LoopDispatch(TNotifyUI& msg);

  // The class's static map (with its base chained); nullptr = none.
  virtual const MessageMap* GetMessageMap() const { return nullptr; }

 private:
  std::map<std::string, CNotifyPump*, std::less<>> virtual_wnds_;
};

}  // namespace velmox::kit
