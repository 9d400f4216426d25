// Fuzzes the zip reader: any bytes opened as an archive with a password,
// every member read (nothing is extracted).
#include <cstdint>
#include <vector>

#include "kit/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = velmox::kit::ZipArchive::OpenMemory(std::vector<std::uint8_t>(data, data + size),
                                                     "fuzz-password");
  if (!archive) return 0;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < archive->Count() && i < 64; ++i) {
    velmox::kit::IsSafeMemberName(archive->Entries()[i].name);
    archive->Read(i, out);
  }
  return 0;
}
