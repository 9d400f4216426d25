// Scene and whole-device files as they grow: a file read with n members it
// does not know before its own (the result has a fixed size; the text and
// its parse are held while it is read), and n files written one after
// another (memory flat), each at n, 2n and 4n (see bench/support/growth.h).
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../support/growth.h"
#include "model/profile.h"
#include "model/profile_codec.h"
#include "platform/files.h"

namespace velmox::model {
namespace {

namespace fs = std::filesystem;
using bench::Expect;
using bench::GrowthCase;

const fs::path& Folder() { return bench::GrowthFolder("scene-growth"); }

// What the files are written from and read into, made before any child
// starts, so no case counts it.
struct Profiles {
  std::unique_ptr<Profile> current = std::make_unique<Profile>();
  std::vector<Profile> scenes = std::vector<Profile>(kSceneCount);
  std::array<SceneNameSlot, kSceneCount> names{};
  std::span<Profile, kSceneCount> Scenes() { return std::span<Profile, kSceneCount>(scenes); }
};

Profiles& Held() {
  static Profiles profiles;
  return profiles;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file at `plain` with `members` members of no meaning to the reader
// after its first brace.
void Padded(const fs::path& plain, const fs::path& padded, std::size_t members) {
  std::string text = ReadText(plain);
  const std::size_t brace = text.find('{');
  if (brace == std::string::npos) std::abort();
  std::string unknown;
  for (std::size_t i = 0; i < members; ++i) unknown += "\"unknown" + std::to_string(i) + "\":0,";
  text.insert(brace + 1, unknown);
  std::ofstream(padded, std::ios::binary | std::ios::trunc) << text;
}

fs::path Scene() {
  return Folder() / "plain.spf";
}
fs::path Whole() {
  return Folder() / "plain.wpf";
}
fs::path Numbered(const char* stem, std::size_t size) {
  return Folder() / (stem + std::to_string(size));
}

std::vector<GrowthCase> Cases() {
  ProfileCodec codec;
  Profiles& held = Held();
  if (!codec.SaveSceneProfile(*held.current, Scene(), false) ||
      !codec.SaveMachineProfile(*held.current, held.Scenes(), held.names, Whole())) {
    std::abort();
  }
  std::vector<GrowthCase> cases;
  cases.push_back({"scene file: read", "unknown members", 20000, Expect::kLinear, Expect::kLinear,
                   [](std::size_t n) { Padded(Scene(), Numbered("scene.spf.", n), n); },
                   [](std::size_t n) {
                     ProfileCodec reader;
                     return reader.LoadSceneProfile(Numbered("scene.spf.", n), *Held().current,
                                                    false);
                   }});
  cases.push_back({"whole-device file: read", "unknown members", 20000, Expect::kLinear,
                   Expect::kLinear,
                   [](std::size_t n) { Padded(Whole(), Numbered("whole.wpf.", n), n); },
                   [](std::size_t n) {
                     ProfileCodec reader;
                     Profiles& p = Held();
                     return reader.LoadMachineProfile(Numbered("whole.wpf.", n), *p.current,
                                                      p.Scenes(), p.names);
                   }});
  cases.push_back(
      {"scene file: write", "files written", 25, Expect::kLinear, Expect::kFlat, [](std::size_t) {},
       [](std::size_t files) {
         ProfileCodec writer;
         for (std::size_t i = 0; i < files; ++i) {
           if (!writer.SaveSceneProfile(*Held().current, Folder() / "written.spf", false)) {
             return false;
           }
         }
         return true;
       }});
  cases.push_back({"whole-device file: write", "files written", 5, Expect::kLinear, Expect::kFlat,
                   [](std::size_t) {},
                   [](std::size_t files) {
                     ProfileCodec writer;
                     Profiles& p = Held();
                     for (std::size_t i = 0; i < files; ++i) {
                       if (!writer.SaveMachineProfile(*p.current, p.Scenes(), p.names,
                                                      Folder() / "written.wpf")) {
                         return false;
                       }
                     }
                     return true;
                   }});
  return cases;
}

}  // namespace
}  // namespace velmox::model

int main() {
  return velmox::bench::RunGrowth(velmox::model::Cases());
}
