// Shared helpers of the window tests: the program's own skin set up with both
// languages, test archives registered as built-in resources, the diagnostic
// log captured to a file, and a captured skin error box.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "ui/skin_error.h"

namespace velmox::ui::testing {

// A zip archive of `files` (name -> content).
std::vector<std::uint8_t> MakeZip(const std::map<std::string, std::string>& files);

// Registers `bytes` as built-in resource `name` of type "ZIPRES" (kept for
// the process lifetime; a later registration under the same name is not
// seen, so each test uses its own names).
void RegisterZipResource(const std::string& name, std::vector<std::uint8_t> bytes);

// Sets up the program's embedded skin with English ("en") and Chinese ("cn")
// loaded, English current.
void UseProgramSkin();

// Opens the diagnostic log on a private file for its lifetime.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  // The log text so far (UTF-8).
  std::string Text();

 private:
  std::optional<platform::TempDir> dir_;
};

// Collects what the skin error box would show.
class CapturedSkinErrors {
 public:
  CapturedSkinErrors();
  std::vector<std::string> texts;

 private:
  ScopedSkinErrorBox box_;
};

}  // namespace velmox::ui::testing
