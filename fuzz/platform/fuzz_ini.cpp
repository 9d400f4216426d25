// The settings file reader and writer over any file content: a write never
// changes another section's values and always reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::platform;
  static std::optional<TempDir> dir = TempDir::Create("fuzz-ini");
  if (!dir) std::abort();
  const auto ini = dir->path() / "velmox.ini";
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << content;

  // The value to write comes from the input too (its first line, if any).
  const std::string value(content.substr(0, std::min(content.find('\n'), std::size_t{40})));

  const std::string lan = GetPrivateProfileString("config", "lan", "<none>", ini);
  const int factory = GetPrivateProfileInt("config", "factoryEQ", -12345, ini);
  const bool written = WritePrivateProfileString("DeviceNickNames", "dev_00000001", value, ini);
  const bool refusable = value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  if (written == refusable) std::abort();
  if (written &&
      GetPrivateProfileString("DeviceNickNames", "dev_00000001", "<none>", ini) != value) {
    std::abort();
  }
  if (GetPrivateProfileString("config", "lan", "<none>", ini) != lan) std::abort();
  if (GetPrivateProfileInt("config", "factoryEQ", -12345, ini) != factory) std::abort();

  WritePrivateProfileString("DeviceNickNames", std::nullopt, std::nullopt, ini);
  if (GetPrivateProfileString("DeviceNickNames", "dev_00000001", "<none>", ini) != "<none>") {
    std::abort();
  }
  if (GetPrivateProfileString("config", "lan", "<none>", ini) != lan) std::abort();
  return 0;
}
