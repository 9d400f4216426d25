// Measurement files as they grow: one sweep of n points read, at n, 2n and
// 4n (see bench/support/growth.h). The files are made from the tests'
// 65,536-point sweep, whose level array is the last thing in the file: its
// point count and the array's length are set to n and the array cut or
// repeated to n values.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/growth.h"
#include "measurement/mdat_reader.h"
#include "platform/files.h"

namespace velmox::measurement {
namespace {

namespace fs = std::filesystem;
using bench::Expect;
using bench::GrowthCase;

constexpr std::uint32_t kSourcePoints = 65536;

const fs::path& Folder() { return bench::GrowthFolder("mdat-growth"); }

fs::path Sweep(std::size_t points) {
  return Folder() / ("sweep" + std::to_string(points) + ".mdat");
}

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void WriteSweep(std::size_t points) {
  std::ifstream in(std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/large_65536.mdat",
                   std::ios::binary);
  std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(in), {}};
  const std::size_t values = source.size() - 4 * std::size_t{kSourcePoints};
  const std::size_t length_at = values - 4;
  // The first 65,536 in the file is the point count ("dataLength").
  std::size_t count_at = 0;
  while (count_at < length_at && BigEndian(source, count_at) != kSourcePoints) ++count_at;
  if (source.size() < 4 * std::size_t{kSourcePoints} + 8 || count_at >= length_at ||
      BigEndian(source, length_at) != kSourcePoints) {
    std::abort();
  }
  std::vector<std::uint8_t> file(source.begin(), source.begin() + values);
  PutBigEndian(file, count_at, static_cast<std::uint32_t>(points));
  PutBigEndian(file, length_at, static_cast<std::uint32_t>(points));
  for (std::size_t i = 0; i < points; ++i) {
    const std::size_t from = values + 4 * (i % kSourcePoints);
    file.insert(file.end(), source.begin() + from, source.begin() + from + 4);
  }
  std::ofstream(Sweep(points), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::vector<GrowthCase> Cases() {
  Folder();  // made here, so the children that write the inputs share it
  return {{"measurement file: read", "points of one sweep", 65536, Expect::kLinear, Expect::kLinear,
           WriteSweep, [](std::size_t points) {
             MeasurementDocument document;
             MdatParseResult result;
             return ParseMdatFile(Sweep(points), &document, &result) &&
                    document.records.size() == 1;
           }}};
}

}  // namespace
}  // namespace velmox::measurement

int main() {
  return velmox::bench::RunGrowth(velmox::measurement::Cases());
}
