// Language files, the start language and the language switch.
#include "ui/languages.h"

#include <array>

#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "ui/skin_fonts.h"

namespace velmox::ui {
namespace {

// Loads the XML files of the languages a model offers into the kit's resource manager and picks
// the one in use. This table ties index, name and file together, and the functions below go
// through it. At start LoadLanguageFiles fills the slots, then SelectStartLanguage turns the
// stored index into a name and selects it, so the files must be loaded first. Later a menu item
// goes through LanguageMenuTarget to a name and index for SwitchLanguage. The current language
// lives in the resource manager, not here.
constexpr std::array<LanguageInfo, kLanguageCount> kLanguages{{
    {0, "en", "lan\\lan_en.xml"},
    {1, "cn_zh", "lan\\lan_cn.xml"},
    {2, "ru", "lan\\lan_ru.xml"},
    {3, "de", "lan\\lan_de.xml"},
    {4, "es", "lan\\lan_es.xml"},
}};

bool SameName(std::string_view a, std::string_view b) {
  return kit::EqualsIgnoreCase(a, b);
}

}  // namespace

// Looks up by array position, so each row's index must equal its place in the table. An index
// outside 0..4 gives the English row.
const LanguageInfo& LanguageAt(int index) {
  return kLanguages[static_cast<std::size_t>(index < 0 || index >= kLanguageCount ? 0 : index)];
}

// mENABLE_SPANISH decides two rows at once: set, it offers index 4 and drops index 1; clear, the
// reverse. Indexes 1 and 4 are thus never offered together.
bool IsLanguageEnabled(const model::ModelConfig& model, int index) {
  switch (index) {
    case 0:
      return true;
    case 1:
      return !model.mENABLE_SPANISH;
    case 2:
      return model.mENABLE_RUSSIA;
    case 3:
      return model.mENABLE_DEUTSCH;
    case 4:
      return model.mENABLE_SPANISH;
    default:
      return false;
  }
}

int LoadLanguageFile(std::string_view file, std::string_view name) {
  auto& rm = kit::CResourceManager::GetInstance();
  const int result = rm.LoadLanguage(file, name);
  platform::LogPrint("[skin-language] path=%s language=%s result=%d resource_path=%s\n", file, name,
                     result, rm.GetResourcePath());
  return result;
}

void LoadLanguageFiles(const model::ModelConfig& model) {
  kit::CResourceManager::GetInstance().ResetLanguage();
  for (const LanguageInfo& language : kLanguages) {
    // The load result is only logged here, so one failed file does not keep the remaining
    // languages from loading.
    if (IsLanguageEnabled(model, language.index)) LoadLanguageFile(language.file, language.name);
  }
}

// The stored number is returned unchecked; LanguageForIndex deals with values out of range. A
// stored 7, for example, becomes nullopt there and SelectStartLanguage selects nothing.
int LoadLanguageIndex(const model::ModelConfig& model) {
  if (model.mFORCE_LANGUAGE_ENG) return 0;
  return platform::GetPrivateProfileInt("config", "lan", model.mENABLE_DEFAULT_ENG ? 0 : 1,
                                        platform::GetIniFilePath());
}

std::optional<std::string> LanguageForIndex(const model::ModelConfig& model, int index) {
  if (index < 0 || index >= kLanguageCount) return std::nullopt;
  return std::string(IsLanguageEnabled(model, index) ? LanguageAt(index).name : "en");
}

void SelectStartLanguage(const model::ModelConfig& model) {
  if (auto name = LanguageForIndex(model, LoadLanguageIndex(model))) {
    if (LanguageNeedsCjkFont(*name)) EnsureCjkSkinFont();
    kit::CResourceManager::GetInstance().SelectLanguage(*name);
  }
}

int CurrentLanguageIndex() {
  const std::string current = kit::CResourceManager::GetInstance().GetCurrentLanguage();
  for (const LanguageInfo& language : kLanguages) {
    if (SameName(current, language.name)) return language.index;
  }
  return 0;
}

std::optional<LanguageTarget> LanguageMenuTarget(std::string_view item, std::string_view current) {
  if (SameName(item, "option_item_language")) {
    // The toggle goes to English only from "cn_zh"; from any other language, such as "de", it goes
    // to "cn_zh".
    if (SameName(current, "cn_zh")) return LanguageTarget{"en", 0};
    return LanguageTarget{"cn_zh", 1};
  }
  static constexpr std::array<std::pair<const char*, int>, kLanguageCount> kItems{{
      {"option_item_language_en", 0},
      {"option_item_language_cn", 1},
      {"option_item_language_ru", 2},
      {"option_item_language_de", 3},
      {"option_item_language_es", 4},
  }};
  for (const auto& [name, index] : kItems) {
    if (!SameName(item, name)) continue;
    // The item's ending need not match the language name ("_cn" stands for "cn_zh"), so the name
    // comes from the table by index.
    const LanguageInfo& target = LanguageAt(index);
    if (SameName(current, target.name)) return std::nullopt;
    return LanguageTarget{target.name, index};
  }
  return std::nullopt;
}

bool SwitchLanguage(std::string_view name, int index, platform::SettingsWriteProblem* save_problem) {
  platform::LogPrint("change language to %s - %d\n", name, index);
  if (LanguageNeedsCjkFont(name)) EnsureCjkSkinFont();
  if (!kit::CResourceManager::GetInstance().SelectLanguage(name)) {
    platform::LogPrint("change language failed: %s is not loaded\n", name);
    return false;
  }
  platform::WritePrivateProfileString("config", "lan", std::to_string(index),
                                      platform::GetIniFilePath(), save_problem);
  platform::LogPrint("change language finish\n");
  return true;
}

std::string GetLoginStatusText(std::u16string_view user) {
  if (user.empty()) return kit::CResourceManager::GetInstance().GetText("${auth_not_logged}");
  constexpr std::size_t kShown = 10;
  if (user.size() <= kShown) return platform::Utf16ToUtf8(user);
  // Counts UTF-16 units, not characters. If the tenth unit opens a surrogate pair, the cut drops
  // to 9 and the whole pair is left out.
  std::size_t cut = kShown;
  // Never end inside a surrogate pair.
  if (user[cut - 1] >= 0xD800 && user[cut - 1] <= 0xDBFF) --cut;
  return platform::Utf16ToUtf8(user.substr(0, cut)) + "...";
}

}  // namespace velmox::ui
