// File helpers: resources and archive members into the temporary folder,
// folder trees deleted, existence tests.
#include "control/file_helpers.h"

#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "device/device_log.h"
#include "platform/files.h"

namespace velmox::control {

std::filesystem::path TempFolder() {
  for (const char* variable : {"TMP", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset: with TMP empty and TMPDIR=/var/tmp the result is
    // /var/tmp. Whether the folder exists is not checked.
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

int DumpResourceToTempFile(const ResourceSource& resources, std::string_view file_name,
                           std::filesystem::path& out, std::string_view name,
                           std::string_view type) {
  // Only the last path component is kept, so "img/a.bin" becomes a.bin directly in the temporary
  // folder.
  out = TempFolder() / std::filesystem::path(std::string(file_name)).filename();
  const auto bytes = resources.Find(name, type);
  if (!bytes) return kDumpNoResource;
  if (bytes->empty()) return kDumpEmpty;
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return kDumpOpenFailed;
  const std::size_t written = std::fwrite(bytes->data(), 1, bytes->size(), file);
  // fclose writes out what is still buffered, so a full disk may show up only here. It has its own
  // statement so that a short fwrite cannot skip the close.
  const bool closed = std::fclose(file) == 0;
  return written == bytes->size() && closed ? kDumpWritten : kDumpShortWrite;
}

int ExtractZipToTempDir(ArchiveReader& archive, std::string_view folder_name,
                        std::filesystem::path& out, std::string_view pattern) {
  out = TempFolder() / std::filesystem::path(std::string(folder_name)).filename();
  std::error_code ec;
  // The error_code form does not throw. A folder that could not be made shows up later as failed
  // extractions.
  std::filesystem::create_directories(out, ec);
  const std::string wildcard(pattern);
  const int count = archive.Count();
  for (int i = 0; i < count; ++i) {
    std::string name;
    bool folder = false;
    if (!archive.Entry(i, name, folder) || folder) continue;
    // With flags 0 a "*" also matches "/", so "*.bin" accepts "img/a.bin".
    if (!wildcard.empty() && fnmatch(wildcard.c_str(), name.c_str(), 0) != 0) continue;
    const std::size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Only a plain file name lands in the folder: never a path outside it.
    if (base.empty() || base == "." || base == "..") continue;
    // A member that fails does not stop the loop and does not change the return value, which comes
    // from Close alone.
    const int result = archive.Extract(i, out / base);
    if (result != 0) device::DeviceLog("ret = %d  =>  %s\n", result, base);
  }
  return archive.Close();
}

void DeleteDirectoryTree(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  platform::RemoveTree(folder);
}

bool FileExists(const std::filesystem::path& path) {
  return platform::PathExists(path);
}

}  // namespace velmox::control
