/*
 * Tests the catalog of A2B vehicle presets read from a JSON manifest, and what builds on it: file
 * paths, channel labels, mixer inputs, the remembered vehicle id and the Profile's A2B operations.
 * The fixture writes a manifest and a few files into a temporary skin folder, which a
 * FolderSkinData serves to the catalog. Tests call EnsureLoaded before querying, except where
 * loading itself is under test, and compare answers as well as log lines collected by the
 * fixture's sink. The later tests also touch process-wide state: the installed vehicle source, the
 * current skin data and the process catalog.
 */
#include "model/a2b_catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/skin_data.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace velmox::model {
namespace {
namespace fs = std::filesystem;

// A private folder that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmox-a2b-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. remove_all
  // deletes links without following them, which matters because the catalog fixture puts a link
  // back to this folder inside it.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Vehicles that show each rule of the manifest: a full entry, one with only
// the required members, one with a single mixer input, broken entries that
// are skipped, and paths that try to leave the data folder.
constexpr char kManifest[] = R"({"vehicles":[
  {"id":"Volvo-XC90","subtype":17,"fw_file":"vehicle/xc90.bin","spf_file":"vehicle/xc90.spf",
   "name_key":"veh_xc90","mixer_inputs":[4,8,16],
   "channel_names":{"1":{"name_key":"xc90_fl","name_key_short":"xc90_fl_s"},"3":{"name_key":7}}},
  {"id":"Basic","fw_file":"vehicle/basic.bin","name_key":"veh_basic"},
  "not an object",
  {"id":"NoName","fw_file":"vehicle/x.bin"},
  {"id":42,"fw_file":"vehicle/x.bin","name_key":"k"},
  {"id":"One","subtype":17,"fw_file":"vehicle/one.bin","name_key":"veh_one","mixer_inputs":[3]},
  {"id":"TooMany","subtype":5,"fw_file":"f.bin","name_key":"k",
   "mixer_inputs":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33]},
  {"id":"NotNumbers","fw_file":"f.bin","name_key":"k","mixer_inputs":[1,"2"]},
  {"id":"Escape","fw_file":"../outside.bin","spf_file":"..\\outside.spf","name_key":"k"},
  {"id":"Absolute","fw_file":"/etc/passwd","spf_file":"/etc/passwd","name_key":"k"},
  {"id":"Linked","fw_file":"vehicle/link/fw.bin","spf_file":"vehicle/link/scene.spf","name_key":"k"}
]})";

class A2bCatalogTest : public ::testing::Test {
 protected:
  A2bCatalogTest() : skin_(dir_.path() / "skin") {
    WriteText(dir_.path() / "skin" / kA2bManifestName, kManifest);
    WriteText(dir_.path() / "skin/vehicle/xc90.spf", "{}");
    WriteText(dir_.path() / "outside.bin", "secret");
    WriteText(dir_.path() / "outside.spf", "secret");
    // vehicle/link looks like a folder inside the skin but leads to the temporary folder above it.
    // The names of the Linked entry hold no parent step, so only resolving the link shows that
    // they leave the root.
    fs::create_directory_symlink(dir_.path(), dir_.path() / "skin/vehicle/link");
  }

  std::vector<std::string> LogLines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool Logged(std::string_view text) {
    for (const auto& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The order of the members matters. dir_ comes first because skin_ is built from its path, and
  // sink_ comes last so that it is destroyed before the mutex and the lines its callback uses.
  TempDir dir_;
  FolderSkinData skin_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ScopedModelLogSink sink_{[this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }};
};

TEST_F(A2bCatalogTest, ManifestSkipsBrokenEntriesAndFillsDefaults) {
  A2BPresetCatalog catalog(&skin_);
  ASSERT_TRUE(catalog.EnsureLoaded());
  // Eleven manifest entries give eight presets: the bare string, the entry without name_key and
  // the one whose id is a number are dropped, and later entries move up, so One is preset 2. A bad
  // mixer_inputs costs an entry only its table, as TooMany and NotNumbers show.
  ASSERT_EQ(catalog.GetPresetCount(), 8);
  const char* ids[] = {"Volvo-XC90", "Basic",  "One",      "TooMany",
                       "NotNumbers", "Escape", "Absolute", "Linked"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(catalog.GetPreset(i)->id, ids[i]);
  EXPECT_FALSE(catalog.GetPreset(8));
  EXPECT_FALSE(catalog.GetPreset(-1));

  const VehiclePreset full = *catalog.GetPreset(0);
  EXPECT_EQ(full.subtype, 17);
  EXPECT_EQ(full.spf_file, "vehicle/xc90.spf");
  // Manifest channel numbers start at 1 and the array at 0, so "1" lands in slot 0 and "3" in slot
  // 2.
  EXPECT_EQ(full.channel_names[0], (ChannelNameKeys{"xc90_fl", "xc90_fl_s"}));
  EXPECT_EQ(full.channel_names[2], ChannelNameKeys{}) << "a key that is not a string is ignored";
  EXPECT_EQ(full.has_mixer_inputs, 1);
  EXPECT_EQ(full.mixer_inputs[2], 16);
  EXPECT_EQ(full.mixer_inputs[3], 4) << "entries past the manifest's keep the default";

  const VehiclePreset basic = *catalog.GetPreset(1);
  EXPECT_EQ(basic.subtype, 0);
  EXPECT_EQ(basic.spf_file, "");
  EXPECT_EQ(basic.has_mixer_inputs, 0);
  EXPECT_EQ(basic.mixer_inputs, DefaultA2bMixerInputs());
}

TEST_F(A2bCatalogTest, MixerInputTables) {
  A2BPresetCatalog catalog(&skin_);
  ASSERT_TRUE(catalog.EnsureLoaded());
  // A short table replaces only the slots it names: One's [3] sets slot 0 and leaves the others at
  // their defaults.
  std::array<std::int32_t, kA2bMixerSlots> expected_one = DefaultA2bMixerInputs();
  expected_one[0] = 3;
  struct Case {
    const char* id;
    bool own;
    std::array<std::int32_t, kA2bMixerSlots> table;
  } cases[] = {
      {"one", true, expected_one},
      {"TooMany", false, DefaultA2bMixerInputs()},
      {"NotNumbers", false, DefaultA2bMixerInputs()},
      {"Basic", false, DefaultA2bMixerInputs()},
      {"CUSTOM", false, DefaultA2bMixerInputs()},
      {"unknown", false, DefaultA2bMixerInputs()},
  };
  // The result says whether the vehicle has a usable table of its own; the output is filled in
  // either case, with the defaults when it has none.
  for (const Case& c : cases) {
    std::array<std::int32_t, kA2bMixerSlots> out{};
    EXPECT_EQ(catalog.GetMixerInputs(c.id, out), c.own) << c.id;
    EXPECT_EQ(out, c.table) << c.id;
  }
  EXPECT_TRUE(
      Logged("[A2B] ParseManifest id=TooMany mixer_inputs count=33 > storage=32 -> use default"));
  EXPECT_TRUE(
      Logged("[A2B] ParseManifest id=NotNumbers mixer_inputs invalid/empty -> use default"));
  EXPECT_TRUE(Logged("[A2B] GetMixerInputs vehicle=CUSTOM -> default (custom)"));
}

TEST_F(A2bCatalogTest, LookUpsIgnoreLetterCase) {
  A2BPresetCatalog catalog(&skin_);
  ASSERT_TRUE(catalog.EnsureLoaded());
  EXPECT_EQ(catalog.FindPresetIndexById("volvo-xc90"), 0);
  EXPECT_EQ(catalog.FindPresetIndexById("BASIC"), 1);
  EXPECT_EQ(catalog.FindPresetIndexById("nobody"), -1);
  EXPECT_EQ(catalog.FindPresetIndexById(std::nullopt), -1);
  EXPECT_TRUE(Logged("[A2B] FindPresetIndexById id=null -> idx=-1"));
  // Volvo-XC90 and One both declare subtype 17, so manifest order decides.
  EXPECT_EQ(catalog.FindPresetIndexBySubtype(17), 0) << "the first preset with the subtype";
  EXPECT_EQ(catalog.FindPresetIndexBySubtype(99), -1);
  EXPECT_TRUE(Logged("[A2B] FindPresetIndexBySubtype subtype=0x11 -> idx=0 id=Volvo-XC90"));
  EXPECT_EQ(catalog.FindVehicleIdBySubtype(5), "TooMany");
  EXPECT_EQ(catalog.FindVehicleIdBySubtype(99), std::nullopt);

  // No id, an empty id and "custom" in any letter case count as custom. The whole id must match,
  // so "customs" does not.
  const struct {
    std::optional<std::string_view> id;
    bool custom;
  } custom_cases[] = {{std::nullopt, true}, {"", true},         {"custom", true}, {"CUSTOM", true},
                      {"Custom", true},     {"customs", false}, {"Basic", false}};
  for (const auto& c : custom_cases) {
    EXPECT_EQ(A2BPresetCatalog::IsCustomId(c.id), c.custom) << (c.id ? *c.id : "null");
  }
}

TEST_F(A2bCatalogTest, ChannelLabelsNeedRangeKeyAndText) {
  ModelConfig a2b_model = CompiledInModel();
  a2b_model.mA2B_INPUT_CHANNEL_NUMBER = 32;
  ScopedModelTableForTest table({a2b_model});
  struct Texts : TextSource {
    // The catalog asks for a manifest key wrapped as ${key}, so only that form is answered here.
    // Any other key gives an empty text.
    std::string LookupText(std::string_view key) const override {
      return key == "${xc90_fl}" ? "Front left" : key == "${xc90_fl_s}" ? "FL" : "";
    }
  } texts;
  ScopedTextSource install(texts);
  A2BPresetCatalog catalog(&skin_);
  ASSERT_TRUE(catalog.EnsureLoaded());

  // Channel 2 is within range and the vehicle exists, but the manifest gives it no names, hence
  // empty_key. A null log means the log is not checked, as for "custom", which gets no label
  // either.
  const struct {
    const char* id;
    int channel;
    bool short_label;
    const char* text;  // nullptr: no label
    const char* log;
  } cases[] = {
      {"volvo-xc90", 1, false, "Front left", nullptr},
      {"Volvo-XC90", 1, true, "FL", nullptr},
      {"Volvo-XC90", 0, false, nullptr, "vehicle=Volvo-XC90 ch=0 short=0 -> miss (range)"},
      {"Volvo-XC90", 33, false, nullptr, "vehicle=Volvo-XC90 ch=33 short=0 -> miss (range)"},
      {"Volvo-XC90", 2, true, nullptr, "ch=2 short=1 -> miss (empty_key)"},
      {"Nobody", 1, false, nullptr, "vehicle=Nobody ch=1 short=0 -> miss (no_preset)"},
      {"custom", 1, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The stale text shows that a miss clears the output instead of leaving the caller's old
    // label.
    std::string out = "stale";
    EXPECT_EQ(catalog.GetChannelDisplayLabel(c.id, c.channel, c.short_label, out),
              c.text != nullptr)
        << c.id << " " << c.channel;
    EXPECT_EQ(out, c.text ? c.text : "");
    if (c.log) {
      EXPECT_TRUE(Logged(c.log)) << c.log;
    }
  }

  ModelConfig small = a2b_model;
  small.mA2B_INPUT_CHANNEL_NUMBER = 4;
  ScopedModelTableForTest four({small});
  std::string out;
  EXPECT_FALSE(catalog.GetChannelDisplayLabel("Volvo-XC90", 5, false, out))
      << "channels past the model's A2B inputs are out of range";
}

TEST_F(A2bCatalogTest, BuiltinFilePathsStayInsideTheSkinData) {
  A2BPresetCatalog catalog(&skin_);
  ASSERT_TRUE(catalog.EnsureLoaded());
  const fs::path root = fs::canonical(dir_.path() / "skin");

  fs::path path;
  EXPECT_TRUE(catalog.ResolveBuiltinFwPath("volvo-xc90", path));
  EXPECT_EQ(path, root / "vehicle/xc90.bin") << "formed although the firmware file is missing";
  EXPECT_TRUE(catalog.ResolveBuiltinSpfPath("Volvo-XC90", path));
  EXPECT_EQ(path, root / "vehicle/xc90.spf");

  EXPECT_TRUE(catalog.ResolveBuiltinFwPath("Basic", path));
  EXPECT_FALSE(catalog.ResolveBuiltinSpfPath("Basic", path));
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(Logged("[A2B] ResolveBuiltinSpfPath vehicle=Basic -> no SPF mapping"));
  EXPECT_FALSE(catalog.ResolveBuiltinFwPath("Nobody", path));
  EXPECT_TRUE(Logged("[A2B] ResolveBuiltinFwPath vehicle=Nobody -> fail (no_preset)"));

  // Three ways out of the folder: parent steps, written with backslashes in the SPF name, absolute
  // names, and a link. Each refusal must also clear the path, or a caller that ignored the result
  // would go on with the old one.
  for (const char* id : {"Escape", "Absolute", "Linked"}) {
    path = "stale";
    EXPECT_FALSE(catalog.ResolveBuiltinFwPath(id, path)) << id;
    EXPECT_TRUE(path.empty()) << id;
    EXPECT_FALSE(catalog.ResolveBuiltinSpfPath(id, path)) << id;
    EXPECT_TRUE(path.empty()) << id;
  }
}

TEST(SkinDataPaths, NamesThatLeaveTheRootAreRefused) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "a/b");
  // Backslashes count as separators, so a parent step spelled with them is caught as well.
  // a/../b.bin would end inside the root and is refused all the same: the ".." itself counts, not
  // where the name ends.
  const struct {
    const char* name;
    const char* resolved;  // nullptr: refused
  } cases[] = {
      {"vehicle/a2b_vehicles.json", "vehicle/a2b_vehicles.json"},
      {"vehicle\\fw.bin", "vehicle/fw.bin"},
      {"a/./b/c.bin", "a/b/c.bin"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"a\\..\\..\\x", nullptr},
      {"a/../b.bin", nullptr},
      {"/etc/passwd", nullptr},
      {"\\etc\\passwd", nullptr},
      {"", nullptr},
  };
  FolderSkinData skin(dir.path());
  for (const auto& c : cases) {
    const auto path = skin.ResolveSkinDataPath(c.name);
    if (c.resolved) {
      ASSERT_TRUE(path) << c.name;
      EXPECT_EQ(fs::path(*path).lexically_normal(), (root / c.resolved).lexically_normal())
          << c.name;
    } else {
      EXPECT_FALSE(path) << c.name;
    }
  }
}

TEST(SkinDataPaths, WithoutAnInstalledSkinTheModelsSkinFolderBesideTheProgramServes) {
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const fs::path root = program.parent_path() / "skin/Velmoxtune_TR51K_Vemi";
  EXPECT_EQ(CurrentSkinData().GetSkinDataRoot().lexically_normal(), root.lexically_normal());
  const auto manifest = CurrentSkinData().ResolveSkinDataPath(kA2bManifestName);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest, fs::weakly_canonical(root) / "vehicle/a2b_vehicles.json");
  EXPECT_FALSE(CurrentSkinData().ResolveSkinDataPath("../../etc/passwd"));
}

TEST(A2bSettings, RememberedVehicleIdOrCustom) {
  TempDir dir;
  platform::ScopedSettingsFolder settings(dir.path());
  EXPECT_EQ(ReadIniVehicleId(), "custom") << "no settings file";
  const fs::path ini = platform::GetIniFilePath();
  // Longer than an id may be: 70 characters are written and 64 come back. An empty value reads as
  // "custom", like a missing file.
  const std::string long_id(70, 'x');
  const struct {
    const char* value;
    std::string expected;
  } cases[] = {
      {"Volvo-XC90", "Volvo-XC90"}, {"", "custom"}, {long_id.c_str(), std::string(64, 'x')}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::WritePrivateProfileString("config", "a2b_vehicle_id", c.value, ini));
    EXPECT_EQ(ReadIniVehicleId(), c.expected) << c.value;
  }
}

// A folder skin data whose manifest can be hidden, counting the reads.
class CountingSkin : public FolderSkinData {
 public:
  using FolderSkinData::FolderSkinData;
  // Counts the attempt before reading, so a read that fails is counted as well.
  bool ReadSkinDataFile(std::string_view name, std::vector<std::uint8_t>& out) override {
    ++reads;
    return FolderSkinData::ReadSkinDataFile(name, out);
  }
  std::atomic<int> reads{0};
};

TEST_F(A2bCatalogTest, FailedLoadIsRetriedAndALoadedCatalogIsNotReadAgain) {
  TempDir empty;
  CountingSkin skin(empty.path());
  A2BPresetCatalog catalog(&skin);
  EXPECT_FALSE(catalog.EnsureLoaded());
  EXPECT_TRUE(Logged("[A2B] Load vehicle/a2b_vehicles.json missing after EnsureOnDisk"));
  EXPECT_EQ(catalog.GetPresetCount(), 0);

  WriteText(empty.path() / kA2bManifestName, kManifest);
  EXPECT_TRUE(catalog.EnsureLoaded());
  // Taken after the successful load, so the reads of the failed attempt do not matter; only a read
  // by the next EnsureLoaded would change it.
  const int reads = skin.reads;
  EXPECT_TRUE(catalog.EnsureLoaded());
  EXPECT_EQ(skin.reads, reads);
  EXPECT_TRUE(Logged("[A2B] Load ok presets=8"));
}

TEST_F(A2bCatalogTest, ConcurrentFirstUseLoadsOnce) {
  CountingSkin skin(dir_.path() / "skin");
  A2BPresetCatalog catalog(&skin);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The threads only count successes, and the checks run after the join. Each thread needs a
    // complete catalog, so one that saw a list half replaced by the reload would be missing from
    // the total of 8.
    threads.emplace_back([&] {
      if (catalog.EnsureLoaded() && catalog.FindPreset("basic") &&
          catalog.FindVehicleIdBySubtype(17) == "Volvo-XC90") {
        ++found;
      }
    });
  }
  // A reload while the readers run replaces the list; what they hold are
  // copies, so they never see it change under them.
  catalog.Load();
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 8);
  EXPECT_LE(skin.reads, 2) << "one first load and the explicit reload";
}

TEST_F(A2bCatalogTest, ApplyingAVehicleMixerLoadsTheCatalogFirst) {
  A2BPresetCatalog catalog(&skin_);
  // The catalog goes in unloaded, so the Profile's call has to load it. The setter returns the
  // earlier source, which is put back because the global pointer must not outlive this local
  // catalog.
  A2bVehicleSource* previous = SetA2bVehicleSource(&catalog);
  ASSERT_FALSE(catalog.IsLoaded());
  auto profile = std::make_unique<Profile>();
  profile->SetA2bVehicle("Volvo-XC90", 1, 17, 1, true);
  SetA2bVehicleSource(previous);
  EXPECT_TRUE(catalog.IsLoaded());
  // The first three come from the manifest and the rest are defaults, where slot n holds n + 1:
  // slot 3 gives 4 and slot 7 gives 8.
  const std::int32_t expected[8] = {4, 8, 16, 4, 5, 6, 7, 8};
  for (int out = 0; out < 8; ++out) EXPECT_EQ(profile->inputs[kSourceA2b][out], expected[out]);
  // Volumes follow the vehicle's masks: output 1 takes row 3 (mask 8), output 4
  // rows 0 and 2 (mask 5) at the subwoofer percentage.
  EXPECT_EQ(profile->inputMixVolume[kSourceA2b][3][1], 100);
  // The indices are source, row and output. A mask is read by its bits: 8 is bit 3 alone and 5 is
  // bits 0 and 2, so row 1 stays at 0 in both outputs.
  EXPECT_EQ(profile->inputMixVolume[kSourceA2b][1][1], 0);
  EXPECT_EQ(profile->inputMixVolume[kSourceA2b][0][4], 75);
  EXPECT_EQ(profile->inputMixVolume[kSourceA2b][1][4], 0);
  EXPECT_TRUE(Logged("[A2B] ApplyA2bMixerFromVehicle vehicle=Volvo-XC90 preset=1 out0=4 out4=5"));
}

// Nothing outside the Profile creates or loads the process catalog first.
TEST_F(A2bCatalogTest, ProfileA2bOperationsLoadTheProcessCatalogThemselves) {
  // Holds only if no earlier test in the process left a source installed, so a test that installs
  // one has to restore what it found.
  ASSERT_EQ(GetA2bVehicleSource(), nullptr) << "a fresh process has no catalog yet";
  ScopedSkinDataOverride install(skin_);
  auto profile = std::make_unique<Profile>();
  // The call passes a subtype and no id; 17 leads to Volvo-XC90 through the process catalog, which
  // finds its manifest in the skin installed above.
  profile->SetA2bCtrl(1, 17, 1, true);
  EXPECT_STREQ(profile->GetA2bVehicleId(), "Volvo-XC90");
  const std::int32_t expected[4] = {4, 8, 16, 4};
  for (int out = 0; out < 4; ++out) EXPECT_EQ(profile->inputs[kSourceA2b][out], expected[out]);
  EXPECT_TRUE(A2BPresetCatalog::Instance().IsLoaded());
}

TEST_F(A2bCatalogTest, DeviceSubtypeSourcesInOrder) {
  struct Link : A2bLinkState {
    // Writes 5 even while the link is closed, so a caller that ignored the result would pick up
    // the wrong subtype.
    bool GetOpenA2bSubtype(std::uint8_t& s) const override {
      s = 5;
      return open;
    }
    bool open = false;
  } link;
  struct Cache : A2bCachedSubtype {
    bool GetSelectedDeviceA2bSubtype(std::uint8_t& s) const override {
      s = 99;
      return true;
    }
  } cache;
  auto profile = std::make_unique<Profile>();
  std::uint8_t subtype = 0;
  EXPECT_FALSE(GetDeviceA2bSubtype(nullptr, nullptr, nullptr, subtype));
  EXPECT_TRUE(GetDeviceA2bSubtype(profile.get(), &link, &cache, subtype));
  EXPECT_EQ(subtype, 99) << "no valid Profile, no open link: the cache";
  link.open = true;
  EXPECT_TRUE(GetDeviceA2bSubtype(profile.get(), &link, &cache, subtype));
  EXPECT_EQ(subtype, 5);
  // The same Profile was passed before and ignored; once a2bCtrlValid is set its subtype counts,
  // and it wins over the open link's 5.
  profile->a2bCtrlValid = 1;
  profile->a2bSubtype = 17;
  EXPECT_TRUE(GetDeviceA2bSubtype(profile.get(), &link, &cache, subtype));
  EXPECT_EQ(subtype, 17);

  ScopedSkinDataOverride install(skin_);
  EXPECT_EQ(GetDeviceVehicleId(profile.get(), nullptr, nullptr), "Volvo-XC90");
  // The cache answers 99, which no preset has, so the lookup falls back to "custom".
  EXPECT_EQ(GetDeviceVehicleId(nullptr, nullptr, &cache), "custom");
  EXPECT_EQ(GetA2bVehicleSource(), &A2BPresetCatalog::Instance())
      << "the process catalog serves the Profile's A2B operations";
}

}  // namespace
}  // namespace velmox::model
