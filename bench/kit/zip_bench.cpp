// Archive files as a user meets them: opening a 20,000-member zip (the
// directory read, every member indexed) beside Python's zipfile opening the
// same file in the same run, extracting the largest package accepted beside
// Python's zipfile extracting it and the bare write of its bytes (time and
// peak memory), refusing package bombs (members sharing their data, too
// many members, more bytes than a package holds) with nothing written, and
// refusing packages nested thousands of folders deep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "device/download_tool.h"
#include "kit/archive_members.h"
#include "kit/tools/crafted_zip.h"
#include "kit/tools/deep_packages.h"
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

// The largest package extraction accepts: one member of kMaxExtractedBytes
// (64 MiB) of firmware-like bytes (random, of a skewed spread: they deflate
// to about two thirds), deflated into a file within kMaxPackageSize.
const fs::path& LargestPackage() {
  static const fs::path path = [] {
    std::string content(kMaxExtractedBytes, '\0');
    std::mt19937 random(7);
    for (auto& c : content) {
      const auto r = random();
      c = static_cast<char>((r & 0xFF) & ((r >> 8) & 0xFF));
    }
    const fs::path p = Folder() / "largest.zip";
    if (!tools::WriteZip(p, {{"app.bin", content}}, "") ||
        fs::file_size(p) > ZipArchive::kMaxPackageSize) {
      std::abort();
    }
    return p;
  }();
  return path;
}

// One of this process's memory figures from /proc/self/status, in KiB.
std::optional<double> StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    double kib = 0;
    if (word == key && status >> kib) return kib;
  }
  return std::nullopt;
}

// The peak of this process's resident memory while `work` runs, above what
// it held before, in MiB: the kernel's high-water mark, reset first (the
// same measure the Python script below takes of itself).
template <typename Work>
std::optional<double> PeakGrowthMiB(Work work) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto before = StatusKiB("VmRSS:");
  work();
  const auto peak = StatusKiB("VmHWM:");
  if (!before || !peak) return std::nullopt;
  return std::max(0.0, *peak - *before) / 1024;
}

struct Figures {
  double median_ms = 0;
  double peak_mib = 0;
};

// Python's zipfile extracting `path` into a fresh folder under `into`
// `trials` times in one process: the median time and the largest peak
// memory growth, nullopt when no Python runs here.
std::optional<Figures> PythonExtract(const fs::path& path, const fs::path& into, int trials) {
  const std::string script =
      "import os, shutil, statistics, sys, time, zipfile\n"
      "def kib(key):\n"
      "    for line in open('/proc/self/status'):\n"
      "        if line.startswith(key):\n"
      "            return float(line.split()[1])\n"
      "times, peaks = [], []\n"
      "for t in range(int(sys.argv[3])):\n"
      "    dest = os.path.join(sys.argv[2], 'py%d' % t)\n"
      "    with open('/proc/self/clear_refs', 'w') as f:\n"
      "        f.write('5')\n"
      "    before = kib('VmRSS:')\n"
      "    start = time.perf_counter()\n"
      "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "        z.extractall(dest)\n"
      "    times.append(time.perf_counter() - start)\n"
      "    peaks.append(max(0.0, kib('VmHWM:') - before) / 1024)\n"
      "    shutil.rmtree(dest)\n"
      "print(statistics.median(times) * 1000, max(peaks))\n";
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    std::error_code ec;
    if (!fs::exists(python, ec)) continue;
    const device::ProcessResult run = device::ExecuteCommandAndWait(
        {python, "-c", script, path.string(), into.string(), std::to_string(trials)},
        {.timeout = std::chrono::milliseconds(300000)});
    if (!run.completed || run.exit_code != 0) continue;
    std::istringstream out(run.output);
    Figures figures;
    if (out >> figures.median_ms >> figures.peak_mib) return figures;
  }
  return std::nullopt;
}

// Writing the package's member bytes, held in memory, to a new file: the
// floor under any extraction of it. The median of `trials`, in ms.
double WriteFloorMs(const fs::path& into, int trials) {
  const std::string bytes(kMaxExtractedBytes, 'x');
  std::vector<double> ms;
  for (int t = 0; t < trials; ++t) {
    const fs::path file = into / "floor.bin";
    const auto start = Clock::now();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    fs::remove(file);
  }
  return MedianMs(ms);
}

// The largest accepted package extracted through ExtractArchiveMembers, a
// median of 5 and the largest peak memory growth, beside Python's zipfile
// extracting the same file (median of 5, one process, the same memory
// measure) and the bare write of its 64 MiB: "ratio" is our time over
// Python's, "over_floor" our time over the write's.
void ExtractLargestPackage(benchmark::State& state) {
  constexpr int kExtractTrials = 5;
  const fs::path& package = LargestPackage();
  const fs::path into = Folder() / "extract";
  fs::create_directories(into);
  Figures ours;
  for (auto _ : state) {
    std::vector<double> ms;
    for (int t = 0; t < kExtractTrials; ++t) {
      const fs::path dest = into / ("ours" + std::to_string(t));
      fs::create_directories(dest);
      bool extracted = false;
      std::string why;
      const auto start = Clock::now();
      const auto peak = PeakGrowthMiB([&] {
        extracted = ExtractArchiveMembers(
            package, "", dest, [](const std::string&) { return true; }, false, why);
      });
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!extracted || fs::file_size(dest / "app.bin") != kMaxExtractedBytes) {
        state.SkipWithError(why.c_str());
        return;
      }
      if (peak) ours.peak_mib = std::max(ours.peak_mib, *peak);
      fs::remove_all(dest);
    }
    ours.median_ms = MedianMs(ms);
  }
  state.counters["package_mib"] = static_cast<double>(fs::file_size(package)) / (1 << 20);
  state.counters["ours_ms"] = ours.median_ms;
  state.counters["ours_peak_mib"] = ours.peak_mib;
  const double floor_ms = WriteFloorMs(into, kExtractTrials);
  state.counters["write_floor_ms"] = floor_ms;
  state.counters["over_floor"] = ours.median_ms / floor_ms;
  if (const auto python = PythonExtract(package, into, kExtractTrials)) {
    state.counters["python_zipfile_ms"] = python->median_ms;
    state.counters["python_peak_mib"] = python->peak_mib;
    state.counters["ratio"] = ours.median_ms / python->median_ms;
  }
}
BENCHMARK(ExtractLargestPackage)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// A package whose names nest their files thousands of folders deep
// (tools::DeepPackages: 12 KB to 1 MB), refused through the extraction
// (path 0) or through composing the download tool's folder (path 1): the
// time of one refusal and the peak memory it took, which grow with the
// package's directory, not with the square of its names' depth.
void RefuseDeepPackage(benchmark::State& state) {
  const auto packages = tools::DeepPackages();
  const auto& deep = packages.at(static_cast<std::size_t>(state.range(0)));
  const bool compose = state.range(1) == 1;
  const fs::path package = Folder() / "deep.zip";
  {
    std::FILE* out = std::fopen(package.c_str(), "wb");
    if (!out || std::fwrite(deep.bytes.data(), 1, deep.bytes.size(), out) != deep.bytes.size()) {
      std::abort();
    }
    std::fclose(out);
  }
  const fs::path tool = Folder() / "deep-tool.zip";
  if (!tools::WriteZip(tool, {{"download.bat", "@echo off\r\n"}}, device::kDefaultToolArchivePassword)) {
    std::abort();
  }
  device::SetArchiveExtractor(ExtractArchiveMembers);
  const fs::path into = Folder() / "into";
  fs::create_directories(into);
  double peak = 0;
  for (auto _ : state) {
    bool refused = false;
    const auto growth = PeakGrowthMiB([&] {
      if (compose) {
        device::ComposedToolFolder out;
        refused = device::ComposeUpgradeFolder(tool, package, device::kDefaultToolArchivePassword,
                                               out) == device::kComposePackageRefused;
      } else {
        std::string why;
        refused = !ExtractArchiveMembers(
            package, "", into, [](const std::string&) { return true; }, false, why);
      }
    });
    if (!refused || !fs::is_empty(into)) {
      state.SkipWithError("a deep package was not refused whole");
      return;
    }
    peak = std::max(peak, growth.value_or(0));
  }
  device::SetArchiveExtractor(nullptr);
  state.SetLabel(std::string(deep.what) + (compose ? ", composed" : ", extracted"));
  state.counters["package_kb"] = static_cast<double>(deep.bytes.size()) / 1024;
  state.counters["peak_mib"] = peak;
}
BENCHMARK(RefuseDeepPackage)
    ->ArgNames({"package", "compose"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox::kit

BENCHMARK_MAIN();
