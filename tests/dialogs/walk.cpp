// Seeds, draws and the replayable log of a random walk.
#include "tests/dialogs/walk.h"

#include <cstdlib>
#include <numeric>
#include <string>

namespace velmox::dialogs::testing {
namespace {

// Parsing stops at the first non-digit, so "5:3" reads as 5, and a text with no leading number
// reads as 0.
std::uint64_t Number(const char* text) {
  return std::strtoull(text, nullptr, 10);
}

}  // namespace

WalkPlan PlanWalk(std::vector<std::uint64_t> fixed, int steps) {
  WalkPlan plan{std::move(fixed), steps};
  if (const char* n = std::getenv("VELMOX_WALK_STEPS"); n && *n) {
    plan.steps = static_cast<int>(Number(n));
  }
  // A single seed wins over a range, and either one replaces the fixed seeds.
  if (const char* one = std::getenv("VELMOX_WALK_SEED"); one && *one) {
    plan.seeds = {Number(one)};
  } else if (const char* range = std::getenv("VELMOX_WALK_SEEDS"); range && *range) {
    const std::string text = range;
    const std::size_t colon = text.find(':');
    const std::uint64_t first = Number(text.c_str());
    // "5:3" gives seeds 5, 6 and 7; without a colon the first seed runs alone.
    const std::uint64_t count = colon == std::string::npos ? 1 : Number(text.c_str() + colon + 1);
    plan.seeds.clear();
    for (std::uint64_t s = 0; s < count; ++s) plan.seeds.push_back(first + s);
  }
  return plan;
}

// Weights are taken off the draw until it reaches zero or less. With {2, 0, 3}, draws 1 and 2 pick
// index 0 and draws 3 to 5 pick index 2; a zero weight is passed over.
int Walk::Weighted(const std::vector<int>& weights) {
  const int total = std::accumulate(weights.begin(), weights.end(), 0);
  int at = Draw(1, total);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    at -= weights[i];
    if (at <= 0) return static_cast<int>(i);
  }
  return static_cast<int>(weights.size()) - 1;
}

void Walk::Step(std::string what) {
  log_.push_back(std::move(what));
}

// Extends the latest entry instead of adding one, because Replay takes the log's length as the
// step count.
void Walk::Also(std::string_view what) {
  if (log_.empty()) return Step(std::string(what));
  log_.back() += "; " + std::string(what);
}

std::string Walk::Replay(std::string_view failure) const {
  std::string out = name_ + ", seed " + std::to_string(seed_) + ", step " +
                    std::to_string(log_.size()) + ": " + std::string(failure) + "\nsteps:\n";
  for (std::size_t i = 0; i < log_.size(); ++i) {
    out += "  " + std::to_string(i + 1) + ". " + log_[i] + "\n";
  }
  // PlanWalk reads both variables back, so the rerun ends at the last logged step.
  out += "replay: VELMOX_WALK_SEED=" + std::to_string(seed_) +
         " VELMOX_WALK_STEPS=" + std::to_string(log_.size()) + " and this test alone\n";
  return out;
}

}  // namespace velmox::dialogs::testing
