// The process table of built-in resources.
#include "kit/embedded_resource.h"

#include <mutex>
#include <vector>

#include "kit/text_util.h"

namespace velmox::kit {

namespace {

// Keeps one mutex-guarded list of resources for the whole process: registration appends to it and
// lookup scans it from the front, so of two entries with the same name and type the one registered
// first is found.
struct Table {
  std::mutex mutex;
  std::vector<EmbeddedResource> resources;
};

Table& GetTable() {
  // Built on first use, so static initialisers in other source files can register whatever order
  // they run in.
  static Table table;
  return table;
}

}  // namespace

void RegisterEmbeddedResources(std::span<const EmbeddedResource> resources) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  table.resources.insert(table.resources.end(), resources.begin(), resources.end());
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name,
                                                          std::string_view type) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  for (const auto& r : table.resources) {
    if (EqualsIgnoreCase(r.name, name) && EqualsIgnoreCase(r.type, type)) return r.data;
  }
  return std::nullopt;
}

}  // namespace velmox::kit
