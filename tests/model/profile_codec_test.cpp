/*
 * Drives ProfileCodec through real files in a temporary folder and checks what reaches the disk,
 * what comes back, and which message boxes and log lines go with it. Many tests fill Profiles with
 * Populate, save them, edit the text through cJSON, load it into a Profile holding other values,
 * and compare member by member or through FileImage. The fixture collects log lines and boxes in
 * vectors, which tests clear before a step they examine closely. The model table in force decides
 * which optional members are written, so a test that swaps it does so before filling or saving a
 * Profile.
 */
#include "model/profile_codec.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/a2b_source.h"
#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"
#include "model/shell_services.h"

namespace velmox::model {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in the buffer it is given and returns that same buffer, so
    // the template must be a writable string, and path_ takes its own copy before tmpl goes out of
    // scope. Each fixture gets a folder of its own, and tests running at the same time do not
    // meet.
    std::string tmpl = (fs::temp_directory_path() / "velmox-codec-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // Both calls use the error_code form because an exception leaving a destructor would end the
    // whole test program; a failure is left in ec and ignored.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadText(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, with no error raised. Comparing two
  // texts therefore proves something once one of them is known to hold data, which the golden test
  // checks first.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, std::string_view text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // codec can read the file straight afterwards. Opening truncates, which lets the loops below
  // reuse one file name for case after case.
  std::ofstream(path, std::ios::binary) << text;
}

// Answers every box and remembers its texts and titles.
class RecordingBoxes : public MsgBoxService {
 public:
  int ShowMsgBoxChoice(platform::HWND, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>& buttons, int count, int) override {
    // These two expectations run for every box in any test of the fixture. A box that offers a
    // second button, or a different first one, fails the test that raised it, even if that test
    // looks at no box itself.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buttons[0], "${confirm}");
    shown.emplace_back(text);
    titles.emplace_back(title);
    return 1;
  }
  // Both vectors gain one entry per box. Comparing a whole vector with a one-element vector
  // therefore checks the text and also that exactly one box appeared, provided the vector was
  // cleared beforehand.
  std::vector<std::string> shown;
  std::vector<std::string> titles;
};

// The compiled-in model with every optional file member switched on.
ModelConfig FullModel() {
  ModelConfig m = CompiledInModel();
  m.mA2B_INPUT_CHANNEL_NUMBER = 4;
  m.mSUPPORT_HI_LEVEL_16CH_SWITCH = true;
  m.mENABLE_NOISE_THRESHOLD = true;
  m.mENABLE_POWEROFF_DELAY = true;
  return m;
}

// Sets every member a scene file holds to a value no reset gives, varied by
// `seed` so that Profiles of a whole-device file differ.
void Populate(Profile& p, int seed = 0) {
  // All sizes come from the model in force at the time of the call. A test that installs its own
  // table must do so before calling this, and keep it until the comparison, or rows would be
  // filled for one model and compared for another.
  const ModelConfig& m = CurrentModel();
  const int out = m.mOUT_CHANNEL_NUMBER;
  const int rows = m.mMIXER_MAX_INPUT_CH + m.mSPLIT_CROSS_SOURCE_MIX_CH;
  // Seeds from 0 to 10 give sources 3 to 7, inside the range a load accepts, since a source of 10
  // is refused. Seeds five apart share a source, so tests that compare sources use neighbouring
  // seeds.
  p.source = 3 + seed % 5;
  p.mainVolume = 42 - seed;
  p.acc = 1;
  p.subVolume = -7 + seed;
  p.mainVolumeMute = 1;
  for (int ch = 0; ch < out; ++ch) {
    ChannelSettings& c = p.outChannels[ch];
    // The last channel holds 11 bands and the others 31, so a codec that assumed one fixed band
    // count would be caught. All 31 bands are still filled below; those past eqSize are not
    // compared.
    c.eqSize = ch == out - 1 ? 11 : 31;
    c.gain = -3.5f + static_cast<float>(ch + seed);
    c.mute = ch % 2;
    c.delay = 0.25f * static_cast<float>(ch) + 0.1f * static_cast<float>(seed);
    c.solo = (ch + 1) % 2;
    c.phase = 1 - ch % 2;
    c.bypass = ch % 2;
    c.crossover.bpType = ch % 4;
    c.crossover.hp = PassFilter(100 + ch + seed, 2, 4);
    c.crossover.lp = PassFilter(5000 + ch, 4, 0);
    c.crossover.lp.bypass = 0;  // stored as read, not derived from the slope
    for (int b = 0; b < 31; ++b) {
      EqBand& band = p.outEq[static_cast<std::size_t>(ch)][b];
      // Each value depends on the band, and the frequency on channel and seed too, so swapped
      // bands or channels show up. Band 30 of channel 2 with seed 1 gets 20 + 18000 + 2 + 1 =
      // 18023.
      band = EqBand(-6.0f + 0.4f * static_cast<float>(b), 0.5f + 0.3f * static_cast<float>(b),
                    20 + 600 * b + ch + seed, static_cast<std::uint8_t>(b % 2),
                    static_cast<std::uint8_t>(b % 4));
    }
    p.outputs[ch] = (ch * 3 + seed) % 33;
    p.outputs_bk[ch] = (ch * 5) % 33;
    // The exclusive or pairs neighbours: 0 with 1, 4 with 5. Channel 2 holds -1 while channel 3
    // still names 2, a one-sided link that the file has to carry as it stands instead of tidying
    // it into a mutual pair.
    p.linkOutputs[ch] = ch == 2 ? -1 : ch ^ 1;
    p.showOutChEqualizer[ch] = static_cast<std::uint8_t>(ch % 2);
  }
  for (int i = 0; i < out / 2; ++i) p.bridgeOutputs[i] = (i + seed) % 2;
  for (int s = 0; s < kSourceCount; ++s) {
    for (int o = 0; o < out; ++o) {
      // Distinct for every output within a source and shifted by the seed. Source 9, output 0
      // gives 73 with seed 0 and 75 with seed 2; LenientMembersKeepTheReadersValues relies on this
      // formula.
      p.inputs[s][o] = s * 8 + o + 1 + seed;
      for (int r = 0; r < rows; ++r)
        p.inputMixVolume[static_cast<std::size_t>(s)][r][o] = s + r + o;
    }
    for (int i = 0; i < m.mMAX_INPUT_CHANNEL_NUMBER; ++i) {
      p.inMixPhase[s][i] = (s + i + seed) % 2;
      p.inputDelay[s][i] = 0.125f * static_cast<float>(s + i);
    }
    for (int r = 0; r < rows; ++r) {
      p.csmViceSource[s][r] = (s + r) % 11;
      p.csmViceCh[s][r] = r;
      // Does not depend on the seed, so two populated Profiles agree here. A test that must tell a
      // value read from a value kept has to overwrite these gains first.
      p.csmViceGain[s][r] = -s * r;
    }
  }
  p.currOutChannel = 5;
  p.linkMode = 1;
  p.lockMode = 1;
  p.inputThreshold = -42;
  p.powerOffDelay = 4000000000u;  // above 2^31: must survive as unsigned
  // The fourth argument ends up in a2bCtrlValid. It is 0 here so that the stored name itself comes
  // back from the file; with 1, a load may replace the name by the one found for the subtype.
  p.SetA2bVehicle("Some-Car", 3, 7, 0, false);
  p.hiLevel16ChSwitch = 1;
}

// Every member a scene file holds under the current model; `header` adds
// source, volumes and mute.
void ExpectFileMembersEqual(const Profile& a, const Profile& b, bool header) {
  // Optional members are compared just when the current model switches them on, because otherwise
  // the file does not hold them and the two sides may rightly differ. Floats are compared exactly:
  // the text must carry enough digits to give back the same float.
  const ModelConfig& m = CurrentModel();
  const int out = m.mOUT_CHANNEL_NUMBER;
  const int rows = m.mMIXER_MAX_INPUT_CH + m.mSPLIT_CROSS_SOURCE_MIX_CH;
  if (header) {
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.mainVolume, b.mainVolume);
    EXPECT_EQ(a.acc, b.acc);
    EXPECT_EQ(a.subVolume, b.subVolume);
    EXPECT_EQ(a.mainVolumeMute, b.mainVolumeMute);
  }
  for (int ch = 0; ch < out; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const ChannelSettings& x = a.outChannels[ch];
    const ChannelSettings& y = b.outChannels[ch];
    EXPECT_EQ(x.eqSize, y.eqSize);
    EXPECT_EQ(x.gain, y.gain);
    EXPECT_EQ(x.mute, y.mute);
    EXPECT_EQ(x.delay, y.delay);
    EXPECT_EQ(x.solo, y.solo);
    EXPECT_EQ(x.phase, y.phase);
    EXPECT_EQ(x.bypass, y.bypass);
    EXPECT_EQ(x.crossover.bpType, y.crossover.bpType);
    for (auto [f, g] : {std::pair{&x.crossover.hp, &y.crossover.hp},
                        std::pair{&x.crossover.lp, &y.crossover.lp}}) {
      EXPECT_EQ(f->fs, g->fs);
      EXPECT_EQ(f->type, g->type);
      EXPECT_EQ(f->slope, g->slope);
      EXPECT_EQ(f->bypass, g->bypass);
    }
    // The count comes from the first Profile, which callers pass as the written one. Bands beyond
    // it are not stored, so the reader may hold anything there; the eqSize check above reports a
    // differing count.
    for (int band = 0; band < x.eqSize; ++band) {
      const EqBand& e = a.outEq[static_cast<std::size_t>(ch)][band];
      const EqBand& f = b.outEq[static_cast<std::size_t>(ch)][band];
      EXPECT_EQ(e.freq, f.freq) << band;
      EXPECT_EQ(e.q, f.q) << band;
      EXPECT_EQ(e.gain, f.gain) << band;
      EXPECT_EQ(e.enable, f.enable) << band;
      EXPECT_EQ(e.type, f.type) << band;
    }
    EXPECT_EQ(a.outputs[ch], b.outputs[ch]);
    EXPECT_EQ(a.outputs_bk[ch], b.outputs_bk[ch]);
    EXPECT_EQ(a.linkOutputs[ch], b.linkOutputs[ch]);
    EXPECT_EQ(a.showOutChEqualizer[ch], b.showOutChEqualizer[ch]);
  }
  for (int i = 0; i < out / 2; ++i) EXPECT_EQ(a.bridgeOutputs[i], b.bridgeOutputs[i]);
  for (int s = 0; s < kSourceCount; ++s) {
    SCOPED_TRACE("source " + std::to_string(s));
    for (int o = 0; o < out; ++o) {
      EXPECT_EQ(a.inputs[s][o], b.inputs[s][o]);
      if (m.mENABLE_INPUT_MIXER) {
        for (int r = 0; r < rows; ++r) {
          EXPECT_EQ(a.inputMixVolume[static_cast<std::size_t>(s)][r][o],
                    b.inputMixVolume[static_cast<std::size_t>(s)][r][o]);
        }
      }
    }
    for (int i = 0; i < m.mMAX_INPUT_CHANNEL_NUMBER; ++i) {
      EXPECT_EQ(a.inMixPhase[s][i], b.inMixPhase[s][i]);
      EXPECT_EQ(a.inputDelay[s][i], b.inputDelay[s][i]);
    }
    if (m.mENABLE_CROSS_SOURCE_MIX || m.mMXIER_CMD_FORMAT_CS47048) {
      for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(a.csmViceSource[s][r], b.csmViceSource[s][r]);
        EXPECT_EQ(a.csmViceCh[s][r], b.csmViceCh[s][r]);
        EXPECT_EQ(a.csmViceGain[s][r], b.csmViceGain[s][r]);
      }
    }
  }
  EXPECT_EQ(a.currOutChannel, b.currOutChannel);
  EXPECT_EQ(a.linkMode, b.linkMode);
  EXPECT_EQ(a.lockMode, b.lockMode);
  if (m.mENABLE_NOISE_THRESHOLD) {
    EXPECT_EQ(a.inputThreshold, b.inputThreshold);
  }
  if (m.mENABLE_POWEROFF_DELAY) {
    EXPECT_EQ(a.powerOffDelay, b.powerOffDelay);
  }
  if (m.mA2B_INPUT_CHANNEL_NUMBER > 0) {
    EXPECT_STREQ(a.GetA2bVehicleId(), b.GetA2bVehicleId());
    EXPECT_EQ(a.a2bSystemType, b.a2bSystemType);
    EXPECT_EQ(a.a2bSubtype, b.a2bSubtype);
    EXPECT_EQ(a.a2bCtrlValid, b.a2bCtrlValid);
  }
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH) {
    EXPECT_EQ(a.hiLevel16ChSwitch, b.hiLevel16ChSwitch);
  }
}

// The file text a Profile would be written as: equal texts mean equal file
// members.
std::string FileImage(const Profile& p) {
  // Uses the codec's own writer, so the result follows the current model and covers file members
  // alone. A change to a member outside the file, such as ktvMicVolume, does not show and needs a
  // check of its own. The text is copied into a std::string before cJSON's buffer is freed.
  cJSON* root = cJSON_CreateObject();
  ProfileCodec::WriteHeader(root, p);
  ProfileCodec::WriteProfileBody(root, p);
  char* text = cJSON_PrintUnformatted(root);
  std::string image(text);
  cJSON_free(text);
  cJSON_Delete(root);
  return image;
}

class ProfileCodecTest : public ::testing::Test {
 protected:
  fs::path File(const char* name) const { return dir_.path() / name; }

  // The order of these members matters. The sink writes into log_ and the installed service refers
  // to boxes_, so each target is declared before the object using it; destruction runs in reverse
  // and takes the users away first.
  std::vector<std::string> log_;
  ScopedModelLogSink sink_{[this](std::string_view line) { log_.emplace_back(line); }};
  RecordingBoxes boxes_;
  ScopedMsgBoxService install_boxes_{boxes_};
  TempDir dir_;
  ProfileCodec codec_;
};

TEST_F(ProfileCodecTest, SceneRoundTripKeepsEveryFileMember) {
  // The first pass proves that a file without the optional members still round-trips; the second
  // switches them all on. The table is installed inside the loop so that writing, reading and
  // comparing happen under the same model.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "every optional member" : "compiled-in model");
    ScopedModelTableForTest table({full ? FullModel() : CompiledInModel()});
    auto written = std::make_unique<Profile>();
    Populate(*written);
    ASSERT_TRUE(codec_.SaveSceneProfile(*written, File("scene.spf"), true));
    EXPECT_EQ(boxes_.shown.back(), "${profile_save_ok}");

    auto read = std::make_unique<Profile>();
    // These four members are not in a scene file. Giving them values before the load shows that
    // the codec changes what the file holds and leaves the rest of the caller's Profile alone,
    // instead of handing back a freshly reset one.
    read->linkGroup[2] = 3;
    read->outChannels[1].compressorOn = 0;
    read->ktvMicVolume = 12;
    read->compThreshold[0] = 1.5f;
    ASSERT_TRUE(codec_.LoadSceneProfile(File("scene.spf"), *read, true));
    ExpectFileMembersEqual(*written, *read, true);
    EXPECT_EQ(log_.back(), "read profile file ok\n");
    // Members the file does not hold keep the reader's values.
    EXPECT_EQ(read->linkGroup[2], 3);
    EXPECT_EQ(read->outChannels[1].compressorOn, 0);
    EXPECT_EQ(read->ktvMicVolume, 12);
    EXPECT_EQ(read->compThreshold[0], 1.5f);

    const std::string text = ReadText(File("scene.spf"));
    EXPECT_EQ(text.find("powerOffDelay") != std::string::npos, full);
    if (full) {
      // Passed through a signed 32-bit integer the value would appear as -294967296, so the text
      // is checked as well as the value read back.
      EXPECT_NE(text.find("\"powerOffDelay\":4000000000"), std::string::npos);
    }
  }
}

// Every box names the kind of file it is about: a scene file or a
// whole-unit file, saved or refused.
TEST_F(ProfileCodecTest, BoxesAreTitledByTheirKindOfFile) {
  const auto scene = std::make_unique<Profile>();
  std::vector<Profile> scenes(kSceneCount);
  const std::array<SceneNameSlot, kSceneCount> names{};
  WriteText(File("damaged.spf"), "{\"model\":");
  WriteText(File("damaged.wpf"), "{\"model\":");
  const auto whole_scenes = [&] {
    // The vector's length is known at run time, while the span's length is part of its type, so
    // pointer and count are spelled out. The vector must hold exactly kSceneCount Profiles; the
    // span would reach past the end of a shorter one.
    return std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* title;
  } cases[] = {
      {"scene saved", [&] { codec_.SaveSceneProfile(*scene, File("a.spf"), true); },
       "${scene_file}"},
      {"scene refused",
       [&] {
         // The damaged files stop in the middle of an object, so they are refused as JSON. The
         // target is a throwaway because this test looks at box titles alone.
         auto into = std::make_unique<Profile>();
         codec_.LoadSceneProfile(File("damaged.spf"), *into, true);
       },
       "${scene_file}"},
      {"whole unit saved",
       [&] { codec_.SaveMachineProfile(*scene, whole_scenes(), names, File("a.wpf")); },
       "${whole_file}"},
      {"whole unit refused",
       [&] {
         auto into = std::make_unique<Profile>();
         std::vector<Profile> into_scenes(kSceneCount);
         std::array<SceneNameSlot, kSceneCount> into_names{};
         codec_.LoadMachineProfile(File("damaged.wpf"), *into,
                                   std::span<Profile, kSceneCount>(into_scenes.data(), kSceneCount),
                                   into_names);
       },
       "${whole_file}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.titles.clear();
    c.act();
    // Equality with a one-element list also shows that each action raised a single box. The
    // whole-unit calls take no flag for boxes, so the scene calls pass true to match them.
    EXPECT_EQ(boxes_.titles, std::vector<std::string>{c.title});
  }
}

TEST_F(ProfileCodecTest, ValidVehicleIsLookedUpBySubtypeOnLoad) {
  ScopedModelTableForTest table({FullModel()});
  struct Vehicles : A2bVehicleSource {
    std::optional<std::string> FindVehicleIdBySubtype(int subtype) override {
      return subtype == 7 ? std::optional<std::string>("Known-Car") : std::nullopt;
    }
    bool GetMixerInputs(std::string_view,
                        std::array<std::int32_t, kA2bMixerSlots>& masks) override {
      masks = DefaultA2bMixerInputs();
      return false;
    }
  } vehicles;
  A2bVehicleSource* previous = SetA2bVehicleSource(&vehicles);
  auto written = std::make_unique<Profile>();
  // The file will hold the name Stale-Name with subtype 7 and the valid flag set. On load the
  // source is asked for subtype 7 and its answer, Known-Car, wins over the stored name, while
  // system type, subtype and flag come from the file.
  written->SetA2bVehicle("Stale-Name", 2, 7, 1, false);
  ASSERT_TRUE(codec_.SaveSceneProfile(*written, File("a2b.spf"), false));
  auto read = std::make_unique<Profile>();
  EXPECT_TRUE(codec_.LoadSceneProfile(File("a2b.spf"), *read, false));
  SetA2bVehicleSource(previous);
  EXPECT_STREQ(read->GetA2bVehicleId(), "Known-Car");
  EXPECT_EQ(read->a2bSystemType, 2);
  EXPECT_EQ(read->a2bSubtype, 7);
  EXPECT_EQ(read->a2bCtrlValid, 1);
}

// A Profile of the compiled-in model as a new one, with a few edits whose
// printed form matters: a Q of 5.8 widened from float, a fractional gain,
// delay and input delay.
std::unique_ptr<Profile> GoldenProfile() {
  // Starts from a new Profile, so the golden file also records the defaults. A changed default,
  // member order or number format makes the golden comparisons fail, even when a plain round trip
  // would still succeed.
  auto p = std::make_unique<Profile>();
  p->outChannels[0].gain = -2.5f;
  p->outChannels[1].delay = 1.1f;
  p->outEq[0][3] = EqBand(3.3f, 1.41f, 40, 1, kEqLowShelf);
  p->inputDelay[5][1] = 0.35f;
  p->linkOutputs[0] = 1;
  p->linkOutputs[1] = 0;
  return p;
}

TEST_F(ProfileCodecTest, SceneFileMatchesTheGoldenFileByteForByte) {
  const fs::path golden = fs::path(VELMOX_MODEL_TEST_DATA) / "golden_scene.spf";
  auto profile = GoldenProfile();
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, File("golden.spf"), false));
  const std::string written = ReadText(File("golden.spf"));
  const std::string expected = ReadText(golden);
  // An unreadable golden file would give an empty text, so this stops the test with a clear cause
  // before the comparison.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
  // Searching backwards from position 0 can match at the very start alone, so this is a
  // starts-with test, fixing the model and the first header members in their order.
  EXPECT_EQ(written.rfind("{\"model\":89,\"model_name\":\"KORVANTE-6.8\",\"source\":0,", 0), 0u);
  // The float nearest to 5.8, widened to double, is 5.8000001907348633. Rounding it to 5.8 before
  // printing would read back as the same float but change the bytes of the file.
  EXPECT_NE(written.find("\"eqFactor\":5.8000001907348633"), std::string::npos);
  EXPECT_EQ(written.find_first_of(" \n\r\t"), std::string::npos) << "printed without whitespace";

  auto read = std::make_unique<Profile>();
  // Reads the stored golden file, not the one just written. If writer and reader changed together,
  // a round trip would still pass while existing files no longer loaded; this catches that.
  ASSERT_TRUE(codec_.LoadSceneProfile(golden, *read, true));
  ExpectFileMembersEqual(*profile, *read, true);
}

// A change to a parsed scene file.
using Edit = std::function<void(cJSON* root)>;

cJSON* Channel(cJSON* root, int ch) {
  // The pointer belongs to root and is valid until that item is replaced or deleted. cJSON answers
  // a null for an absent name or index, so an edit has to name a member that the base file really
  // holds.
  return cJSON_GetArrayItem(cJSON_GetObjectItem(root, "channels"), ch);
}
cJSON* Band(cJSON* root, int ch, int band) {
  return cJSON_GetArrayItem(cJSON_GetObjectItem(Channel(root, ch), "eqArray"), band);
}
void SetNumber(cJSON* object, const char* name, double value) {
  // Replaces a member in place and frees the old item. A name the object lacks is not added, so a
  // misspelled one would leave the file unchanged and the case would test nothing.
  cJSON_ReplaceItemInObject(object, name, cJSON_CreateNumber(value));
}
void DropLast(cJSON* root, const char* name) {
  cJSON* array = cJSON_GetObjectItem(root, name);
  cJSON_DeleteItemFromArray(array, cJSON_GetArraySize(array) - 1);
}
void AppendCopyOfFirst(cJSON* root, const char* name) {
  cJSON* array = cJSON_GetObjectItem(root, name);
  // The copy is deep because a cJSON item carries its own sibling links and can sit in just one
  // array; adding the first item itself a second time would corrupt the list.
  cJSON_AddItemToArray(array, cJSON_Duplicate(cJSON_GetArrayItem(array, 0), true));
}

TEST_F(ProfileCodecTest, MalformedSceneFilesAndTheirOutcome) {
  // kOtherModel needs a numeric model that differs from the current one. A model that is absent or
  // stored as text counts as kFails, even the text "89". kNotJson raises the same box as kFails,
  // but the two error lines in the log are checked for kFails alone.
  enum Outcome { kLoads, kFails, kOtherModel, kNotJson };
  struct Case {
    const char* name;
    Edit edit;
    Outcome outcome;
  };
  // Tolerance is narrow and differs by member. One source fewer is accepted for inputs,
  // inputMixVolume and inMixPhase, but inputs with two fewer or one more fails. inputDelay may be
  // absent, yet fails with nine sources. Faults in the csmVice members are skipped over, and a
  // band may lack its type but not its enable.
  const Case cases[] = {
      {"inputs with 9 sources", [](cJSON* r) { DropLast(r, "inputs"); }, kLoads},
      {"inputs with 8 sources",
       [](cJSON* r) {
         DropLast(r, "inputs");
         DropLast(r, "inputs");
       },
       kFails},
      {"inputs with 11 sources", [](cJSON* r) { AppendCopyOfFirst(r, "inputs"); }, kFails},
      {"a routing row one short",
       [](cJSON* r) {
         cJSON_DeleteItemFromArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inputs"), 2), 0);
       },
       kFails},
      {"inputMixVolume with 9 sources", [](cJSON* r) { DropLast(r, "inputMixVolume"); }, kLoads},
      {"inMixPhase with 9 sources", [](cJSON* r) { DropLast(r, "inMixPhase"); }, kLoads},
      {"no inputDelay", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "inputDelay"); }, kLoads},
      {"inputDelay with 9 sources", [](cJSON* r) { DropLast(r, "inputDelay"); }, kFails},
      {"csmViceGain with 5 rows",
       [](cJSON* r) {
         cJSON_DeleteItemFromArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "csmViceGain"), 0), 5);
       },
       kLoads},
      {"no csmViceSource", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "csmViceSource"); },
       kLoads},
      {"band without type", [](cJSON* r) { cJSON_DeleteItemFromObject(Band(r, 0, 2), "type"); },
       kLoads},
      {"band type as text",
       [](cJSON* r) {
         cJSON_ReplaceItemInObject(Band(r, 0, 2), "type", cJSON_CreateString("shelf"));
       },
       kLoads},
      {"band without enable", [](cJSON* r) { cJSON_DeleteItemFromObject(Band(r, 0, 2), "enable"); },
       kFails},
      {"eqSize 30 with 31 bands", [](cJSON* r) { SetNumber(Channel(r, 3), "eqSize", 30); }, kFails},
      {"eqSize 32 with 32 bands",
       [](cJSON* r) {
         // Count and array agree here, at 32, so it is the limit of 31 bands that refuses the
         // file. The case above has the opposite fault: an allowed count of 30 that does not match
         // the 31 bands present.
         SetNumber(Channel(r, 0), "eqSize", 32);
         cJSON* bands = cJSON_GetObjectItem(Channel(r, 0), "eqArray");
         cJSON_AddItemToArray(bands, cJSON_Duplicate(cJSON_GetArrayItem(bands, 0), true));
       },
       kFails},
      {"eqSize -1", [](cJSON* r) { SetNumber(Channel(r, 0), "eqSize", -1); }, kFails},
      {"7 channels", [](cJSON* r) { DropLast(r, "channels"); }, kFails},
      {"9 channels", [](cJSON* r) { AppendCopyOfFirst(r, "channels"); }, kFails},
      {"hp filter without slope",
       [](cJSON* r) {
         cJSON_DeleteItemFromObject(
             cJSON_GetObjectItem(cJSON_GetObjectItem(Channel(r, 1), "crossover"), "hp"), "slope");
       },
       kFails},
      {"band gain beyond float", [](cJSON* r) { SetNumber(Band(r, 2, 0), "eqGain", 1e300); },
       kFails},
      {"band Q beyond float", [](cJSON* r) { SetNumber(Band(r, 2, 0), "eqFactor", 1e39); }, kFails},
      {"channel delay beyond float", [](cJSON* r) { SetNumber(Channel(r, 0), "delay", -1e39); },
       kFails},
      {"input delay beyond float",
       [](cJSON* r) {
         // JSON numbers are read as doubles, which hold 1e39 easily, while a float ends near
         // 3.4e38. The codec has to check before narrowing, and such a value fails the load
         // instead of becoming infinity.
         cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inputDelay"), 1), 0,
                                  cJSON_CreateNumber(1e39));
       },
       kFails},
      {"channel gain as text",
       [](cJSON* r) { cJSON_ReplaceItemInObject(Channel(r, 0), "gain", cJSON_CreateString("1")); },
       kFails},
      {"currOutChannel 99", [](cJSON* r) { SetNumber(r, "currOutChannel", 99); }, kFails},
      {"currOutChannel -1", [](cJSON* r) { SetNumber(r, "currOutChannel", -1); }, kFails},
      {"output type 77",
       [](cJSON* r) {
         cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "outputs"), 0, cJSON_CreateNumber(77));
       },
       kFails},
      {"link partner 8",
       [](cJSON* r) {
         // Channels run from 0 to 7, so 8 is the first partner out of range. A value of -1 stays
         // valid and means no partner; the base file already holds one for channel 2.
         cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "linkOutputs"), 0, cJSON_CreateNumber(8));
       },
       kFails},
      {"source 10", [](cJSON* r) { SetNumber(r, "source", 10); }, kFails},
      {"no mainVolume", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "mainVolume"); }, kFails},
      {"no currOutChannel", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "currOutChannel"); },
       kFails},
      {"no model", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "model"); }, kFails},
      {"model as text",
       [](cJSON* r) { cJSON_ReplaceItemInObject(r, "model", cJSON_CreateString("89")); }, kFails},
      {"model 90", [](cJSON* r) { SetNumber(r, "model", 90); }, kOtherModel},
      {"not JSON", nullptr, kNotJson},
  };

  auto base = std::make_unique<Profile>();
  Populate(*base, 1);
  ASSERT_TRUE(codec_.SaveSceneProfile(*base, File("base.spf"), false));
  const std::string base_text = ReadText(File("base.spf"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.edit) {
      cJSON* root = cJSON_Parse(base_text.c_str());
      c.edit(root);
      char* text = cJSON_PrintUnformatted(root);
      WriteText(File("case.spf"), text);
      cJSON_free(text);
      cJSON_Delete(root);
    } else {
      // An empty Edit marks the case that is not JSON. Half of the base text leaves its objects
      // open, so parsing itself fails before any member is looked at.
      WriteText(File("case.spf"), base_text.substr(0, base_text.size() / 2));
    }
    // The caller's Profile differs from the file in every member.
    auto target = std::make_unique<Profile>();
    Populate(*target, 2);
    // Not a file member, so FileImage cannot show whether it changed; it is compared separately
    // after a failed load.
    target->ktvMicVolume = 33;
    const std::string before = FileImage(*target);
    boxes_.shown.clear();
    log_.clear();

    // The other-model box shows even when boxes are off.
    const bool show = c.outcome != kOtherModel;
    const bool loaded = codec_.LoadSceneProfile(File("case.spf"), *target, show);
    EXPECT_EQ(loaded, c.outcome == kLoads);
    if (c.outcome == kLoads) {
      EXPECT_TRUE(boxes_.shown.empty());
      // The file was made with seed 1 and the target with seed 2, so the source moves from 5 to 4.
      // That is enough to tell a real load from one that reports success and changes nothing.
      EXPECT_EQ(target->source, base->source);
      continue;
    }
    // Several faults sit late in the file, after many members have been read. The target must
    // still be unchanged, so a load may not store into the caller's Profile until the whole file
    // has been accepted.
    EXPECT_EQ(FileImage(*target), before) << "a failed load leaves the caller's Profile alone";
    EXPECT_EQ(target->ktvMicVolume, 33);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0],
              c.outcome == kOtherModel ? "${software_not_match}" : "${profile_load_error}");
    if (c.outcome == kFails) {
      // Guards the index two places from the end, which would wrap around on a shorter log. The
      // order is part of the check: the detailed failure comes first and the closing line second.
      ASSERT_GE(log_.size(), 2u);
      EXPECT_EQ(log_[log_.size() - 2], "read profile file error! error\n");
      EXPECT_EQ(log_.back(), "read profile file error! error1\n");
    }
  }
}

TEST_F(ProfileCodecTest, LenientMembersKeepTheReadersValues) {
  auto base = std::make_unique<Profile>();
  Populate(*base, 1);
  ASSERT_TRUE(codec_.SaveSceneProfile(*base, File("base.spf"), false));
  cJSON* root = cJSON_Parse(ReadText(File("base.spf")).c_str());
  // Four tolerated faults go into one file, so this also shows that one of them does not stop the
  // others from being handled.
  DropLast(root, "inputs");
  cJSON_DeleteItemFromObject(root, "inputDelay");
  cJSON_DeleteItemFromObject(Band(root, 0, 2), "type");
  cJSON_DeleteItemFromArray(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "csmViceGain"), 4), 5);
  char* text = cJSON_PrintUnformatted(root);
  WriteText(File("lenient.spf"), text);
  cJSON_free(text);
  cJSON_Delete(root);

  auto target = std::make_unique<Profile>();
  Populate(*target, 2);
  target->inputDelay[5][1] = 2.0f;
  for (int s = 0; s < kSourceCount; ++s) {
    // The gains Populate sets are the same for every seed, so a kept value would look like a read
    // one. Values from 100 to 109 exist in the target alone and show where reading stopped.
    for (int r = 0; r < 6; ++r) target->csmViceGain[s][r] = 100 + s;
  }
  ASSERT_TRUE(codec_.LoadSceneProfile(File("lenient.spf"), *target, true));
  // The target's own value, from seed 2, is 75. The file held 74 for this source before its row
  // was dropped, so the result tells a kept mask from a read one.
  EXPECT_EQ(target->inputs[kSourceA2b][0], 9 * 8 + 1 + 2) << "nine sources: A2B keeps its masks";
  EXPECT_EQ(target->inputs[kSourceScp][0], base->inputs[kSourceScp][0]);
  EXPECT_EQ(target->inputDelay[5][1], 2.0f) << "no inputDelay: the delays are kept";
  EXPECT_EQ(target->outEq[0][2].type, kEqPeaking);
  // Source 3, row 2 was written as -3 * 2 = -6. The row was removed from source 4, so sources 0 to
  // 3 come from the file and the target's values remain from source 4 on, even though source 9 was
  // intact in the file.
  EXPECT_EQ(target->csmViceGain[3][2], -6) << "rows before the fault are read";
  EXPECT_EQ(target->csmViceGain[4][2], 104) << "the faulty row and those after it are skipped";
  EXPECT_EQ(target->csmViceGain[9][2], 109);
}

TEST_F(ProfileCodecTest, WholeDeviceRoundTripAndSceneNames) {
  auto current = std::make_unique<Profile>();
  Populate(*current, 0);
  std::vector<Profile> scenes(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  for (int i = 0; i < kSceneCount; ++i) {
    Populate(scenes[static_cast<std::size_t>(i)], i + 1);
    // Gives each slot its own raw bytes, from 0 up to 9 * 16 + 15 * 7 = 249, many of them no
    // readable text. A name must therefore pass through the file as 16 plain bytes.
    for (std::size_t b = 0; b < 16; ++b)
      names[static_cast<std::size_t>(i)][b] = static_cast<std::uint8_t>(i * 16 + b * 7);
  }
  // Seven letters of UTF-16LE text, then zeros.
  names[0] = {'S', 0, 'c', 0, 'e', 0, 'n', 0, 'e', 0, ' ', 0, '1', 0, 0, 0};
  ASSERT_TRUE(codec_.SaveMachineProfile(
      *current, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
      File("device.wpf")));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_ok}"});

  cJSON* root = cJSON_Parse(ReadText(File("device.wpf")).c_str());
  ASSERT_NE(root, nullptr);
  const cJSON* scene_names = cJSON_GetObjectItem(root, "sceneName");
  ASSERT_EQ(cJSON_GetArraySize(scene_names), kSceneCount);
  EXPECT_STREQ(cJSON_GetArrayItem(scene_names, 0)->valuestring, "UwBjAGUAbgBlACAAMQAAAA==");
  for (int i = 0; i < kSceneCount; ++i) {
    const std::string name = cJSON_GetArrayItem(scene_names, i)->valuestring;
    // Base64 turns three bytes into four characters. Sixteen bytes make five full groups, 20
    // characters, and one byte left over, which takes two characters and two padding signs: 24 in
    // all, ending in "==".
    EXPECT_EQ(name.size(), 24u);
    EXPECT_EQ(name.substr(22), "==");
  }
  EXPECT_EQ(
      cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "sceneArray"), 0), "source"),
      nullptr)
      << "scene bodies carry no header";
  cJSON_Delete(root);

  auto read_current = std::make_unique<Profile>();
  std::vector<Profile> read_scenes(kSceneCount);
  // Populate gives sources 3 to 7, so an 8 cannot have come from the file. If it is still there
  // after the load, the scene bodies left the header members alone.
  for (Profile& p : read_scenes) p.source = 8;
  std::array<SceneNameSlot, kSceneCount> read_names{};
  ASSERT_TRUE(codec_.LoadMachineProfile(
      File("device.wpf"), *read_current,
      std::span<Profile, kSceneCount>(read_scenes.data(), kSceneCount), read_names));
  ExpectFileMembersEqual(*current, *read_current, true);
  for (int i = 0; i < kSceneCount; ++i) {
    SCOPED_TRACE("scene " + std::to_string(i + 1));
    ExpectFileMembersEqual(scenes[static_cast<std::size_t>(i)],
                           read_scenes[static_cast<std::size_t>(i)], false);
    EXPECT_EQ(read_scenes[static_cast<std::size_t>(i)].source, 8)
        << "the header goes only to the current Profile";
  }
  EXPECT_EQ(read_names, names);
}

TEST_F(ProfileCodecTest, FailedWholeDeviceLoadChangesNothing) {
  auto current = std::make_unique<Profile>();
  Populate(*current, 0);
  std::vector<Profile> scenes(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  for (int i = 0; i < kSceneCount; ++i) {
    Populate(scenes[static_cast<std::size_t>(i)], i + 1);
    // Filled with letters so that the names in the file differ from the zeroed target; otherwise a
    // name stored too early would go unnoticed.
    names[static_cast<std::size_t>(i)].fill(static_cast<std::uint8_t>('a' + i));
  }
  ASSERT_TRUE(codec_.SaveMachineProfile(
      *current, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
      File("device.wpf")));
  const std::string base_text = ReadText(File("device.wpf"));

  // The faults lie in different parts of the file: the names, the fifth scene, the scene count,
  // the current Profile and the model. Whatever order the parts are read in, the ones that were
  // good must not reach the caller when another fails.
  const struct {
    const char* name;
    Edit edit;
    const char* box;
  } cases[] = {
      {"nine scene names", [](cJSON* r) { DropLast(r, "sceneName"); }, "${profile_load_error}"},
      {"a scene name that is a number",
       [](cJSON* r) {
         cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "sceneName"), 3, cJSON_CreateNumber(1));
       },
       "${profile_load_error}"},
      {"fifth scene with 7 channels",
       [](cJSON* r) {
         cJSON* scene = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "sceneArray"), 4);
         DropLast(scene, "channels");
       },
       "${profile_load_error}"},
      {"nine scenes", [](cJSON* r) { DropLast(r, "sceneArray"); }, "${profile_load_error}"},
      {"current Profile with a bad link partner",
       [](cJSON* r) {
         cJSON_ReplaceItemInArray(
             cJSON_GetObjectItem(cJSON_GetObjectItem(r, "currentProfile"), "linkOutputs"), 1,
             cJSON_CreateNumber(40));
       },
       "${profile_load_error}"},
      {"no currentProfile", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "currentProfile"); },
       "${profile_load_error}"},
      {"model 90", [](cJSON* r) { SetNumber(r, "model", 90); }, "${software_not_match}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cJSON* root = cJSON_Parse(base_text.c_str());
    c.edit(root);
    char* text = cJSON_PrintUnformatted(root);
    WriteText(File("case.wpf"), text);
    cJSON_free(text);
    cJSON_Delete(root);

    auto target = std::make_unique<Profile>();
    std::vector<Profile> target_scenes(kSceneCount);
    std::array<SceneNameSlot, kSceneCount> target_names{};
    std::vector<std::string> before;
    // The targets are new Profiles, unlike the populated ones in the file, so even one scene
    // copied over before the fault is found would change its image.
    for (const Profile& p : target_scenes) before.push_back(FileImage(p));
    const std::string before_current = FileImage(*target);
    boxes_.shown.clear();
    EXPECT_FALSE(codec_.LoadMachineProfile(
        File("case.wpf"), *target,
        std::span<Profile, kSceneCount>(target_scenes.data(), kSceneCount), target_names));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{c.box});
    EXPECT_EQ(FileImage(*target), before_current);
    for (int i = 0; i < kSceneCount; ++i) {
      EXPECT_EQ(FileImage(target_scenes[static_cast<std::size_t>(i)]),
                before[static_cast<std::size_t>(i)])
          << i;
    }
    EXPECT_EQ(target_names, (std::array<SceneNameSlot, kSceneCount>{}));
  }
}

TEST_F(ProfileCodecTest, OverlongSceneNameKeepsTheBytesThatFit) {
  auto current = std::make_unique<Profile>();
  std::vector<Profile> scenes(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  ASSERT_TRUE(codec_.SaveMachineProfile(
      *current, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
      File("device.wpf")));
  cJSON* root = cJSON_Parse(ReadText(File("device.wpf")).c_str());
  // 18 bytes "ABCDEFGHIJKLMNOPQR": five full groups fit, the sixth does not.
  cJSON_ReplaceItemInArray(cJSON_GetObjectItem(root, "sceneName"), 0,
                           cJSON_CreateString("QUJDREVGR0hJSktMTU5PUFFS"));
  char* text = cJSON_PrintUnformatted(root);
  WriteText(File("long.wpf"), text);
  cJSON_free(text);
  cJSON_Delete(root);
  ASSERT_TRUE(codec_.LoadMachineProfile(File("long.wpf"), *current,
                                        std::span<Profile, kSceneCount>(scenes.data(), kSceneCount),
                                        names));
  // Decoding goes by whole groups of three bytes. After five groups 15 bytes are filled and one is
  // free, but the sixth group needs three, so P is dropped although it alone would fit, and the
  // last byte stays zero. The load still succeeds.
  const SceneNameSlot expected = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                  'I', 'J', 'K', 'L', 'M', 'N', 'O', 0};
  EXPECT_EQ(names[0], expected);
}

TEST_F(ProfileCodecTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  auto good = std::make_unique<Profile>();
  ASSERT_TRUE(codec_.SaveSceneProfile(*good, File("keep.spf"), false));

  // A folder that is a file, and a target that is a folder.
  WriteText(File("plain"), "x");
  fs::create_directory(File("folder.spf"));
  struct Case {
    fs::path target;
    const char* said;
  };
  // The first target cannot be created because its parent is a plain file; the second exists but
  // is a folder. Each has its own message, so the user learns which of the two went wrong.
  for (const Case& c : {Case{File("plain") / "scene.spf", "${profile_create_error}"},
                        Case{File("folder.spf"), "${profile_save_not_regular}"}}) {
    SCOPED_TRACE(c.target.string());
    boxes_.shown.clear();
    EXPECT_FALSE(codec_.SaveSceneProfile(*good, c.target, true));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{c.said});
  }
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    entries.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared
  // with the full list.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"folder.spf", "keep.spf", "plain"}))
      << "no temporary file is left";
}

TEST_F(ProfileCodecTest, SavesFollowLinksAndRefuseReadOnlyAndHardLinkedFilesSayingWhy) {
  auto profile = std::make_unique<Profile>();
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, File("real.spf"), false));
  // The link holds a relative name, which resolves against the folder of the link itself, not the
  // working directory of the test.
  fs::create_symlink("real.spf", File("link.spf"));
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, File("whole.wpf"), false));
  fs::create_symlink("whole.wpf", File("whole_link.wpf"));
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, File("ro.spf"), false));
  // On POSIX systems, renaming a new file over an old one needs rights on the folder, not on the
  // file. A read-only file would therefore be replaced without complaint unless the save looks at
  // its mode first.
  fs::permissions(File("ro.spf"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, File("shared.spf"), false));
  // Two names now share one file. Putting a new file under one name would leave the other with the
  // old contents, so the save is refused; the link count of 2 checked further down shows they are
  // still joined.
  fs::create_hard_link(File("shared.spf"), File("shared_too.spf"));

  // Differs from the value in the files just written, so reading 21 back through real.spf shows
  // that this later save arrived there.
  profile->mainVolume = 21;
  // A scene file through a link: the file it names holds the save.
  boxes_.shown.clear();
  EXPECT_TRUE(codec_.SaveSceneProfile(*profile, File("link.spf"), true));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_ok}"});
  // A save that renamed its result onto the given path would turn the link into a plain file and
  // leave real.spf outdated. The path has to be resolved before anything is replaced.
  EXPECT_TRUE(fs::is_symlink(File("link.spf")));
  auto back = std::make_unique<Profile>();
  ASSERT_TRUE(codec_.LoadSceneProfile(File("real.spf"), *back, false));
  EXPECT_EQ(back->mainVolume, 21);
  // A whole-device file through a link as well.
  std::vector<Profile> scenes(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  EXPECT_TRUE(codec_.SaveMachineProfile(
      *profile, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
      File("whole_link.wpf")));
  EXPECT_TRUE(fs::is_symlink(File("whole_link.wpf")));
  // whole.wpf started out as a scene file, which has no sceneArray, so finding one shows that the
  // whole-device save wrote through the link.
  EXPECT_NE(ReadText(File("whole.wpf")).find("\"sceneArray\""), std::string::npos);

  struct Case {
    const char* file;
    const char* said;
  };
  for (const Case c : {Case{"ro.spf", "${profile_save_read_only}"},
                       Case{"shared.spf", "${profile_save_hard_links}"}}) {
    SCOPED_TRACE(c.file);
    const std::string before = ReadText(File(c.file));
    boxes_.shown.clear();
    EXPECT_FALSE(codec_.SaveSceneProfile(*profile, File(c.file), true));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{c.said});
    EXPECT_EQ(ReadText(File(c.file)), before) << "kept as it was";
  }
  EXPECT_EQ(fs::hard_link_count(File("shared.spf")), 2u);

  // A named pipe, directly or through a link, is not replaced by a file.
  ASSERT_EQ(::mkfifo(File("pipe.spf").c_str(), 0600), 0);
  fs::create_symlink("pipe.spf", File("pipe_link.spf"));
  for (const char* name : {"pipe.spf", "pipe_link.spf"}) {
    SCOPED_TRACE(name);
    boxes_.shown.clear();
    EXPECT_FALSE(codec_.SaveSceneProfile(*profile, File(name), true));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_not_regular}"});
    EXPECT_TRUE(fs::is_fifo(File("pipe.spf")));
  }
}

// Settings the unit or an older program can hold, outside what the editors
// offer: a backup writes them and a load takes them back as stored.
TEST_F(ProfileCodecTest, StoredSettingsOutsideTheEditorsRangesRoundTrip) {
  ScopedModelTableForTest table({FullModel()});
  // The counterpart to the refusals in MalformedSceneFilesAndTheirOutcome. Filter, delay and band
  // values outside the usual ranges are taken as they are, while a number beyond float or a bad
  // source, output type, link partner or current channel is refused. Adding range checks to the
  // load would break these cases.
  const struct {
    const char* name;
    std::function<void(Profile&)> change;
  } cases[] = {
      {"high-pass at 10 Hz", [](Profile& p) { p.outChannels[0].crossover.hp.fs = 10; }},
      {"filter type 0", [](Profile& p) { p.outChannels[0].crossover.hp.type = 0; }},
      {"filter type 9 and slope 9",
       [](Profile& p) {
         p.outChannels[1].crossover.lp.type = 9;
         p.outChannels[1].crossover.lp.slope = 9;
       }},
      {"bpType 4", [](Profile& p) { p.outChannels[2].crossover.bpType = 4; }},
      {"channel delay 15.5 ms", [](Profile& p) { p.outChannels[3].delay = 15.5f; }},
      {"input delay 40 ms", [](Profile& p) { p.inputDelay[2][1] = 40.0f; }},
      {"Q 30, 0.2 and 0",
       [](Profile& p) {
         p.outEq[0][0].q = 30.0f;
         p.outEq[0][1].q = 0.2f;
         p.outEq[0][2].q = 0.0f;
       }},
      {"band frequencies 21000 and 0",
       [](Profile& p) {
         p.outEq[1][0].freq = 21000;
         p.outEq[1][1].freq = 0;
       }},
      {"band types 4 and 200",
       [](Profile& p) {
         p.outEq[2][0].type = 4;
         p.outEq[2][1].type = 200;
       }},
      {"gain 1e30", [](Profile& p) { p.outEq[3][0].gain = 1e30f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = std::make_unique<Profile>();
    Populate(*written);
    c.change(*written);
    boxes_.shown.clear();
    ASSERT_TRUE(codec_.SaveSceneProfile(*written, File("odd.spf"), true));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_ok}"});
    auto read = std::make_unique<Profile>();
    ASSERT_TRUE(codec_.LoadSceneProfile(File("odd.spf"), *read, true));
    ExpectFileMembersEqual(*written, *read, true);

    std::vector<Profile> scenes(kSceneCount);
    // Just the fifth scene carries the odd value, on top of a new Profile. The same settings must
    // also survive inside a scene of a whole-device file, not merely in its current Profile.
    c.change(scenes[4]);
    std::array<SceneNameSlot, kSceneCount> names{};
    ASSERT_TRUE(codec_.SaveMachineProfile(
        *written, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
        File("odd.wpf")));
    std::vector<Profile> read_scenes(kSceneCount);
    ASSERT_TRUE(codec_.LoadMachineProfile(
        File("odd.wpf"), *read, std::span<Profile, kSceneCount>(read_scenes.data(), kSceneCount),
        names));
    ExpectFileMembersEqual(scenes[4], read_scenes[4], false);
  }
}

// A save never refuses: values a load would not take are written as held,
// and only numbers JSON cannot carry are replaced, each with a log line.
TEST_F(ProfileCodecTest, SaveWritesWhatTheProfileHolds) {
  auto p = std::make_unique<Profile>();
  // JSON has no form for NaN or infinity. NaN becomes 0, and infinity becomes the largest float
  // with its sign kept, so the file still holds a number that a load can turn back into a finite
  // float.
  p->outChannels[2].gain = std::numeric_limits<float>::quiet_NaN();
  p->outEq[1][4].gain = std::numeric_limits<float>::infinity();
  p->outEq[1][5].q = -std::numeric_limits<float>::infinity();
  p->inputDelay[0][0] = std::nanf("");
  // The current channel 40 and output type 255 are ordinary numbers, so they are written unchanged
  // although a load refuses such values. The band count of 40 is cut to 31, because the array
  // written beside it can hold no more.
  p->currOutChannel = 40;
  p->outputs[0] = 255;
  p->outChannels[5].eqSize = 40;
  ASSERT_TRUE(codec_.SaveSceneProfile(*p, File("held.spf"), true));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_ok}"});

  cJSON* root = cJSON_Parse(ReadText(File("held.spf")).c_str());
  ASSERT_NE(root, nullptr);
  // cJSON_IsNumber accepts a null pointer and answers false, so an absent member reports a failure
  // and yields -1, a value none of the checks expects, instead of crashing the test.
  auto number = [](const cJSON* item) {
    EXPECT_TRUE(cJSON_IsNumber(item));
    return cJSON_IsNumber(item) ? item->valuedouble : -1.0;
  };
  const double float_max = std::numeric_limits<float>::max();
  EXPECT_EQ(number(cJSON_GetObjectItem(Channel(root, 2), "gain")), 0.0);
  EXPECT_EQ(number(cJSON_GetObjectItem(Band(root, 1, 4), "eqGain")), float_max);
  EXPECT_EQ(number(cJSON_GetObjectItem(Band(root, 1, 5), "eqFactor")), -float_max);
  EXPECT_EQ(
      number(cJSON_GetArrayItem(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "inputDelay"), 0), 0)),
      0.0);
  EXPECT_EQ(number(cJSON_GetObjectItem(root, "currOutChannel")), 40.0);
  EXPECT_EQ(number(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "outputs"), 0)), 255.0);
  EXPECT_EQ(number(cJSON_GetObjectItem(Channel(root, 5), "eqSize")), 31.0)
      << "the count matches the bands a channel can hold";
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Channel(root, 5), "eqArray")), 31);
  cJSON_Delete(root);

  for (const char* line : {"save profile file: gain is not a number, written as 0\n",
                           "save profile file: eqGain is infinite, written as 3.40282347e+38\n",
                           "save profile file: eqFactor is infinite, written as -3.40282347e+38\n",
                           "save profile file: inputDelay is not a number, written as 0\n",
                           "save profile file: eqSize 40 written as 31\n"}) {
    // The lines may come in any order and between others, so each is searched for in the whole
    // log. The infinite values appear with nine significant digits, enough to identify a float
    // exactly.
    EXPECT_NE(std::find(log_.begin(), log_.end(), line), log_.end()) << line;
  }

  std::vector<Profile> scenes(kSceneCount);
  scenes[7].outputs[3] = 255;
  // Repeats the check for a scene inside a whole-device file. The current Profile still holds its
  // own bad values, and the save must succeed regardless.
  scenes[7].outChannels[0].delay = std::numeric_limits<float>::infinity();
  std::array<SceneNameSlot, kSceneCount> names{};
  boxes_.shown.clear();
  EXPECT_TRUE(codec_.SaveMachineProfile(
      *p, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), names,
      File("held.wpf")));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_save_ok}"});
}

TEST_F(ProfileCodecTest, FileAboveTheSizeLimitIsRefusedBeforeParsing) {
  auto p = std::make_unique<Profile>();
  Populate(*p, 1);
  ASSERT_TRUE(codec_.SaveSceneProfile(*p, File("scene.spf"), false));
  std::string text = ReadText(File("scene.spf"));
  // Valid JSON of exactly the limit loads; one byte more does not.
  text.resize(kMaxProfileFileBytes, ' ');
  // JSON allows whitespace after the closing brace, so padding with blanks changes the size and
  // nothing else. The two files differ by one byte, 4194304 against 4194305, which pins down that
  // the limit itself is included.
  WriteText(File("limit.spf"), text);
  text.push_back(' ');
  WriteText(File("over.spf"), text);

  auto target = std::make_unique<Profile>();
  EXPECT_TRUE(codec_.LoadSceneProfile(File("limit.spf"), *target, true));
  boxes_.shown.clear();
  log_.clear();
  const std::string before = FileImage(*target);
  EXPECT_FALSE(codec_.LoadSceneProfile(File("over.spf"), *target, true));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_load_error}"});
  // A file that failed during parsing or reading of members would log other lines. The single line
  // about the size shows that the refusal came first.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("holds 4194305 bytes, more than the 4194304 a file may hold"),
            std::string::npos)
      << log_[0];
  EXPECT_EQ(FileImage(*target), before);

  std::vector<Profile> scenes(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  EXPECT_FALSE(codec_.LoadMachineProfile(
      File("over.spf"), *target, std::span<Profile, kSceneCount>(scenes.data(), kSceneCount),
      names));
}

// A named pipe nobody writes to would block a plain open for ever; should
// the load wait, the alarm ends the test run instead of hanging it.
TEST_F(ProfileCodecTest, NamedPipeIsRefusedWithoutWaiting) {
  const fs::path fifo = File("pipe.spf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto target = std::make_unique<Profile>();
  ::alarm(20);
  // The result is kept and checked after the alarm is switched off, so a failed expectation cannot
  // leave it running into a later test.
  const bool loaded = codec_.LoadSceneProfile(fifo, *target, false);
  ::alarm(0);
  EXPECT_FALSE(loaded);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("is not a regular file"), std::string::npos) << log_.back();
  // /dev/zero delivers bytes without end and reports no useful size, so a limit on the reported
  // size would not stop a read. As with the pipe, it must be refused for not being a regular file.
  EXPECT_FALSE(ReadWholeFile("/dev/zero"));
}

TEST_F(ProfileCodecTest, SaveIntoReadOnlyFolderFails) {
  const fs::path folder = File("locked");
  fs::create_directory(folder);
  auto profile = std::make_unique<Profile>();
  ASSERT_TRUE(codec_.SaveSceneProfile(*profile, folder / "scene.spf", false));
  const std::string old_text = ReadText(folder / "scene.spf");
  // Without write permission no new entry can be made in the folder, though scene.spf itself stays
  // writable. The refusal therefore concerns creating a file there, which the message says.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  profile->mainVolume = 12;
  boxes_.shown.clear();
  if (::access(folder.c_str(), W_OK) == 0) {
    // Permission bits do not bind this user (root); /proc takes new files
    // from nobody.
    EXPECT_FALSE(codec_.SaveSceneProfile(*profile, "/proc/velmox-scene.spf", true));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_create_error}"});
    return;
  }
  EXPECT_FALSE(codec_.SaveSceneProfile(*profile, folder / "scene.spf", true));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_create_error}"});
  // The volume was changed to 12 before this attempt, so a save that got through even partly would
  // make the text differ.
  EXPECT_EQ(ReadText(folder / "scene.spf"), old_text);
}

TEST_F(ProfileCodecTest, CommaDecimalLocaleStillWritesAndReadsPoints) {
  const fs::path locales = VELMOX_COMMA_LOCALE_DIR;
  ASSERT_TRUE(fs::exists(locales / "comma")) << "the build makes this locale: see tests/model";
  // Copied into a string at once: the pointer from setlocale refers to storage that the next
  // setlocale call may overwrite, and the old name is needed to switch back.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "comma"), nullptr);
  char probe[16];
  // Checks the locale itself. Had it formatted with a point after all, the rest of the test would
  // pass without showing anything.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale really uses a comma";

  auto written = GoldenProfile();
  // Both results are held in variables, and the locale is restored before they are asserted. An
  // assertion that ended the test earlier would leave the comma locale in force for the tests
  // after it.
  const bool saved = codec_.SaveSceneProfile(*written, File("comma.spf"), false);
  auto read = std::make_unique<Profile>();
  const bool loaded = codec_.LoadSceneProfile(File("comma.spf"), *read, false);
  std::setlocale(LC_ALL, previous.c_str());
  ::unsetenv("LOCPATH");

  ASSERT_TRUE(saved);
  ASSERT_TRUE(loaded);
  // Comparing with the golden file shows the bytes do not depend on the locale. A round trip alone
  // could succeed with commas on both sides and still produce text that is not JSON.
  EXPECT_EQ(ReadText(File("comma.spf")),
            ReadText(fs::path(VELMOX_MODEL_TEST_DATA) / "golden_scene.spf"));
  ExpectFileMembersEqual(*written, *read, true);
}

TEST_F(ProfileCodecTest, UnreadableFileIsReportedAndChangesNothing) {
  auto target = std::make_unique<Profile>();
  Populate(*target, 3);
  const std::string before = FileImage(*target);
  EXPECT_FALSE(codec_.LoadSceneProfile(File("missing.spf"), *target, true));
  // The same load with boxes off. The single entry expected below belongs to the first call, so
  // this one fails without a box, and neither changes the target.
  EXPECT_FALSE(codec_.LoadSceneProfile(File("missing.spf"), *target, false));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"${profile_load_error}"}) << "boxes off: no box";
  EXPECT_EQ(FileImage(*target), before);
}

}  // namespace
}  // namespace velmox::model
