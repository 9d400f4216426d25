// The remembered login as the settings file holds it: any file content is
// loaded or refused (a refused entry deleted), never more; and any plain
// entry that reads as well formed packs back to one that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "platform/files.h"

namespace {

using namespace velmox;

// A key file, a machine binding and a clock of this run's own.
struct Sealing {
  Sealing()
      : folder(platform::TempDir::Create("fuzz-login")),
        keys(folder ? folder->path() / "keys" : std::filesystem::path("/nonexistent")),
        overrides(&keys, std::vector<std::uint8_t>{'f', 'u', 'z', 'z'},
                  [] { return std::uint64_t{1700000000}; }) {
    if (!folder) std::abort();
  }
  std::optional<platform::TempDir> folder;
  control::KeyFileStore keys;
  control::ScopedAuthOverrides overrides;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sealing sealing;
  const auto ini = sealing.folder->path() / "velmox.ini";
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      << std::string_view(reinterpret_cast<const char*>(data), size);
  control::LoginCacheRecord record;
  if (control::LoadAuthCache(ini, record) &&
      (record.auth_value == 0 || record.user_name.empty() || record.password.empty())) {
    std::abort();
  }

  std::u16string user, password;
  std::uint64_t saved = 0;
  if (control::ParseAuthBlob(std::span(data, size), user, password, saved)) {
    std::vector<std::uint8_t> packed;
    if (control::PackAuthBlob(user, password, saved, packed)) {
      std::u16string user_again, password_again;
      std::uint64_t saved_again = 0;
      if (!control::ParseAuthBlob(packed, user_again, password_again, saved_again) ||
          user_again != user || password_again != password || saved_again != saved) {
        std::abort();
      }
    }
  }
  return 0;
}
