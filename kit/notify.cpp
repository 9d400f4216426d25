// Message-map dispatch.
#include "kit/notify.h"

#include "kit/control.h"

namespace velmox::kit {

bool CNotifyPump::AddVirtualWnd(std::string name, CNotifyPump* pump) {
  // A null pump or a taken name changes nothing: emplace keeps the first registration.
  if (!pump) return false;
  return virtual_wnds_.emplace(std::move(name), pump).second;
}

bool CNotifyPump::RemoveVirtualWnd(std::string_view name) {
  auto it = virtual_wnds_.find(name);
  if (it == virtual_wnds_.end()) return false;
  virtual_wnds_.erase(it);
  return true;
}

void CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (!msg.sVirtualWnd.empty()) {
    auto it = virtual_wnds_.find(msg.sVirtualWnd);
    // Calls LoopDispatch, not NotifyPump, so the virtual window's own virtual windows are not
    // asked. An unknown name or an unmatched type falls through to this pump.
    if (it != virtual_wnds_.end() && it->second->LoopDispatch(msg)) return;
  }
  LoopDispatch(msg);
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const auto& entry : map->entries) {
      if (entry.handler == nullptr || entry.type != msg.sType) continue;
      // An entry that names a control needs a sender with exactly that name; a notification
      // without a sender matches unnamed entries only.
      if (!entry.control.empty() && (!msg.pSender || msg.pSender->GetName() != entry.control)) {
        continue;
      }
      entry.handler(*this, msg);
      return true;
    }
  }
  return false;
}

}  // namespace velmox::kit
