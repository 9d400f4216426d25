// Helpers of the window tests.
#include "ui_test_support.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kit/embedded_resource.h"
#include "kit/resource_manager.h"
#include "kit/tools/zip_writer.h"
#include "model/model_config.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/skin_package.h"

namespace velmox::ui::testing {

// Window tests get throwaway archives, a ready skin and captured diagnostics from these helpers.
// Archive bytes make a round trip through a temporary folder and can then be registered as a
// built-in resource, which is held in static storage for the rest of the process. MakeZip reports
// failure by throwing, while UseProgramSkin uses ASSERT macros, which return from that helper
// alone and let the calling test continue.
std::vector<std::uint8_t> MakeZip(const std::map<std::string, std::string>& files) {
  auto dir = platform::TempDir::Create("ui-zip");
  if (!dir) throw std::runtime_error("no temporary folder");
  const auto path = dir->path() / "a.zip";
  std::string error;
  if (!kit::tools::WriteZip(path, files, "", &error)) throw std::runtime_error(error);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RegisterZipResource(const std::string& name, std::vector<std::uint8_t> bytes) {
  // Deques are used because appending never moves their existing elements. The entry built from
  // the stored name and bytes, and the span over that entry, therefore keep valid addresses as
  // later registrations arrive, where a growing vector could relocate them.
  static std::mutex mutex;
  static std::deque<std::pair<std::string, std::vector<std::uint8_t>>> kept;
  static std::deque<kit::EmbeddedResource> entries;
  std::lock_guard lock(mutex);
  auto& stored = kept.emplace_back(name, std::move(bytes));
  auto& entry = entries.emplace_back(kit::EmbeddedResource{stored.first, "ZIPRES", stored.second});
  kit::RegisterEmbeddedResources(std::span(&entry, 1));
}

void UseProgramSkin() {
  std::string error;
  ASSERT_TRUE(SetupSkinResource(model::CompiledInModel(), &error)) << error;
  auto& rm = kit::CResourceManager::GetInstance();
  rm.ResetLanguage();
  ASSERT_EQ(rm.LoadLanguage("lan\\lan_en.xml", "en"), 1);
  ASSERT_EQ(rm.LoadLanguage("lan\\lan_cn.xml", "cn"), 1);
  rm.SelectLanguage("en");
}

CapturedLog::CapturedLog() : dir_(platform::TempDir::Create("ui-log")) {
  if (dir_) platform::InitConsoleWindow(dir_->path() / "save.log");
}

CapturedLog::~CapturedLog() {
  platform::CloseConsoleWindow();
}

std::string CapturedLog::Text() {
  platform::CloseConsoleWindow();
  if (!dir_) return {};
  std::ifstream in(dir_->path() / "save.log", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string wide;
  // Each pair of bytes becomes one UTF-16 unit, low byte first, so 41 00 gives 0x0041. An odd last
  // byte is dropped. The unsigned casts stop a byte such as E9 from sign-extending to 0xFFE9.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return platform::Utf16ToUtf8(wide);
}

// The callback holds `this`, so the object must stay at its address. `texts` is declared before
// the box and therefore outlives it.
CapturedSkinErrors::CapturedSkinErrors()
    : box_([this](platform::HWND, std::string_view text) { texts.emplace_back(text); }) {}

}  // namespace velmox::ui::testing
