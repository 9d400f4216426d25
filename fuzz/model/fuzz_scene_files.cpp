// Feeds arbitrary bytes to the scene-file and whole-device-file readers and
// to the A2B manifest parser. A load must either fail cleanly or produce
// Profiles that pass the load's safety checks.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/a2b_catalog.h"
#include "model/profile.h"
#include "model/profile_codec.h"

namespace {

using namespace velmox::model;

struct State {
  State() : scenes(kSceneCount) {
    char tmpl[] = "/tmp/velmox-fuzz-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    path = tmpl;
  }
  ~State() { ::unlink(path.c_str()); }
  std::string path;
  Profile current;
  std::vector<Profile> scenes;
  std::array<SceneNameSlot, kSceneCount> names{};
  ProfileCodec codec;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static State state;
  {
    std::FILE* f = std::fopen(state.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string member;
  if (state.codec.LoadSceneProfile(state.path, state.current, false) &&
      !ProfileCodec::CheckProfileForFile(state.current, true, member)) {
    __builtin_trap();
  }
  if (state.codec.LoadMachineProfile(
          state.path, state.current,
          std::span<Profile, kSceneCount>(state.scenes.data(), kSceneCount), state.names)) {
    for (const Profile& scene : state.scenes) {
      if (!ProfileCodec::CheckProfileForFile(scene, false, member)) __builtin_trap();
    }
  }
  ParseA2bManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
