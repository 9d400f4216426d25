// The A2B vehicle catalog: manifest parsing, look-ups and built-in file paths.
#include "model/a2b_catalog.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/skin_data.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace velmox::model {
namespace fs = std::filesystem;

namespace {

// Turns a JSON manifest of vehicle presets into an immutable shared list and answers look-ups by
// index, id or subtype, along with channel labels and built-in file paths. A load reads the
// manifest through the skin data, parses it and swaps in the new list, while look-ups work on a
// snapshot that a swap cannot disturb. load_mutex_ serialises loads and is taken before
// list_mutex_, which guards the list pointer and the loaded flag. The plain look-ups do not load
// anything themselves, so EnsureLoaded or Load has to run before they can find a preset.
struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads b for as many characters as a has. The casts
  // are needed since std::tolower is undefined for negative char values, which UTF-8 bytes can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The id as a log text: "null" for no id.
std::string IdText(std::optional<std::string_view> id) {
  return id ? std::string(*id) : std::string("null");
}

// The returned pointer belongs to the cJSON tree and dies with it, so callers copy the text. A
// missing member and one that is not a string both give null.
const char* StringMember(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A JSON number as an int, saturating instead of overflowing.
int NumberAsInt(const cJSON* item) {
  // cJSON clamps while parsing, so 3000000000 reads as 2147483647; a fraction is cut off, so 2.9
  // reads as 2.
  return item->valueint;
}

std::optional<VehiclePreset> ParsePreset(const cJSON* element) {
  if (!cJSON_IsObject(element)) return std::nullopt;
  const char* id = StringMember(element, "id");
  const char* fw = StringMember(element, "fw_file");
  const char* name = StringMember(element, "name_key");
  // These three are required, and an entry without one is dropped whole. An empty string still
  // passes, as only a missing or non-string member gives null.
  if (!id || !fw || !name) return std::nullopt;

  VehiclePreset preset;
  preset.id = id;
  preset.fw_file = fw;
  preset.name_key = name;
  const cJSON* subtype = cJSON_GetObjectItemCaseSensitive(element, "subtype");
  // An entry without a numeric subtype gets 0 and is then indistinguishable from one that states
  // 0.
  preset.subtype = cJSON_IsNumber(subtype) ? NumberAsInt(subtype) : 0;
  if (const char* spf = StringMember(element, "spf_file")) preset.spf_file = spf;

  const cJSON* names = cJSON_GetObjectItemCaseSensitive(element, "channel_names");
  if (cJSON_IsObject(names)) {
    for (int ch = 1; ch <= kA2bMixerSlots; ++ch) {
      // Member names are channel numbers counted from 1, so "1" fills slot 0. Channels that are
      // not listed keep empty keys.
      const cJSON* entry = cJSON_GetObjectItemCaseSensitive(names, std::to_string(ch).c_str());
      if (!cJSON_IsObject(entry)) continue;
      auto& slot = preset.channel_names[static_cast<std::size_t>(ch - 1)];
      if (const char* key = StringMember(entry, "name_key")) slot.name_key = key;
      if (const char* key = StringMember(entry, "name_key_short")) slot.name_key_short = key;
    }
  }

  const cJSON* mixer = cJSON_GetObjectItemCaseSensitive(element, "mixer_inputs");
  if (cJSON_IsArray(mixer)) {
    const int count = cJSON_GetArraySize(mixer);
    // An overlong list is refused whole, not truncated. This check is also what keeps the index of
    // the copy loop below inside the fixed array.
    if (count > kA2bMixerSlots) {
      ModelLog("[A2B] ParseManifest id=%s mixer_inputs count=%d > storage=%d -> use default\n",
               preset.id.c_str(), count, kA2bMixerSlots);
    } else if (count > 0) {
      // Checked in a pass of its own before anything is copied, so a list such as [1, 2, "x"]
      // leaves the preset's array untouched instead of half filled.
      bool all_numbers = true;
      const cJSON* item = nullptr;
      cJSON_ArrayForEach(item, mixer) {
        if (!cJSON_IsNumber(item)) all_numbers = false;
      }
      if (all_numbers) {
        int i = 0;
        cJSON_ArrayForEach(item, mixer) {
          preset.mixer_inputs[static_cast<std::size_t>(i++)] = NumberAsInt(item);
        }
        // Set only after a full copy, as GetMixerInputs uses the array only when this flag is on.
        // A list of three numbers fills slots 0 to 2 and leaves the others at their initial
        // values.
        preset.has_mixer_inputs = 1;
      } else {
        ModelLog("[A2B] ParseManifest id=%s mixer_inputs invalid/empty -> use default\n",
                 preset.id.c_str());
      }
    }
  }
  return preset;
}

}  // namespace

// Empty text, malformed JSON or a missing "vehicles" array all give an empty list. Rejected
// entries leave no gap: if the second of three is dropped, the third gets index 1.
std::vector<VehiclePreset> ParseA2bManifest(std::string_view json) {
  std::vector<VehiclePreset> presets;
  if (json.empty()) return presets;
  JsonPtr root(cJSON_ParseWithLength(json.data(), json.size()));
  if (!root) return presets;
  const cJSON* vehicles = cJSON_GetObjectItemCaseSensitive(root.get(), "vehicles");
  if (!cJSON_IsArray(vehicles)) return presets;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, vehicles) {
    if (auto preset = ParsePreset(element)) presets.push_back(std::move(*preset));
  }
  return presets;
}

A2BPresetCatalog& A2BPresetCatalog::Instance() {
  // The initialiser runs once, on the first call, so the catalog registers itself as vehicle
  // source at most once and leaves a source that was set earlier in place.
  static A2BPresetCatalog& catalog = []() -> A2BPresetCatalog& {
    static A2BPresetCatalog instance;
    if (!GetA2bVehicleSource()) SetA2bVehicleSource(&instance);
    return instance;
  }();
  return catalog;
}

// The list starts empty, not null, so look-ups made before a load can dereference their snapshot.
A2BPresetCatalog::A2BPresetCatalog(SkinData* skin)
    : skin_(skin), list_(std::make_shared<const List>()) {}

SkinData& A2BPresetCatalog::Skin() const {
  // Without a skin of its own the catalog asks for the current one on each call and keeps no
  // reference to it.
  return skin_ ? *skin_ : CurrentSkinData();
}

// The copied pointer keeps its list alive after the lock is released, even if Replace swaps in
// another one meanwhile.
std::shared_ptr<const A2BPresetCatalog::List> A2BPresetCatalog::Snapshot() const {
  std::lock_guard lock(list_mutex_);
  return list_;
}

// The list and its flag change under one lock, so that no reader sees the new flag with the old
// list in place.
void A2BPresetCatalog::Replace(std::shared_ptr<const List> list, bool loaded) {
  std::lock_guard lock(list_mutex_);
  list_ = std::move(list);
  loaded_ = loaded;
}

bool A2BPresetCatalog::IsLoaded() const {
  std::lock_guard lock(list_mutex_);
  return loaded_;
}

// The first check spares callers the load mutex once presets are there. A failed load leaves the
// flag off, so the next call tries again.
bool A2BPresetCatalog::EnsureLoaded() {
  if (IsLoaded()) return true;
  std::lock_guard lock(load_mutex_);
  if (IsLoaded()) return true;  // another thread loaded it while we waited
  return LoadLocked();
}

bool A2BPresetCatalog::Load() {
  std::lock_guard lock(load_mutex_);
  return LoadLocked();
}

// The caller must hold load_mutex_.
bool A2BPresetCatalog::LoadLocked() {
  // The new list replaces the old one only when the load ends, so readers
  // that do not wait for the load keep seeing the old presets meanwhile.
  auto fail = [this] {
    Replace(std::make_shared<const List>(), false);
    return false;
  };
  SkinData& skin = Skin();
  const std::string manifest(kA2bManifestName);
  const auto path = skin.ResolveSkinDataPath(manifest);
  std::error_code ec;
  const bool exists = path && fs::exists(*path, ec);
  ModelLog("[A2B] Load %s try: %s exists=%d resource_type=%d\n", manifest.c_str(),
           path ? path->c_str() : "(unresolved)", exists ? 1 : 0, skin.ResourceType());

  std::vector<std::uint8_t> bytes;
  // Each fallback runs only when the read before it failed: first a plain read, then one after
  // EnsureOnDisk, and last one after a forced new extraction.
  if (!skin.ReadSkinDataFile(manifest, bytes)) {
    if (!skin.EnsureOnDisk()) return fail();
    if (!skin.ReadSkinDataFile(manifest, bytes)) {
      ModelLog("[A2B] Load %s missing after EnsureOnDisk, ForceRefreshExtract\n", manifest.c_str());
      if (!skin.ForceRefreshExtract()) return fail();
      if (!skin.ReadSkinDataFile(manifest, bytes)) return fail();
    }
    const auto retry_path = skin.ResolveSkinDataPath(manifest);
    const bool retry_exists = retry_path && fs::exists(*retry_path, ec);
    ModelLog("[A2B] Load %s retry: %s exists=%d data_root=%s\n", manifest.c_str(),
             retry_path ? retry_path->c_str() : "(unresolved)", retry_exists ? 1 : 0,
             skin.GetSkinDataRoot().c_str());
  }
  // The buffer's last byte is not part of the text, so 101 bytes give 100 characters. The test for
  // an empty buffer keeps size() - 1 from wrapping around.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              bytes.empty() ? 0 : bytes.size() - 1);
  // No fail() is needed here, since ParseManifest has already stored the empty list and cleared
  // the flag.
  if (!ParseManifest(text)) return false;
  ModelLog("[A2B] Load ok presets=%d\n", GetPresetCount());
  return true;
}

// A manifest without a usable preset still replaces the old list, but counts as not loaded.
bool A2BPresetCatalog::ParseManifest(std::string_view json) {
  auto list = std::make_shared<const List>(ParseA2bManifest(json));
  const bool any = !list->empty();
  Replace(std::move(list), any);
  return any;
}

int A2BPresetCatalog::GetPresetCount() const {
  return static_cast<int>(Snapshot()->size());
}

// Returns a copy, which stays valid after the list is replaced. A negative index gives no preset,
// so the -1 of a failed search can be passed straight in.
std::optional<VehiclePreset> A2BPresetCatalog::GetPreset(int index) const {
  const auto list = Snapshot();
  if (index < 0 || index >= static_cast<int>(list->size())) return std::nullopt;
  return (*list)[static_cast<std::size_t>(index)];
}

// Ids are compared without regard to case, and the first match in manifest order wins.
int A2BPresetCatalog::FindPresetIndexById(std::optional<std::string_view> id) const {
  if (id) {
    const auto list = Snapshot();
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (EqualsIgnoringCase((*list)[i].id, *id)) return static_cast<int>(i);
    }
  }
  ModelLog("[A2B] FindPresetIndexById id=%s -> idx=-1\n", IdText(id).c_str());
  return -1;
}

std::optional<VehiclePreset> A2BPresetCatalog::FindPreset(
    std::optional<std::string_view> id) const {
  if (!id) return std::nullopt;
  const auto list = Snapshot();
  for (const VehiclePreset& preset : *list) {
    if (EqualsIgnoringCase(preset.id, *id)) return preset;
  }
  return std::nullopt;
}

// When several presets share a subtype, the first in manifest order is taken.
int A2BPresetCatalog::FindPresetIndexBySubtype(int subtype) const {
  const auto list = Snapshot();
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].subtype == subtype) {
      ModelLog("[A2B] FindPresetIndexBySubtype subtype=0x%02x -> idx=%d id=%s\n", subtype,
               static_cast<int>(i), (*list)[i].id.c_str());
      return static_cast<int>(i);
    }
  }
  ModelLog("[A2B] FindPresetIndexBySubtype subtype=0x%02x -> idx=-1\n", subtype);
  return -1;
}

bool A2BPresetCatalog::GetMixerInputs(std::string_view id,
                                      std::array<std::int32_t, kA2bMixerSlots>& out) {
  // Filled with the defaults first, so out is usable whatever is returned; true means only that
  // the preset supplied its own inputs.
  out = DefaultA2bMixerInputs();
  const std::string text(id);
  if (IsCustomId(id)) {
    ModelLog("[A2B] GetMixerInputs vehicle=%s -> default (custom)\n", text.c_str());
    return false;
  }
  const auto preset = FindPreset(id);
  if (preset && preset->has_mixer_inputs) {
    out = preset->mixer_inputs;
    ModelLog("[A2B] GetMixerInputs vehicle=%s -> preset mixer_inputs\n", text.c_str());
    return true;
  }
  ModelLog("[A2B] GetMixerInputs vehicle=%s -> default (no mixer_inputs)\n", text.c_str());
  return false;
}

std::optional<std::string> A2BPresetCatalog::FindVehicleIdBySubtype(int subtype) {
  EnsureLoaded();
  const auto list = Snapshot();
  const int index = FindPresetIndexBySubtype(subtype);
  // The search takes its own snapshot, so the index is checked against this list before use.
  if (index < 0 || index >= static_cast<int>(list->size())) return std::nullopt;
  return (*list)[static_cast<std::size_t>(index)].id;
}

bool A2BPresetCatalog::GetChannelDisplayLabel(std::optional<std::string_view> id, int channel,
                                              bool short_label, std::string& out) const {
  // Cleared up front so that each false return leaves an empty label.
  out.clear();
  if (IsCustomId(id)) return false;
  const std::string text = IdText(id);
  const int shorted = short_label ? 1 : 0;
  // Channels count from 1 and must fit both the current model and the array, whose slot is channel
  // - 1.
  if (channel < 1 || channel > CurrentModel().mA2B_INPUT_CHANNEL_NUMBER ||
      channel > kA2bMixerSlots) {
    ModelLog("[A2B] GetChannelDisplayLabel vehicle=%s ch=%d short=%d -> miss (range)\n",
             text.c_str(), channel, shorted);
    return false;
  }
  const auto preset = FindPreset(id);
  if (!preset) {
    ModelLog("[A2B] GetChannelDisplayLabel vehicle=%s ch=%d short=%d -> miss (no_preset)\n",
             text.c_str(), channel, shorted);
    return false;
  }
  const ChannelNameKeys& keys = preset->channel_names[static_cast<std::size_t>(channel - 1)];
  // The long and short names do not stand in for each other: a missing short key is a miss even
  // when the long one is set.
  const std::string& key = short_label ? keys.name_key_short : keys.name_key;
  if (key.empty()) {
    ModelLog("[A2B] GetChannelDisplayLabel vehicle=%s ch=%d short=%d -> miss (empty_key)\n",
             text.c_str(), channel, shorted);
    return false;
  }
  out = CurrentTextSource().LookupText("${" + key + "}");
  if (out.empty()) {
    ModelLog("[A2B] GetChannelDisplayLabel vehicle=%s ch=%d short=%d key=%s -> miss (no_text)\n",
             text.c_str(), channel, shorted, key.c_str());
    return false;
  }
  return true;
}

// True means the path could be resolved, not that the file exists; existence is only logged here.
// The what argument affects nothing but the log text.
bool A2BPresetCatalog::ResolvePresetFile(const char* what, std::string_view id_text,
                                         const std::string& file, fs::path& out) {
  SkinData& skin = Skin();
  // Resources that are not plain files are put on disk first, so that the resolved path has a file
  // to point to.
  if (skin.ResourceType() != kSkinResourcePlainFiles) skin.EnsureOnDisk();
  const auto path = skin.ResolveSkinDataPath(file);
  std::error_code ec;
  const bool exists = path && fs::exists(*path, ec);
  const std::string id(id_text);
  ModelLog("[A2B] ResolveBuiltin%sPath vehicle=%s %s=%s -> %s exists=%d\n",
           std::string_view(what) == "fw" ? "Fw" : "Spf", id.c_str(), what, file.c_str(),
           path ? path->c_str() : "(unresolved)", exists ? 1 : 0);
  if (!path) return false;
  out = *path;
  return true;
}

bool A2BPresetCatalog::ResolveBuiltinFwPath(std::optional<std::string_view> id, fs::path& out) {
  out.clear();
  const auto preset = FindPreset(id);
  if (!preset) {
    ModelLog("[A2B] ResolveBuiltinFwPath vehicle=%s -> fail (no_preset)\n", IdText(id).c_str());
    return false;
  }
  return ResolvePresetFile("fw", IdText(id), preset->fw_file, out);
}

bool A2BPresetCatalog::ResolveBuiltinSpfPath(std::optional<std::string_view> id, fs::path& out) {
  out.clear();
  const auto preset = FindPreset(id);
  if (!preset) {
    ModelLog("[A2B] ResolveBuiltinSpfPath vehicle=%s -> fail (no_preset)\n", IdText(id).c_str());
    return false;
  }
  if (preset->spf_file.empty()) {
    ModelLog("[A2B] ResolveBuiltinSpfPath vehicle=%s -> no SPF mapping\n", IdText(id).c_str());
    return false;
  }
  if (!ResolvePresetFile("spf", IdText(id), preset->spf_file, out)) return false;
  std::error_code ec;
  // Unlike the firmware path, an SPF path is returned only if its file exists; otherwise out is
  // emptied again.
  if (!fs::exists(out, ec)) {
    out.clear();
    return false;
  }
  return true;
}

std::string ReadIniVehicleId() {
  std::string id =
      platform::GetPrivateProfileString("config", "a2b_vehicle_id", "", platform::GetIniFilePath());
  if (id.empty()) return kCustomVehicleId;
  // At most 64 characters, never splitting one.
  const std::u16string wide = platform::Utf8ToUtf16(id);
  // Length is counted in UTF-16 units. If the 64th unit is a high surrogate, its partner would be
  // cut off, so the cut moves back to 63 units. Shorter ids are returned as read.
  if (wide.size() > 64) {
    std::size_t end = 64;
    if (end > 0 && wide[end - 1] >= 0xD800 && wide[end - 1] <= 0xDBFF) --end;
    id = platform::Utf16ToUtf8(std::u16string_view(wide).substr(0, end));
  }
  return id;
}

// Sources are asked in a fixed order: the profile's value when marked valid, then the open link,
// then the cache. Null sources are skipped, and out is left unchanged when none answers.
bool GetDeviceA2bSubtype(const Profile* profile, const A2bLinkState* link,
                         const A2bCachedSubtype* cache, std::uint8_t& out) {
  if (profile && profile->a2bCtrlValid) {
    out = profile->a2bSubtype;
    return true;
  }
  std::uint8_t subtype = 0;
  if (link && link->GetOpenA2bSubtype(subtype)) {
    out = subtype;
    return true;
  }
  if (cache && cache->GetSelectedDeviceA2bSubtype(subtype)) {
    out = subtype;
    return true;
  }
  return false;
}

std::string GetDeviceVehicleId(const Profile* profile, const A2bLinkState* link,
                               const A2bCachedSubtype* cache) {
  std::uint8_t subtype = 0;
  if (!GetDeviceA2bSubtype(profile, link, cache, subtype)) return kCustomVehicleId;
  A2BPresetCatalog& catalog = A2BPresetCatalog::Instance();
  catalog.EnsureLoaded();
  // An unknown subtype gives index -1, which GetPreset turns into no preset, and so the custom id
  // is returned.
  const auto preset = catalog.GetPreset(catalog.FindPresetIndexBySubtype(subtype));
  return preset ? preset->id : std::string(kCustomVehicleId);
}

}  // namespace velmox::model
