// The motion of the mixer's level meters between the unit's replies. Each
// meter gets a new level about once a second; shown as it comes, a meter
// would jump once a second. Here a meter rises to a louder level at once
// (the attack of a peak meter, faster than one frame), holds its peak
// briefly when the level drops and then eases down to it, so the display
// falls smoothly and shows the peak a moment longer. A meter
// whose shown level equals its latest reply is still, and when every meter
// is still nothing needs drawing.
//
// Headless and time-driven: the window steps it on its frame timer with the
// current clock's time, tests with a manual clock. UI thread only.
#pragma once

#include <array>
#include <chrono>

#include "platform/clock.h"

namespace velmox::dialogs {

class MeterBallistics {
 public:
  // Meters: input noise meters 0..33, then output meters 34..65.
  static constexpr int kInputs = 34;
  static constexpr int kOutputs = 32;
  static constexpr int kMeters = kInputs + kOutputs;
  static constexpr int OutputMeter(int output) { return kInputs + output; }

  // A fall starts after kHold and eases out (fast, then slowing) to the new
  // level in kFall, well before the next reply.
  static constexpr platform::Millis kHold{120};
  static constexpr platform::Millis kFall{360};
  // The shortest frame interval while something moves: 30 frames a second,
  // a level meter's usual refresh. The eased fall reads as smooth at that
  // rate, and every frame costs the program and the X server alike (a 34 x 32
  // mixer swinging at 60 frames a second took twice the CPU for no reading
  // the eye can use).
  static constexpr platform::Millis kFrame{33};

  // Puts `meter` at rest on `level` (what its control shows now).
  void Place(int meter, int level);
  // A new level for `meter` at `now` (the meter's own units): a louder one
  // is shown at once, a quieter one is reached by steps. Returns true when
  // the meter has to move to show it.
  bool SetTarget(int meter, int level, platform::TimePoint now);
  // Where every meter is at `now`. Returns true while any meter still moves.
  bool Step(platform::TimePoint now);
  // How long after `now` a moving meter next shows another whole unit (at
  // least one frame), so the window draws only frames that change
  // something: none during a hold, few in the slow end of a fall.
  platform::Millis NextFrame(platform::TimePoint now) const;
  // The level `meter` shows (whole units, as the meter draws them).
  int Shown(int meter) const;
  int Target(int meter) const;
  bool Moving() const;
  // Every meter at rest where it is shown (the window has closed or the
  // unit went away).
  void Stop();

 private:
  struct Meter {
    float shown = 0;
    int target = 0;
    bool moving = false;
    float from = 0;                 // where the current fall starts
    platform::TimePoint peak_at{};  // when it starts
  };
  std::array<Meter, kMeters> meters_{};
  platform::TimePoint last_{};
  int moving_ = 0;
};

}  // namespace velmox::dialogs
