// The program's copies of the unit's ten stored scenes, made on first use.
// Most sessions never read or load the stored scenes, and made at start-up
// the ten Profiles cost about a megabyte of tables zeroed page by page
// before the window could paint. Any thread may be the first user.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>

#include "model/profile.h"

namespace velmox::control {

template <std::size_t Count>
class StoredSceneProfiles {
 public:
  using Array = std::array<model::Profile, Count>;

  model::Profile& operator[](std::size_t index) { return All()[index]; }

  // All the copies, made (as new Profiles) on the first call.
  Array& All() {
    std::call_once(made_, [this] { profiles_ = std::make_unique<Array>(); });
    return *profiles_;
  }
  operator std::span<model::Profile, Count>() { return All(); }

 private:
  std::once_flag made_;
  std::unique_ptr<Array> profiles_;
};

}  // namespace velmox::control
