// The skin-change observer: a publisher that windows subscribe to so that a
// new background colour or image can be pushed to all of them. Receivers are
// kept in attach order under increasing keys; a receiver remembers the
// observers it is attached to.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velmox::ui {

struct SkinChangedParam {
  bool use_color = false;     // true: bkcolor, false: bkimage
  std::uint32_t bkcolor = 0;  // as the kit's "bkcolor" attribute (ARGB)
  std::string bkimage;        // image description
};

template <class R, class P>
class ReceiverImplBase;

template <class R, class P>
class ObserverImplBase {
 public:
  using Receiver = ReceiverImplBase<R, P>;
  virtual ~ObserverImplBase() = default;

  // A null receiver is ignored; otherwise stored under the next key and told
  // through OnAttached.
  virtual void Attach(Receiver* receiver) {
    if (!receiver) return;
    receivers_[next_key_] = receiver;
    receiver->OnAttached(this);
    ++next_key_;
  }
  // Removes the first entry, in key order, that holds `receiver`.
  virtual void Detach(Receiver* receiver) {
    if (!receiver) return;
    for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
      if (it->second == receiver) {
        receivers_.erase(it);
        return;
      }
    }
  }
  virtual R SendToAll(P param) {
    for (auto& [key, receiver] : receivers_) receiver->OnSkinChange(param);
    return R{};
  }
  virtual R AskAll(P param) {
    for (auto& [key, receiver] : receivers_) receiver->OnAsk(param, this);
    return R{};
  }
  std::size_t ReceiverCount() const { return receivers_.size(); }

 private:
  std::map<std::int32_t, Receiver*> receivers_;
  std::int32_t next_key_ = 0;
};

template <class R, class P>
class ReceiverImplBase {
 public:
  using Observer = ObserverImplBase<R, P>;
  virtual ~ReceiverImplBase() = default;

  // Remembers the observer; returns the receiver's new next key.
  virtual int OnAttached(Observer* observer) {
    observers_[next_key_] = observer;
    return ++next_key_;
  }
  virtual void DetachFromAll() {
    for (auto& [key, observer] : observers_) observer->Detach(this);
  }
  virtual R OnSkinChange(P param) {
    (void)param;
    return R{};
  }
  virtual R OnAsk(P param, Observer* observer) {
    (void)param;
    (void)observer;
    return R{};
  }

 private:
  std::map<std::int32_t, Observer*> observers_;
  std::int32_t next_key_ = 0;
};

using ObserverImpl = ObserverImplBase<int, SkinChangedParam>;
using ReceiverImpl = ReceiverImplBase<int, SkinChangedParam>;

// The process-wide observer (the main window attaches to it).
ObserverImpl& SkinChangeObserver();

}  // namespace velmox::ui
