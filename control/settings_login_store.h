// The remembered login of the settings file as the connect worker reads it.
#pragma once

#include <filesystem>

#include "control/equalizer_manager.h"

namespace velmox::control {

class SettingsLoginStore : public LoginStore {
 public:
  explicit SettingsLoginStore(std::filesystem::path settings_file)
      : settings_file_(std::move(settings_file)) {}
  // The auth value of a valid remembered login (an unusable one is deleted).
  std::optional<std::uint32_t> LoadAuthValue() override;
  void Clear() override;

 private:
  std::filesystem::path settings_file_;
};

}  // namespace velmox::control
