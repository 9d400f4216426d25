// Writes a remembered login ("installer" / "seeded-pw") into the program's
// settings file, sealed as the program seals it, so an end-to-end run starts
// signed in instead of at the login window. Uses the same XDG folders as the
// program it prepares.
#include <cstdio>

#include "control/auth_cache.h"
#include "platform/settings.h"

int main() {
  const auto settings = velmox::platform::GetIniFilePath();
  if (!velmox::control::SaveAuthCache(settings, u"installer", u"seeded-pw")) {
    std::fprintf(stderr, "seed_login: could not write %s\n", settings.c_str());
    return 1;
  }
  return 0;
}
