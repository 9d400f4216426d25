// Win32-style synchronisation objects over the standard library: events,
// counting semaphores and wait-any, all timed through CurrentClock().
#pragma once

#include <memory>
#include <span>

#include "platform/clock.h"

namespace velmox::platform {

// Something WaitAny can wait on.
class Waitable {
 public:
  virtual ~Waitable() = default;
};

// A Win32 event: manual reset (stays set until Reset) or auto reset (one
// waiter consumes it).
class Event : public Waitable {
 public:
  explicit Event(bool manual_reset, bool initially_set = false);
  ~Event() override;
  void Set();
  void Reset();
  // True when signalled within `timeout` (consumes an auto-reset signal).
  bool Wait(Millis timeout = kInfinite);
  bool IsSet() const;

  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore with a maximum, as CreateSemaphore.
class Semaphore : public Waitable {
 public:
  Semaphore(long initial, long maximum);
  ~Semaphore() override;
  // Adds `count`; false (and no change) when that would pass the maximum.
  bool Release(long count = 1);
  // True when a count was taken within `timeout`.
  bool Wait(Millis timeout = kInfinite);
  // Takes every available count; returns how many.
  long Drain();

  struct State;
  std::shared_ptr<State> state_;
};

// WaitForMultipleObjects(wait any): the index of the first signalled object
// (consuming an auto-reset event's signal or one semaphore count), or -1 on
// time-out.
int WaitAny(std::span<Waitable* const> objects, Millis timeout);

}  // namespace velmox::platform
