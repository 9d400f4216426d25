// The A2B vehicle catalog: vehicle presets read from the skin data manifest
// "vehicle/a2b_vehicles.json", with look-ups by id and subtype, channel labels,
// default mixer routing and the paths of each vehicle's built-in files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/a2b_source.h"

namespace velmox::model {

class SkinData;
class Profile;

// The manifest, relative to the skin data folder.
inline constexpr std::string_view kA2bManifestName = "vehicle/a2b_vehicles.json";

struct ChannelNameKeys {
  std::string name_key;
  std::string name_key_short;
  friend bool operator==(const ChannelNameKeys&, const ChannelNameKeys&) = default;
};

// One vehicle of the catalog. A plain value: copies are deep.
struct VehiclePreset {
  std::string id;
  int subtype = 0;
  std::string fw_file;
  std::string spf_file;  // may be empty
  std::string name_key;
  std::array<ChannelNameKeys, kA2bMixerSlots> channel_names{};  // index = channel - 1
  std::array<std::int32_t, kA2bMixerSlots> mixer_inputs = DefaultA2bMixerInputs();
  std::uint8_t has_mixer_inputs = 0;  // 1 when the manifest gave 1 to 32 masks
  friend bool operator==(const VehiclePreset&, const VehiclePreset&) = default;
};

// Parses manifest text into presets in manifest order. Elements that are not
// objects or lack "id", "fw_file" or "name_key" strings are skipped. Returns
// the presets (empty for text that is not a manifest). Pure apart from logs.
std::vector<VehiclePreset> ParseA2bManifest(std::string_view json);

// What the device link knows of the A2B system of the open unit. Implemented
// by the device layer; the catalog only reads it.
class A2bLinkState {
 public:
  virtual ~A2bLinkState() = default;
  // True and the subtype when a unit is open and its A2B control block is
  // valid.
  virtual bool GetOpenA2bSubtype(std::uint8_t& subtype) const = 0;
};

// The per-device Profile cache as the catalog needs it. Implemented by the
// session layer.
class A2bCachedSubtype {
 public:
  virtual ~A2bCachedSubtype() = default;
  // True and the subtype when a device is selected and its cached Profile's
  // A2B control-valid byte is set (read under the cache's lock).
  virtual bool GetSelectedDeviceA2bSubtype(std::uint8_t& subtype) const = 0;
};

// The process-wide list of vehicle presets, loaded on first use.
//
// Thread safety: every member may be called from any thread. A load is
// serialised; once loaded the catalog is not read again by EnsureLoaded.
// Look-ups return copies, never references into the list, so an explicit
// Load() on another thread never invalidates what a caller holds.
//
// The catalog is the Profile's A2bVehicleSource: the process-wide catalog
// installs itself as that source when it is first used and no other source
// is installed, so the shell calls Instance() once at start-up.
class A2BPresetCatalog : public A2bVehicleSource {
 public:
  // The process-wide catalog, reading CurrentSkinData(). Thread-safe first
  // construction; lives until exit.
  static A2BPresetCatalog& Instance();

  // A catalog over `skin` (nullptr: CurrentSkinData() at each load). Tests
  // build their own.
  explicit A2BPresetCatalog(SkinData* skin = nullptr);

  A2BPresetCatalog(const A2BPresetCatalog&) = delete;
  A2BPresetCatalog& operator=(const A2BPresetCatalog&) = delete;

  // True when loaded; loads on the first call and after a failed load.
  bool EnsureLoaded() override;

  // Reads the manifest again and replaces the list. True when it held at
  // least one preset; a failed load leaves the list empty and not loaded.
  bool Load();

  // Replaces the list with the presets of `json`. True when there is one.
  bool ParseManifest(std::string_view json);

  bool IsLoaded() const;
  int GetPresetCount() const;
  // A copy of the preset at `index`, or nullopt outside 0..count-1.
  std::optional<VehiclePreset> GetPreset(int index) const;
  // Index of the preset whose id matches (ignoring case), or -1.
  int FindPresetIndexById(std::optional<std::string_view> id) const;
  std::optional<VehiclePreset> FindPreset(std::optional<std::string_view> id) const;
  // Index of the first preset with this subtype, or -1.
  int FindPresetIndexBySubtype(int subtype) const;

  // True for no id, an empty id or "custom" in any letter case.
  static bool IsCustomId(std::optional<std::string_view> id) {
    return !id || IsCustomVehicleId(*id);
  }

  // The display text of A2B channel `channel` (1..32, and at most the current
  // model's A2B input count) in the current language; false and an empty
  // text when the vehicle, the key or the text is missing.
  bool GetChannelDisplayLabel(std::optional<std::string_view> id, int channel, bool short_label,
                              std::string& out) const;

  // The vehicle's A2B routing masks. `out` always holds a table (the default
  // one unless the vehicle has its own, which gives true). An empty id is
  // the custom vehicle.
  bool GetMixerInputs(std::string_view vehicleId,
                      std::array<std::int32_t, kA2bMixerSlots>& out) override;

  // Id of the first preset with this subtype, loading the catalog first.
  std::optional<std::string> FindVehicleIdBySubtype(int subtype) override;

  // Path of the vehicle's built-in firmware file inside the skin data
  // folder. True when the path could be formed (the file may be missing);
  // a name that leaves the folder is refused.
  bool ResolveBuiltinFwPath(std::optional<std::string_view> id, std::filesystem::path& out);

  // Path of the vehicle's built-in scene file. True only when the vehicle
  // has one, the path stays inside the skin data folder and the file exists.
  bool ResolveBuiltinSpfPath(std::optional<std::string_view> id, std::filesystem::path& out);

 private:
  using List = std::vector<VehiclePreset>;
  bool LoadLocked();  // load_mutex_ held
  std::shared_ptr<const List> Snapshot() const;
  void Replace(std::shared_ptr<const List> list, bool loaded);
  SkinData& Skin() const;
  bool ResolvePresetFile(const char* what, std::string_view id_text, const std::string& file,
                         std::filesystem::path& out);

  SkinData* skin_;
  std::mutex load_mutex_;          // serialises loads; taken before list_mutex_
  mutable std::mutex list_mutex_;  // guards list_ and loaded_
  std::shared_ptr<const List> list_;
  bool loaded_ = false;
};

// The vehicle id remembered in the settings file ("a2b_vehicle_id" of
// section "config", at most 64 characters), or "custom" when none is set.
std::string ReadIniVehicleId();

// The A2B subtype of the device: from `profile` when its control-valid byte
// is set, else from the open unit's A2B control block, else from the cached
// Profile of the selected device. Any source may be null. False when no
// subtype is known.
bool GetDeviceA2bSubtype(const Profile* profile, const A2bLinkState* link,
                         const A2bCachedSubtype* cache, std::uint8_t& out);

// The id of the vehicle whose subtype the device reports, or "custom".
std::string GetDeviceVehicleId(const Profile* profile, const A2bLinkState* link,
                               const A2bCachedSubtype* cache);

}  // namespace velmox::model
