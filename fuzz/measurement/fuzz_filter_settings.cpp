// Filter-settings files: any bytes (any encoding damage included) either
// fail with a code and a message or give filters the import can place.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measurement/filter_settings_reader.h"

namespace {

// Writes each input into one temporary file kept for the whole process, parses it by path, and
// aborts when the outcome breaks the parser's contract. A refusal needs a code from 1 to 5 and a
// message; a success needs code 0 and at least one record, with every record's values in range.
struct TempFile {
  TempFile() {
    char name[] = "/tmp/velmox-fuzz-filters-XXXXXX";
    fd = ::mkstemp(name);
    path = name;
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
  int fd = -1;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::measurement;
  static TempFile file;
  // Truncating comes first because a write at offset 0 would leave the tail of a longer previous
  // input behind.
  if (file.fd < 0 || ::ftruncate(file.fd, 0) != 0 || ::pwrite(file.fd, data, size, 0) < 0) {
    return 0;
  }
  FilterSettingList list;
  FilterParseError error;
  if (!ParseFilterSettingsFile(file.path, &list, &error)) {
    if (error.code < 1 || error.code > 5 || error.message.empty()) std::abort();
    return 0;
  }
  if (error.code != 0 || list.records.empty() || list.unsupportedCount < 0) std::abort();
  for (const FilterSettingRecord& r : list.records) {
    if (r.number <= 0 || r.type < 0 || r.type > 3 || !(r.frequency > 0.0) ||
        !std::isfinite(r.frequency) || !std::isfinite(r.gain) || !(r.q > 0.0) ||
        !std::isfinite(r.q)) {
      std::abort();
    }
  }
  return 0;
}
