// The settings file and the log as they grow: a value read from, and a
// value written into, a settings file of n keys, up to a file near the
// largest a settings file can be (ten times a run, so the file's cost shows
// above the clock's grain); n lines written to the log (memory flat). Each
// at n, 2n and 4n (see bench/support/growth.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/growth.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/profile.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using bench::Expect;
using bench::GrowthCase;

const fs::path& Folder() { return bench::GrowthFolder("settings-growth"); }

fs::path Settings(std::size_t keys) {
  return Folder() / ("velmox" + std::to_string(keys) + ".ini");
}

// n nicknames, then the section the program reads first, last.
void WriteSettings(std::size_t keys) {
  std::ofstream out(Settings(keys), std::ios::binary | std::ios::trunc);
  out << "[DeviceNickNames]\n";
  char line[64];
  for (std::size_t i = 0; i < keys; ++i) {
    std::snprintf(line, sizeof line, "dev_%06zx=car %zu\n", i, i);
    out << line;
  }
  out << "[config]\nlan=en\nfactoryEQ=1\n";
}

std::vector<GrowthCase> Cases() {
  Folder();  // made here, so the children that write the inputs share it
  std::vector<GrowthCase> cases;
  cases.push_back({"settings file: read a value", "keys in the file", 12000, Expect::kLinear,
                   Expect::kLinear, WriteSettings, [](std::size_t keys) {
                     bool ok = true;
                     for (int i = 0; i < 10; ++i) {
                       ok = ok &&
                            GetPrivateProfileString("config", "lan", "", Settings(keys)) == "en";
                     }
                     return ok;
                   }});
  cases.push_back({"settings file: write a value", "keys in the file", 12000, Expect::kLinear,
                   Expect::kLinear, WriteSettings, [](std::size_t keys) {
                     bool ok = true;
                     for (int i = 0; i < 10; ++i) {
                       ok = ok && WritePrivateProfileString("config", "lan", i % 2 ? "en" : "cn",
                                                            Settings(keys));
                     }
                     return ok;
                   }});
  cases.push_back({"log: lines written", "lines", 20000, Expect::kLinear, Expect::kFlat,
                   [](std::size_t) {},
                   [](std::size_t lines) {
                     // The log mirrors every line to the console.
                     const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                     if (null < 0 || ::dup2(null, 2) < 0) return false;
                     ::close(null);
                     if (InitConsoleWindow(Folder() / "save.log") != 0) return false;
                     for (std::size_t i = 0; i < lines; ++i) {
                       LogPrint("CACHE_EQ_TIMER band=%d channel=%d\n", static_cast<int>(i % 31),
                                static_cast<int>(i % 16));
                     }
                     CloseConsoleWindow();
                     return true;
                   }});
  return cases;
}

}  // namespace
}  // namespace velmox::platform

int main() {
  return velmox::bench::RunGrowth(velmox::platform::Cases());
}
