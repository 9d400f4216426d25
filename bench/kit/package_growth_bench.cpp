// Packages as they grow: the depth of a member's folders, the count of
// members extracted, the count of members a directory lists, and the size
// of one member, each at n, 2n and 4n (see bench/support/growth.h).
// Extraction goes through the program's own reader into a new folder, as
// the update extracts a package; the directory is read as a package is
// opened.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include "../support/growth.h"
#include "kit/archive_members.h"
#include "kit/tools/deep_packages.h"
#include "kit/tools/zip_writer.h"
#include "kit/zip_archive.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;
using bench::Expect;
using bench::GrowthCase;

const fs::path& Folder() { return bench::GrowthFolder("package-growth"); }

fs::path Package(const std::string& label, std::size_t size) {
  return Folder() / (label + "-" + std::to_string(size) + ".zip");
}

void Write(const fs::path& path, const std::map<std::string, std::string>& files) {
  if (!tools::WriteZip(path, files, "")) std::abort();
}

// Extracts the whole package into a new folder, then removes what it wrote;
// whether it was extracted, and the reason it was refused.
struct Extraction {
  bool ok = false;
  std::string why;
};

Extraction ExtractWhole(const fs::path& package) {
  const fs::path into = Folder() / "into";
  std::error_code ec;
  fs::remove_all(into, ec);
  fs::create_directory(into, ec);
  Extraction result;
  result.ok = ExtractArchiveMembers(
      package, "", into, [](const std::string&) { return true; }, false, result.why);
  fs::remove_all(into, ec);
  return result;
}

bool Extract(const fs::path& package) {
  return ExtractWhole(package).ok;
}

// For a package the reader may refuse: true when it was extracted or
// refused with a reason.
bool ExtractOrRefuse(const fs::path& package) {
  const Extraction result = ExtractWhole(package);
  return result.ok || !result.why.empty();
}

std::vector<GrowthCase> Cases() {
  Folder();  // made here, so the children that write the inputs share it
  std::vector<GrowthCase> cases;
  // One member n folders deep ("a/a/.../x", a name of 2n bytes), taken or
  // refused in time and memory that grow no faster than its name; ten
  // times a run, so the name's cost shows above the clock's grain.
  cases.push_back({"package: folder depth", "folders of one member", 4000, Expect::kLinear,
                   Expect::kLinear,
                   [](std::size_t size) {
                     std::string name;
                     for (std::size_t i = 0; i < size; ++i) name += "a/";
                     Write(Package("depth", size), {{name + "x", "x"}});
                   },
                   [](std::size_t size) {
                     bool ok = true;
                     for (int i = 0; i < 10; ++i)
                       ok = ok && ExtractOrRefuse(Package("depth", size));
                     return ok;
                   }});
  // One member n folders deep, refused for its depth up to the deepest name
  // a zip holds (32,000 folders, 64 KB): the reason names the member by the
  // start and end of its name, so refusing grows no faster than the name.
  cases.push_back({"package: refused for depth", "folders of one member", 8000, Expect::kLinear,
                   Expect::kLinear,
                   [](std::size_t size) {
                     Write(Package("refused", size), {{tools::NestedName(size), "x"}});
                   },
                   [](std::size_t size) {
                     bool refused = true;
                     for (int i = 0; i < 10; ++i) {
                       const Extraction result = ExtractWhole(Package("refused", size));
                       refused =
                           refused && !result.ok && !result.why.empty() && result.why.size() < 512;
                     }
                     return refused;
                   }});
  // n small members in folders of their own.
  cases.push_back({"package: members extracted", "members", 128, Expect::kLinear, Expect::kLinear,
                   [](std::size_t size) {
                     std::map<std::string, std::string> files;
                     char name[48];
                     for (std::size_t i = 0; i < size; ++i) {
                       std::snprintf(name, sizeof name, "part%03zu/member%05zu.bin", i % 16, i);
                       files[name] = std::string(64, 'm');
                     }
                     Write(Package("members", size), files);
                   },
                   [](std::size_t size) { return Extract(Package("members", size)); }});
  // A directory of n members, read as a package is opened.
  cases.push_back({"package: directory read", "members listed", 8000, Expect::kLinear,
                   Expect::kLinear,
                   [](std::size_t size) {
                     std::map<std::string, std::string> files;
                     char name[48];
                     for (std::size_t i = 0; i < size; ++i) {
                       std::snprintf(name, sizeof name, "data/item%06zu.txt", i);
                       files[name] = name;
                     }
                     Write(Package("directory", size), files);
                   },
                   [](std::size_t size) {
                     const auto zip = ZipArchive::OpenFile(Package("directory", size), "");
                     return zip != nullptr && zip->Count() == size;
                   }});
  // One member of n MiB (incompressible): streamed to its file, so its
  // memory stays flat.
  cases.push_back({"package: member size", "MiB of one member", 8, Expect::kLinear, Expect::kFlat,
                   [](std::size_t size) {
                     std::string bytes(size << 20, '\0');
                     std::mt19937 random(7);
                     for (char& b : bytes) b = static_cast<char>(random());
                     Write(Package("size", size), {{"image.bin", bytes}});
                   },
                   [](std::size_t size) { return Extract(Package("size", size)); }});
  return cases;
}

}  // namespace
}  // namespace velmox::kit

int main() {
  return velmox::bench::RunGrowth(velmox::kit::Cases());
}
