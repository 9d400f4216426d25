// Each test process gets a runtime folder of its own. The per-unit upgrade
// lock lives there, and CTest runs many processes at once that upgrade
// emulated units with the same device key: shared, they would refuse each
// other's upgrades as another copy of the program would be refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateRuntimeDir : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmox-run-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
      folder_ = pattern;
      ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

const ::testing::Environment* const kPrivateRuntimeDir =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);

}  // namespace
