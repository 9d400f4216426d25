// The generic value store of the emulated amplifier: every setting a command
// writes is kept as numbers under a key, and read replies are encoded from
// those numbers (never echoed from the bytes that were written).
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>

namespace velmox::emulator {

// Where one value lives. Handlers choose the fields they need; unused ones
// stay 0. `scene` 0 is the current scene, 1 to 10 the stored scenes; values
// that belong to no scene use kGlobalScene.
struct ValueKey {
  std::uint8_t group = 0;
  std::uint8_t command = 0;
  std::uint8_t scene = 0;
  std::uint8_t source = 0;
  std::uint16_t index = 0;  // channel, input, output pair...
  std::uint16_t sub = 0;    // band, second index...
  std::uint8_t field = 0;   // which number of a multi-number value (frequency, Q, gain...)

  friend auto operator<=>(const ValueKey&, const ValueKey&) = default;
};

inline constexpr std::uint8_t kGlobalScene = 0xFF;

class StateStore {
 public:
  std::optional<double> Find(const ValueKey& key) const;
  // The stored value, or `fallback` when none was stored.
  double Get(const ValueKey& key, double fallback = 0) const;
  void Set(const ValueKey& key, double value);
  void Erase(const ValueKey& key);

  // Replaces every value of scene `to` by a copy of scene `from`.
  void CopyScene(std::uint8_t from, std::uint8_t to);
  void ClearScene(std::uint8_t scene);
  void Clear();
  std::size_t Size() const { return values_.size(); }

 private:
  std::map<ValueKey, double> values_;
};

}  // namespace velmox::emulator
