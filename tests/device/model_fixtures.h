// Model configurations for the device tests: the compiled-in model under
// another firmware id and skin folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "model/model_config.h"

namespace velmox::device::testing {

inline model::ModelConfig ModelWithSkin(std::int32_t fw, const char16_t* skin) {
  model::ModelConfig config = model::CompiledInModel();
  config.mFwModelID = fw;
  std::memset(config.mSkinPath, 0, sizeof config.mSkinPath);
  std::char_traits<char16_t>::copy(config.mSkinPath, skin,
                                   std::char_traits<char16_t>::length(skin));
  return config;
}

}  // namespace velmox::device::testing
