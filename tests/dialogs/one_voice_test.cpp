// The program speaks with one voice: every title in sentence case, and a
// version written one way ("v1.47") in every text, as the caption and About
// write it.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kit/resource_manager.h"
#include "tests/ui/ui_test_support.h"

namespace velmox::dialogs {
namespace {

using kit::CResourceManager;

std::string SkinText(std::string_view name) {
  const auto bytes = CResourceManager::GetInstance().ReadFile(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The ids of a language file.
std::set<std::string> TextIds(std::string_view file) {
  const std::string text = SkinText(file);
  const std::regex id_pattern("<Text id=\"([A-Za-z0-9_]+)\"");
  std::set<std::string> ids;
  for (std::sregex_iterator it(text.begin(), text.end(), id_pattern), end; it != end; ++it) {
    ids.insert((*it)[1].str());
  }
  return ids;
}

// Sentence case: after the first word, a word starts with a capital only
// when it is an abbreviation written in capitals or digits ("EQ", "A2B").
bool IsSentenceCase(const std::string& title) {
  std::istringstream words(title);
  std::string word;
  words >> word;  // the first word takes its capital
  while (words >> word) {
    if (!std::isupper(static_cast<unsigned char>(word[0]))) continue;
    int capitals_or_digits = 0;
    for (char c : word) {
      capitals_or_digits += std::isupper(static_cast<unsigned char>(c)) ||
                            std::isdigit(static_cast<unsigned char>(c));
    }
    if (capitals_or_digits < 2) return false;
  }
  return true;
}

TEST(OneVoice, the_rule_of_sentence_case) {
  EXPECT_TRUE(IsSentenceCase("Link left and right outputs"));
  EXPECT_TRUE(IsSentenceCase("A2B module firmware"));
  EXPECT_TRUE(IsSentenceCase("Auto EQ from a measurement"));
  EXPECT_FALSE(IsSentenceCase("Select Model"));
  EXPECT_FALSE(IsSentenceCase("Save Scene to amplifier"));
}

// Every title of the language files reads alike. (The model selection's
// title is a fixed plain text per language, kept as installers know it.)
TEST(OneVoice, every_title_is_in_sentence_case) {
  ui::testing::UseProgramSkin();
  auto& rm = CResourceManager::GetInstance();
  ASSERT_TRUE(rm.SelectLanguage("en"));
  int titles = 0;
  for (const auto& id : TextIds("lan/lan_en.xml")) {
    if (!id.ends_with("_title")) continue;
    const std::string title = rm.GetText("${" + id + "}");
    EXPECT_TRUE(IsSentenceCase(title)) << id << ": " << title;
    ++titles;
  }
  EXPECT_GT(titles, 10);
}

// A version reads "v" and its numbers in every text of both languages, as
// the caption and About show "v1.47": never a capital "V" before a number
// or a number mark.
TEST(OneVoice, versions_read_as_the_caption_and_about_write_them) {
  ui::testing::UseProgramSkin();
  auto& rm = CResourceManager::GetInstance();
  const std::regex capital_version(R"((^|[^A-Za-z])V(%d|[0-9]))");
  int versions = 0;
  for (const char* language : {"en", "cn"}) {
    ASSERT_TRUE(rm.SelectLanguage(language));
    for (const auto& id : TextIds(std::string("lan/lan_") + language + ".xml")) {
      const std::string text = rm.GetText("${" + id + "}");
      EXPECT_FALSE(std::regex_search(text, capital_version)) << id << " in " << language << ": "
                                                             << text;
      versions += text.find("v%d.%d") != std::string::npos;
    }
  }
  EXPECT_GE(versions, 4) << "the firmware boxes write versions in both languages";
  rm.SelectLanguage("en");
}

}  // namespace
}  // namespace velmox::dialogs
