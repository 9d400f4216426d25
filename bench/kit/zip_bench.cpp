// Archive files as a user meets them: opening a 20,000-member zip (the
// directory read, every member indexed) beside Python's zipfile opening the
// same file in the same run, and refusing package bombs (members sharing
// their data, too many members, more bytes than a package holds) with
// nothing written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/download_tool.h"
#include "kit/archive_members.h"
#include "kit/tools/crafted_zip.h"
#include "kit/tools/zip_writer.h"
#include "kit/zip_archive.h"
#include "platform/files.h"

namespace velmox::kit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 20000;
constexpr int kTrials = 15;

// The folder of the run's files, made once.
const fs::path& Folder() {
  static const std::optional<platform::TempDir> folder = platform::TempDir::Create("zip-bench");
  if (!folder) std::abort();
  return folder->path();
}

// A zip of 20,000 small deflated members, as a package tool writes one.
const fs::path& TwentyThousandMembers() {
  static const fs::path path = [] {
    std::map<std::string, std::string> files;
    char name[32];
    for (int i = 0; i < kMembers; ++i) {
      std::snprintf(name, sizeof name, "data/item%05d.txt", i);
      files[name] = std::string("member ") + name;
    }
    const fs::path p = Folder() / "members.zip";
    if (!tools::WriteZip(p, files, "")) std::abort();
    return p;
  }();
  return path;
}

double MedianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Python's zipfile opening `path` `trials` times in one process: the median
// in ms, nullopt when no Python runs here.
std::optional<double> PythonZipfileMs(const fs::path& path, int trials) {
  const std::string script =
      "import statistics, sys, time, zipfile\n"
      "times = []\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    start = time.perf_counter()\n"
      "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "        z.infolist()\n"
      "    times.append(time.perf_counter() - start)\n"
      "print(statistics.median(times) * 1000)\n";
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    std::error_code ec;
    if (!fs::exists(python, ec)) continue;
    const device::ProcessResult run =
        device::ExecuteCommandAndWait({python, "-c", script, path.string(), std::to_string(trials)},
                                      {.timeout = std::chrono::milliseconds(120000)});
    if (!run.completed || run.exit_code != 0) continue;
    try {
      return std::stod(run.output);
    } catch (...) {
      continue;
    }
  }
  return std::nullopt;
}

// The open of the 20,000-member file, a median of 15, beside Python's median
// of 15 on the same file: "ratio" is ours over Python's (target: at most 2).
void OpenTwentyThousandMemberZip(benchmark::State& state) {
  const fs::path& path = TwentyThousandMembers();
  double ours = 0;
  for (auto _ : state) {
    std::vector<double> ms;
    for (int t = 0; t < kTrials; ++t) {
      const auto start = Clock::now();
      std::string error;
      const auto archive = ZipArchive::OpenFile(path, "", &error);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!archive || archive->Count() != kMembers) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
    ours = MedianMs(ms);
  }
  state.counters["ours_ms"] = ours;
  if (const auto python = PythonZipfileMs(path, kTrials)) {
    state.counters["python_zipfile_ms"] = *python;
    state.counters["ratio"] = ours / *python;
  }
}
BENCHMARK(OpenTwentyThousandMemberZip)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bombs of a few kilobytes each.
std::vector<std::uint8_t> Bomb(int which) {
  tools::CraftedZip zip;
  switch (which) {
    case 0: {  // 200 members sharing 1 MiB of zeros
      const auto data = zip.WriteData("zeros.bin", std::string(1 << 20, '\0'), true);
      for (int i = 0; i < 200; ++i) zip.AddEntry("copy" + std::to_string(i) + ".bin", data);
      break;
    }
    case 1: {  // 8 members sharing it: within the bounds, refused for the overlap
      const auto data = zip.WriteData("zeros.bin", std::string(1 << 20, '\0'), true);
      for (int i = 0; i < 8; ++i) zip.AddEntry("copy" + std::to_string(i) + ".bin", data);
      break;
    }
    case 2:  // 2,000 members
      for (int i = 0; i < 2000; ++i) zip.AddMember("m" + std::to_string(i) + ".bin", "x");
      break;
    default:  // 3 members of 30 MiB of zeros each
      for (int i = 0; i < 3; ++i)
        zip.AddMember("big" + std::to_string(i) + ".bin", std::string(30 << 20, '\0'), true);
      break;
  }
  return zip.Finish();
}

// From the call to the refusal, the package's file written beforehand.
void RefusePackageBomb(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const fs::path package = Folder() / ("bomb" + std::to_string(which) + ".zip");
  const auto bytes = Bomb(which);
  {
    std::FILE* out = std::fopen(package.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
  }
  const fs::path into = Folder() / "into";
  fs::create_directories(into);
  for (auto _ : state) {
    std::string why;
    const bool extracted = ExtractArchiveMembers(
        package, "", into, [](const std::string&) { return true; }, false, why);
    if (extracted || !fs::is_empty(into)) {
      state.SkipWithError("a bomb was extracted");
      return;
    }
  }
  state.counters["package_kb"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(RefusePackageBomb)->ArgName("bomb")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox::kit

BENCHMARK_MAIN();
