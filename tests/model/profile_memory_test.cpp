// The heap a scene or whole-device file's load takes: members the loads do
// not read cost the bytes they hold in the file and no more, so a file
// padded with many of them costs no parse several times its size that the
// allocator hands back and faults in again on every load; and the load
// reads what it read before, byte for byte.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model/profile.h"
#include "model/profile_codec.h"
#include "platform/files.h"
#include "tests/platform/allocation_cap.h"
#include "tests/platform/test_files.h"

namespace velmox::model {
namespace {

namespace fs = std::filesystem;
using platform::testing::AllocationCap;
using platform::testing::ReadAll;
using platform::testing::WriteAll;

// cJSON allocates with malloc: its blocks are taken through operator new
// here, so the cap counts the parse's nodes as well as the text.
void* JsonAllocate(std::size_t size) {
  return ::operator new(size, std::nothrow);
}
void JsonFree(void* block) {
  ::operator delete(block);
}
[[maybe_unused]] const bool kJsonCounted = [] {
  cJSON_Hooks hooks{JsonAllocate, JsonFree};
  cJSON_InitHooks(&hooks);
  return true;
}();

// Far above what a load below needs; only keeps a runaway from taking the
// machine's memory.
constexpr std::size_t kCap = 512u << 20;
// What a load may take beyond the bytes of the members it passes over: the
// allocator's rounding of the text's block.
constexpr std::size_t kSlack = 64 * 1024;

// `text` with `members` members no load reads after its first brace, of
// every kind of value.
std::string Padded(std::string text, std::size_t members) {
  std::string unknown;
  for (std::size_t i = 0; i < members; ++i) {
    const std::string name = "\"unknown" + std::to_string(i) + "\":";
    switch (i % 4) {
      case 0:
        unknown += name + std::to_string(i) + ",";
        break;
      case 1:
        unknown += name + "\"a text \\\"quoted\\\" \\u00e9\",";
        break;
      case 2:
        unknown += name + "[1,-2.5e3,null,true,{\"in\":false}],";
        break;
      default:
        unknown += name + "{\"source\":1,\"list\":[\"x\",{}]},";
    }
  }
  text.insert(text.find('{') + 1, unknown);
  return text;
}

struct Load {
  bool read = false;
  std::size_t peak = 0;  // the heap the load took at its most
  std::string saved;     // what was read, written again
};

// A Profile whose values differ from a new one's, so a load shows what it read.
std::unique_ptr<Profile> Changed() {
  auto profile = std::make_unique<Profile>();
  profile->mainVolume = 17;
  profile->source = 2;
  profile->outChannels[0].gain = -3.5f;
  profile->outChannels[1].mute = 1;
  return profile;
}

struct Kind {
  const char* name;
  // Writes the file of `profile` at `path`.
  std::function<bool(const fs::path& path, const Profile& profile)> save;
  // Loads `path` into new records and writes them to `again`.
  std::function<bool(const fs::path& path, const fs::path& again, std::size_t& peak)> load;
};

std::vector<Kind> Kinds() {
  return {
      {"a scene file",
       [](const fs::path& path, const Profile& profile) {
         return ProfileCodec().SaveSceneProfile(profile, path, false);
       },
       [](const fs::path& path, const fs::path& again, std::size_t& peak) {
         auto profile = std::make_unique<Profile>();
         bool read = false;
         {
           const AllocationCap cap(kCap);
           read = ProfileCodec().LoadSceneProfile(path, *profile, false);
           peak = cap.PeakGrowth();
         }
         return read && ProfileCodec().SaveSceneProfile(*profile, again, false);
       }},
      {"a whole-device file",
       [](const fs::path& path, const Profile& profile) {
         std::vector<Profile> scenes(kSceneCount, profile);
         std::array<SceneNameSlot, kSceneCount> names{};
         names[3] = {'S', 0, '3', 0};
         return ProfileCodec().SaveMachineProfile(
             profile, std::span<const Profile, kSceneCount>(scenes), names, path, false);
       },
       [](const fs::path& path, const fs::path& again, std::size_t& peak) {
         auto current = std::make_unique<Profile>();
         std::vector<Profile> scenes(kSceneCount);
         std::array<SceneNameSlot, kSceneCount> names{};
         bool read = false;
         {
           const AllocationCap cap(kCap);
           read = ProfileCodec().LoadMachineProfile(path, *current,
                                                    std::span<Profile, kSceneCount>(scenes), names);
           peak = cap.PeakGrowth();
         }
         return read &&
                ProfileCodec().SaveMachineProfile(
                    *current, std::span<const Profile, kSceneCount>(scenes), names, again, false);
       }},
  };
}

TEST(ProfileFileMemory, MembersNotReadCostTheirBytesOnly) {
  auto dir = platform::TempDir::Create("test");
  ASSERT_TRUE(dir);
  const fs::path plain = dir->path() / "plain";
  const fs::path padded = dir->path() / "padded";
  const fs::path again = dir->path() / "again";
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(kind.save(plain, *Changed()));
    const std::string plain_text = ReadAll(plain);
    const std::string padded_text = Padded(plain_text, 40000);
    WriteAll(padded, padded_text);

    Load from_plain, from_padded;
    from_plain.read = kind.load(plain, again, from_plain.peak);
    from_plain.saved = ReadAll(again);
    from_padded.read = kind.load(padded, again, from_padded.peak);
    from_padded.saved = ReadAll(again);

    ASSERT_TRUE(from_plain.read);
    ASSERT_TRUE(from_padded.read);
    EXPECT_EQ(from_plain.saved, plain_text);
    EXPECT_EQ(from_padded.saved, plain_text);
    EXPECT_LE(from_padded.peak, from_plain.peak + (padded_text.size() - plain_text.size()) + kSlack)
        << "file of " << padded_text.size() << " bytes, " << plain_text.size() << " without the "
        << "members not read";
  }
}

}  // namespace
}  // namespace velmox::model
