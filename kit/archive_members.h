// Extracting selected members of a password-protected zip archive into a
// folder, in the shape the device layer's archive extractor takes (the
// firmware tool folder and the forced update's images): installed at
// start-up with device::SetArchiveExtractor(kit::ExtractArchiveMembers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "kit/zip_archive.h"
#include "platform/write_steps.h"

namespace velmox::kit {

// What one archive may put on disk here: a firmware package or the download
// tool's archive holds a handful of files of a few MiB. A package of a few
// kilobytes can declare gigabytes; these bounds are checked against what the
// members declare before anything is written.
inline constexpr std::size_t kMaxExtractedMembers = 512;
inline constexpr std::uint64_t kMaxExtractedBytes = ZipArchive::kMaxPackageSize;

// Extracts every file member whose name `wanted` accepts into `folder`,
// under its own file name when `flatten`, else under its path. All or
// nothing: the archive is refused before anything is written when the name
// of any of its members would leave the folder (absolute, a ".." part), and
// the wanted members are when there are more than
// kMaxExtractedMembers of them, when together they declare more than
// kMaxExtractedBytes, or when their stored data overlap; extraction stops at
// the first member that fails (wrong password, damage, larger than a
// package, a full disk) and what it wrote is removed. False in each of these
// cases and when the archive cannot be opened (among others when it is
// larger than ZipArchive::kMaxPackageSize), with `why` saying why for the
// caller's log. `report` (when given) says what the wanted members declare
// together once they are counted (what the folder needs free), and whether
// a write failed for want of room (a full disk or quota), of files (no
// inode left) or otherwise; a refusal of the archive itself leaves its
// write_failure kNone. With an empty `folder` nothing is written: the
// archive is checked as for an extraction (its names as below any folder)
// and counted, and true means it would be extracted given the room.
bool ExtractArchiveMembers(const std::filesystem::path& archive, const std::string& password,
                           const std::filesystem::path& folder,
                           const std::function<bool(const std::string&)>& wanted, bool flatten,
                           std::string& why, platform::ExtractionReport* report = nullptr);

}  // namespace velmox::kit
