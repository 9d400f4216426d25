// The installed A2B vehicle source and the "custom" id test.
#include "model/a2b_source.h"

#include <atomic>
#include <cctype>

namespace velmox::model {
namespace {
// Null until a source is installed, so a caller must test what it loads.
std::atomic<A2bVehicleSource*> gSource{nullptr};
}  // namespace

bool IsCustomVehicleId(std::string_view id) {
  if (id.empty()) return true;
  std::string_view custom = kCustomVehicleId;
  if (id.size() != custom.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Only the id is lowered, so kCustomVehicleId must stay lower case; the cast keeps tolower
    // from receiving a negative value, which is undefined.
    if (std::tolower(static_cast<unsigned char>(id[i])) != custom[i]) return false;
  }
  return true;
}

std::array<std::int32_t, kA2bMixerSlots> DefaultA2bMixerInputs() {
  std::array<std::int32_t, kA2bMixerSlots> masks{};
  for (int i = 0; i < kA2bMixerSlots; ++i) masks[i] = i + 1;
  return masks;
}

A2bVehicleSource* GetA2bVehicleSource() {
  return gSource.load(std::memory_order_acquire);
}

A2bVehicleSource* SetA2bVehicleSource(A2bVehicleSource* source) {
  // The release half pairs with the acquire load above: a reader that gets the new pointer also
  // sees what was written to the source before.
  return gSource.exchange(source, std::memory_order_acq_rel);
}

}  // namespace velmox::model
