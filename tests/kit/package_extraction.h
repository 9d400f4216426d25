// The ways a package is extracted, for tests that hold a rule over each,
// and the files one leaves.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace velmox::kit::testing {

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::filesystem::path& path);

// Every regular file under `folder`, by its path below it, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder);

// One way a package is extracted: true when it was whole; `why` says why
// not where the way tells.
struct ExtractionPath {
  const char* what;
  std::function<bool(const std::filesystem::path& package, const std::filesystem::path& into,
                     std::string& why)>
      extract;
};

// Every member (ZipArchive::ExtractAll) and a firmware package under its
// paths (ExtractArchiveMembers).
std::span<const ExtractionPath> ExtractionPaths();

}  // namespace velmox::kit::testing
