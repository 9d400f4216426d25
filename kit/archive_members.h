// Extracting selected members of a password-protected zip archive into a
// folder, in the shape the device layer's archive extractor takes (the
// firmware tool folder and the forced update's images): installed at
// start-up with device::SetArchiveExtractor(kit::ExtractArchiveMembers).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace velmox::kit {

// Extracts every file member whose name `wanted` accepts into `folder`,
// under its own file name when `flatten`, else under its path. Members whose
// names would leave the folder, and members that fail (wrong password,
// damage, larger than a package), are skipped. False when the archive
// cannot be opened, among others when it is larger than
// ZipArchive::kMaxPackageSize (said in the log).
bool ExtractArchiveMembers(const std::filesystem::path& archive, const std::string& password,
                           const std::filesystem::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten);

}  // namespace velmox::kit
