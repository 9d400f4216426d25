// What a Profile needs of the A2B vehicle catalog: a narrow interface that
// the catalog implements and installs, so the Profile's A2B operations build
// and test without it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmox::model {

// Number of output slots of a vehicle's A2B routing table.
inline constexpr int kA2bMixerSlots = 32;

// The vehicle id that means "no vehicle".
inline constexpr char kCustomVehicleId[] = "custom";

// True for an empty id or "custom" in any letter case.
bool IsCustomVehicleId(std::string_view id);

class A2bVehicleSource {
 public:
  virtual ~A2bVehicleSource() = default;

  // Loads the presets when that has not happened yet; true when they are
  // loaded. A source that needs no loading keeps the default.
  virtual bool EnsureLoaded() { return true; }

  // Id of the first preset whose subtype equals `subtype`, loading the
  // catalog first when needed; nullopt when there is none.
  virtual std::optional<std::string> FindVehicleIdBySubtype(int subtype) = 0;

  // Fills `masks` with the vehicle's A2B routing masks for output slots 0..31
  // (the default table 1, 2, ..., 32 when it has none); true only when the
  // vehicle has its own table.
  virtual bool GetMixerInputs(std::string_view vehicleId,
                              std::array<std::int32_t, kA2bMixerSlots>& masks) = 0;
};

// The default routing table: slot i holds i + 1.
std::array<std::int32_t, kA2bMixerSlots> DefaultA2bMixerInputs();

// The source the Profile's A2B operations use. Without an installed source
// no subtype maps to a vehicle and every vehicle has the default table.
A2bVehicleSource* GetA2bVehicleSource();
// Installs `source` (not owned; null removes it). Returns the previous one.
A2bVehicleSource* SetA2bVehicleSource(A2bVehicleSource* source);

}  // namespace velmox::model
