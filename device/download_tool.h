// The external download tool route: on units whose main microcontroller is
// written by the chip vendor's own download tool (mJIELI_PLATFORM), the
// program composes the tool folder from the tool archive and the model's
// firmware package, runs the folder's batch file and collects its output.
//
// The folder is private (mode 0700, a unique name) and removed with its
// object; the working directory never changes. The tool runs with an
// argument vector and no shell; its output is bounded and its time-out is
// checked on every pass of the read loop.
//
// The vendor's tool is Windows software, and on this system the route never
// runs it: every member is unpacked without execute permission, whatever the
// archive marks (a downloaded archive never decides what runs here), so
// IsRunnableTool refuses every composed batch and the windows say that the
// tool cannot run on this computer. The runner itself serves any batch made
// runnable by other means (the tests' stand-in tools).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/write_steps.h"

namespace velmox::device {

// Exit codes the runner reports when the tool gave none of its own.
inline constexpr std::uint32_t kExitStillActive = 259;  // no exit code read
inline constexpr std::uint32_t kExitTimedOut = 258;     // killed at the time-out
inline constexpr std::uint32_t kExitWaitFailed = 1067;  // could not be waited for

struct ProcessOptions {
  platform::Millis timeout{300000};
  // Output kept; the rest is read and dropped (output_truncated set).
  std::size_t max_output = 1 << 20;
  // The tool's working directory (empty: ours). Ours never changes.
  std::filesystem::path working_directory;
};

struct ProcessResult {
  bool started = false;
  std::string output;  // standard output and standard error, in order
  bool output_truncated = false;
  std::uint32_t exit_code = kExitStillActive;
  bool timed_out = false;
  // The exit code was read and the tool was not timed out.
  bool completed = false;
};

// Runs argv[0] with `argv` (no shell), standard input from /dev/null,
// standard output and error into one pipe. A tool still running at the
// time-out is killed with its process group (exit code 258).
ProcessResult ExecuteCommandAndWait(const std::vector<std::string>& argv,
                                    const ProcessOptions& options);

// Runs the composed batch file of a tool folder in that folder. An empty
// path gives an empty result with exit code 259 and nothing run.
ProcessResult RunDownloadBatch(const std::filesystem::path& batch, platform::Millis timeout);

// The purpose in the name of a composed tool folder
// ("velmoxtune-mcu-upg-XXXXXX", see platform::TempDir).
inline constexpr std::string_view kComposeFolderPurpose = "mcu-upg";

// Results of ComposeUpgradeFolder.
inline constexpr int kComposeReady = 0;
inline constexpr int kComposeToolArchiveFailed = 1;
inline constexpr int kComposeNoIsdBin = 2;
inline constexpr int kComposeNoIsdFw = 3;
inline constexpr int kComposeNoAppBin = 4;
inline constexpr int kComposeNoDspImage = 5;
inline constexpr int kComposeNoBatch = 6;
inline constexpr int kComposePackageTooLarge = 7;  // nothing was read
// The package could not be extracted whole (damaged, another password, more
// than a package holds, members sharing their data): nothing of it was kept.
inline constexpr int kComposePackageRefused = 8;
// The temporary folder's disk (or the user's quota) filled while the tool
// archive was extracted: ComposedToolFolder::space_needed says how much the
// tool's files need.
inline constexpr int kComposeNoSpace = 9;
// It had no room for the folder itself, or filled while the package was
// extracted or its files renamed: space_needed says how much the tool's and
// the package's files need.
inline constexpr int kComposePackageNoSpace = 10;
// The temporary folder could not be written for another reason (the
// folder not made, a write or rename failed): retrying may work.
inline constexpr int kComposeWriteFailed = 11;
// The temporary folder's file system can make no more files (no inode
// left), however much space it has: removing files mends it, freeing space
// alone does not.
inline constexpr int kComposeNoFileRoom = 12;

// The largest tool archive or firmware package taken: its images are a few
// MiB at most, so a larger file is no package and is refused unread.
inline constexpr std::uint64_t kMaxFirmwarePackageBytes = 64ull << 20;

// The archives' password: a setting whose default is the vendor package's.
inline constexpr const char* kDefaultToolArchivePassword = "pelkar-tomi-vbed";

struct ComposedToolFolder {
  std::optional<platform::TempDir> folder;  // removed with this object
  std::filesystem::path batch;              // "download.bat" in the folder
  // With kComposeNoSpace or kComposePackageNoSpace: the bytes the files
  // extracted so far (or, for the folder itself, both archives) declare,
  // what the folder needs free.
  std::uint64_t space_needed = 0;
};

// Extracts the tool archive, then the firmware package, into a new private
// folder; renames "CS4953.bin" and "CS4953.fw" to "jl_isd.bin" and
// "jl_isd.fw"; checks the five files the tool needs. Each step tells its own
// cause: an archive larger than kMaxFirmwarePackageBytes gives
// kComposePackageTooLarge before anything is read; no room (ENOSPC, EDQUOT,
// EFBIG) for the tool's files gives kComposeNoSpace, and for the folder
// itself (the archives are then counted without being written), the
// package's files or their renames kComposePackageNoSpace, each with the
// space needed; no file left at any step gives kComposeNoFileRoom; another
// failure to write gives
// kComposeWriteFailed; a package the reader refuses gives
// kComposePackageRefused; a missing file its kComposeNo... result. On a
// result other than kComposeReady the folder is removed. Takes as long as
// the extraction (bounded by the reader): callers keep it off the UI thread.
int ComposeUpgradeFolder(const std::filesystem::path& tool_archive,
                         const std::filesystem::path& firmware_package, const std::string& password,
                         ComposedToolFolder& out);

// Reads password-protected zip archives for the device layer. The reader
// lives in a layer above (kit::ExtractArchiveMembers); the program installs
// it at start-up. Any thread. False, with `why` for the log, when the
// archive was not extracted (see ExtractZip); `report`, when given, as
// ExtractZip fills it. With an empty `folder` nothing is written: the
// archive is checked as for an extraction and `report` says what its wanted
// members declare (see DeclaredZipBytes).
using ArchiveExtractor = std::function<bool(
    const std::filesystem::path& archive, const std::string& password,
    const std::filesystem::path& folder, const std::function<bool(const std::string&)>& wanted,
    bool flatten, std::string& why, platform::ExtractionReport* report)>;
void SetArchiveExtractor(ArchiveExtractor extractor);

// Extracts the members of a zip archive whose names `wanted` accepts into
// `folder` (each under its own file name when `flatten`, else under its
// path) through the installed reader. All or nothing: false, with nothing
// of the archive left in the folder, when the archive cannot be opened, when
// the name of any member would leave the folder (absolute, ".."), when its
// members are more or larger than a firmware package holds or share their
// data, when one of them fails to extract, or when no reader is installed.
// The log says why. `report`, when given, says what the wanted members
// declare once they were counted, and whether a write failed for want of
// room or otherwise (kNone: the archive itself was refused, or no reader).
bool ExtractZip(const std::filesystem::path& archive, const std::string& password,
                const std::filesystem::path& folder,
                const std::function<bool(const std::string&)>& wanted, bool flatten,
                platform::ExtractionReport* report = nullptr);

// What the members of a zip archive whose names `wanted` accepts declare
// together, the room extracting them needs, read through the installed
// reader with nothing written; nullopt when the reader refuses the archive
// (the log says why) or none is installed.
std::optional<std::uint64_t> DeclaredZipBytes(
    const std::filesystem::path& archive, const std::string& password,
    const std::function<bool(const std::string&)>& wanted);

// True when `batch` names a file this system can run: an executable regular
// file that starts with "#!" or is an ELF program. A composed batch never is
// (its execute permission is never kept; see above).
bool IsRunnableTool(const std::filesystem::path& batch);

}  // namespace velmox::device
