// Packages whose member names nest their files thousands of folders deep,
// for tests and benchmarks: a few kilobytes of archive that name more
// folders than any package holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/tools/crafted_zip.h"

namespace velmox::kit::tools {

struct DeepPackage {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

// `depth` folders "a/" and the file `file` below them.
inline std::string NestedName(std::size_t depth, const std::string& file = "x") {
  std::string name;
  name.reserve(depth * 2 + file.size());
  for (std::size_t i = 0; i < depth; ++i) name += "a/";
  return name + file;
}

// One member nested `depth` folders deep, after the members a firmware
// package holds.
inline std::vector<std::uint8_t> OneDeepMember(std::size_t depth) {
  CraftedZip zip;
  zip.AddMember("CS4953.bin", "isd");
  zip.AddMember(NestedName(depth), "deep");
  return zip.Finish();
}

// The deep packages a package reader meets: one member 3,000 and 10,000
// folders deep (12 KB and 40 KB), a name of the 65,535 bytes a zip allows
// (131 KB), and 512 members each 500 folders deep below folders of their
// own (a package of about 1 MB).
inline std::vector<DeepPackage> DeepPackages() {
  std::vector<DeepPackage> packages;
  packages.push_back({"one member 3,000 folders deep", OneDeepMember(3000)});
  packages.push_back({"one member 10,000 folders deep", OneDeepMember(10000)});
  packages.push_back({"a name of 65,535 bytes", OneDeepMember(32767)});
  CraftedZip many;
  for (int i = 0; i < 512; ++i) many.AddMember(std::to_string(i) + "/" + NestedName(499), "deep");
  packages.push_back({"512 members 500 folders deep", many.Finish()});
  return packages;
}

}  // namespace velmox::kit::tools
