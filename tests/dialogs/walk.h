// Seeded random walks through a window's real events: the seeds a walk runs
// (a fixed set, or the ones the environment names), its random draws, and
// the log of its steps that a failure prints, so that a failing walk is
// replayed from its seed alone.
//
//   VELMOX_WALK_SEED=<n>          run only seed n (a failure's replay)
//   VELMOX_WALK_SEEDS=<first>:<count>  run count seeds from first (the soak)
//   VELMOX_WALK_STEPS=<n>         steps per seed
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::dialogs::testing {

struct WalkPlan {
  std::vector<std::uint64_t> seeds;
  int steps = 0;
};

// The seeds and length a walk runs: `fixed` and `steps` unless the
// environment names others.
WalkPlan PlanWalk(std::vector<std::uint64_t> fixed, int steps);

// A walk's random draws and its log.
class Walk {
 public:
  Walk(std::string name, std::uint64_t seed) : name_(std::move(name)), seed_(seed), rng_(seed) {}

  // A whole number from lo to hi, both included.
  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Draw(1, 100) <= percent; }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(Draw(0, static_cast<int>(from.size()) - 1))];
  }
  // An index drawn by weight.
  int Weighted(const std::vector<int>& weights);

  // The step about to run ("click edit_ch_volume_2"), numbered.
  void Step(std::string what);
  // What else happened in the step running, added to its line.
  void Also(std::string_view what);
  // What a failure prints: the walk, its seed, every step so far, and the
  // command that replays it.
  std::string Replay(std::string_view failure) const;
  std::uint64_t seed() const { return seed_; }
  int steps() const { return static_cast<int>(log_.size()); }

 private:
  std::string name_;
  std::uint64_t seed_;
  std::mt19937_64 rng_;
  std::vector<std::string> log_;
};

}  // namespace velmox::dialogs::testing
