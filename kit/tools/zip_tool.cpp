// Build tool: packs a folder into a zip archive, encrypted when a password
// is given.  Usage: velmox_zip_tool <archive.zip> <folder> [password]
#include <cstdio>
#include <filesystem>

#include "kit/tools/zip_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <archive.zip> <folder> [password]\n", argv[0]);
    return 2;
  }
  std::map<std::string, std::string> files;
  std::string error;
  if (!velmox::kit::tools::ReadFolder(argv[2], files, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::path temp = out;
  temp += ".part";
  if (!velmox::kit::tools::WriteZip(temp, files, argc > 3 ? argv[3] : "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::filesystem::rename(temp, out);
  return 0;
}
