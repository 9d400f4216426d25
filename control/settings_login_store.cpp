// The remembered login of the settings file as the connect worker reads it.
#include "control/settings_login_store.h"

#include "control/auth_cache.h"

namespace velmox::control {

std::optional<std::uint32_t> SettingsLoginStore::LoadAuthValue() {
  LoginCacheRecord record;
  if (!LoadAuthCache(settings_file_, record)) return std::nullopt;
  return record.auth_value;
}

void SettingsLoginStore::Clear() {
  ClearAuthCache(settings_file_);
}

}  // namespace velmox::control
