// The program's languages: which language files a model loads, which one the
// settings file selects at start, and the switch from the option menu.
//
//   index  name     file               loaded when
//   0      "en"     lan\lan_en.xml     always
//   1      "cn_zh"  lan\lan_cn.xml     unless the model offers Spanish
//   2      "ru"     lan\lan_ru.xml     the model offers Russian
//   3      "de"     lan\lan_de.xml     the model offers German
//   4      "es"     lan\lan_es.xml     the model offers Spanish
//
// The index is stored as "lan" in section "config" of the settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model_config.h"
#include "platform/profile.h"

namespace velmox::ui {

inline constexpr int kLanguageCount = 5;

struct LanguageInfo {
  int index;
  const char* name;
  const char* file;
};
const LanguageInfo& LanguageAt(int index);
// True when `model` loads the language of `index` (0 to 4).
bool IsLanguageEnabled(const model::ModelConfig& model, int index);

// Empties the resource manager's language slots and loads every language the
// model offers; each load is logged with its result.
void LoadLanguageFiles(const model::ModelConfig& model);
// Loads one file into the slot `name`; the kit's result (non-zero: loaded).
int LoadLanguageFile(std::string_view file, std::string_view name);

// The stored index: "lan" of "config" (default 0 with the English default,
// else 1); always 0 when the model forces English.
int LoadLanguageIndex(const model::ModelConfig& model);
// The language an index selects at start: its own when the model offers it,
// else "en"; nullopt for an index outside 0..4 (nothing is selected then and
// the language loaded last stays current).
std::optional<std::string> LanguageForIndex(const model::ModelConfig& model, int index);
// Selects the stored language (LoadLanguageIndex + LanguageForIndex).
void SelectStartLanguage(const model::ModelConfig& model);
// The index (0 to 4) of the language in use, the resource manager's current
// one; 0 when it is none of the program's.
int CurrentLanguageIndex();

// The target of the option menu's language items for the current language
// `current` (any letter case): "option_item_language" toggles between
// "cn_zh" and "en"; "option_item_language_<x>" names its own. nullopt when
// the item is no language item or its language is already current.
struct LanguageTarget {
  std::string name;
  int index;
};
std::optional<LanguageTarget> LanguageMenuTarget(std::string_view item, std::string_view current);

// Selects `name` and, only when that succeeded, stores `index` as the
// settings value. False (nothing stored) when the language is not loaded.
// `save_problem`, when given, says why the choice could not be stored
// (kNone when it was); the language is switched either way.
bool SwitchLanguage(std::string_view name, int index,
                    platform::SettingsWriteProblem* save_problem = nullptr);

// The login button's text: "${auth_not_logged}" for an empty name, the name
// when it has at most 10 UTF-16 units, else its first 10 units and "...".
std::string GetLoginStatusText(std::u16string_view user);

}  // namespace velmox::ui
