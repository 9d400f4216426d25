// The skin archive read from two threads at once: each read takes its turn
// and gets its member whole. Threaded: run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/zip_archive.h"
#include "kit_test_support.h"

namespace velmox::kit {
namespace {

// Two threads read the skin archive at the same time (its reads take turns).
TEST(ZipArchiveReads, ReadsFromTwoThreadsTakeTurns) {
  std::map<std::string, std::string> members;
  for (int i = 0; i < 8; ++i) {
    members["m" + std::to_string(i) + ".txt"] = std::string(3000 + i * 977, 'a' + i);
  }
  for (const char* password : {"", "pw"}) {
    const auto bytes = testing::MakeZip(members, password);
    auto archive = ZipArchive::OpenMemory(bytes, password);
    ASSERT_NE(archive, nullptr);
    std::atomic<int> wrong{0};
    auto reader = [&] {
      std::vector<std::uint8_t> out;
      for (int round = 0; round < 50; ++round) {
        for (const auto& [name, text] : members) {
          const auto index = archive->Find(name);
          if (!index || archive->Read(*index, out) != ZipResult::kOk ||
              std::string(out.begin(), out.end()) != text) {
            ++wrong;
          }
        }
      }
    };
    std::thread other(reader);
    reader();
    other.join();
    EXPECT_EQ(wrong, 0) << "password \"" << password << "\"";
  }
}

}  // namespace
}  // namespace velmox::kit
