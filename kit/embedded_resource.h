// Resources built into the program (the skin archive, data archives,
// fonts), found by name and type as FindResource does. The table is filled
// by code that CMake generates at build time (velmox_embed_resources in
// kit/EmbedResources.cmake).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmox::kit {

struct EmbeddedResource {
  std::string_view name;  // "IDR_TR51K_VEMI"
  std::string_view type;  // "ZIPRES"
  std::span<const std::uint8_t> data;
};

// Adds resources to the process table (the generated code calls this from a
// static initialiser). The spans must stay valid for the process lifetime.
void RegisterEmbeddedResources(std::span<const EmbeddedResource> resources);

// The bytes of resource `name` of `type` (both compared ignoring case);
// nullopt when there is no such resource. Any thread.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name,
                                                          std::string_view type);

}  // namespace velmox::kit
