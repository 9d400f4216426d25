// Writes zip archives (deflated members, optionally under traditional
// encryption) for build tooling and test fixtures: skin packages are packed
// with it at build time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmox::kit::tools {

// Writes `files` (member name -> bytes) to `path`; members are encrypted
// when `password` is not empty. False with `error` filled on failure.
bool WriteZip(const std::filesystem::path& path, const std::map<std::string, std::string>& files,
              const std::string& password, std::string* error = nullptr);

// Every file under `folder`, by its "/"-separated relative name.
bool ReadFolder(const std::filesystem::path& folder, std::map<std::string, std::string>& files,
                std::string* error = nullptr);

}  // namespace velmox::kit::tools
