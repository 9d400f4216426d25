// The program's own skin: every skin id resolves and builds, every language
// key used by the layouts and the code exists in both languages, and broken
// skins are reported, never shown blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/resource_manager.h"
#include "kit/window.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/text.h"
#include "ui/loading_wnd.h"
#include "ui/main_dispatch_table.h"
#include "ui/msg_wnd.h"
#include "ui/skin_package.h"
#include "ui/window_table.h"
#include "ui_test_support.h"

namespace velmox::ui {
namespace {

namespace fs = std::filesystem;
using kit::CResourceManager;

std::string SkinText(std::string_view name) {
  const auto bytes = CResourceManager::GetInstance().ReadFile(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

const std::regex kKeyPattern(R"(\$\{([A-Za-z0-9_]+)\})");

// The values of `enum class <name>` as the header under the source tree
// declares them (a value without an initialiser follows the one before), so
// a value added to the enum is seen here without anyone listing it. Empty
// when the enum is not found or a value is not a plain number.
std::vector<int> EnumValues(const std::string& header, const std::string& name) {
  std::ifstream in(fs::path(VELMOX_SOURCE_DIR) / header);
  std::string code;
  for (std::string line; std::getline(in, line);) code += line.substr(0, line.find("//")) + "\n";
  const std::regex head("enum\\s+class\\s+" + name + "\\b[^{;]*\\{");
  std::smatch found;
  if (!std::regex_search(code, found, head)) return {};
  const auto body_start = static_cast<std::size_t>(found.position(0) + found.length(0));
  const std::size_t body_end = code.find('}', body_start);
  if (body_end == std::string::npos) return {};
  const std::regex item(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(-?[0-9]+))?\s*$)");
  std::vector<int> values;
  int next = 0;
  std::stringstream body(code.substr(body_start, body_end - body_start));
  for (std::string entry; std::getline(body, entry, ',');) {
    if (entry.find_first_not_of(" \t\n") == std::string::npos) continue;
    std::smatch parts;
    if (!std::regex_match(entry, parts, item)) return {};
    if (parts[2].matched) next = std::stoi(parts[2].str());
    values.push_back(next++);
  }
  return values;
}

class ProgramSkin : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseProgramSkin(); }
};

TEST_F(ProgramSkin, EverySkinIdResolvesAndBuildsWithACloseButton) {
  auto& rm = CResourceManager::GetInstance();
  std::vector<std::string> skins(kSkinIds.begin(), kSkinIds.end());
  skins.emplace_back("popup.xml");
  for (const auto& id : skins) {
    if (id.starts_with("XML_")) {
      EXPECT_FALSE(rm.GetXmlPath(id).empty()) << id;
    }
    kit::testing::TestWindow w(id);
    ASSERT_TRUE(w.CreateHidden()) << id;
    EXPECT_TRUE(w.IsSkinLoaded()) << id << ": " << w.GetSkinError();
    EXPECT_NE(w.GetPaintManager().FindControl("closebtn"), nullptr) << id;
    w.DestroyWindow();
  }
}

TEST_F(ProgramSkin, TheWindowTableNamesEachSkinIdOfTheResourceList) {
  std::set<std::string_view> from_table;
  for (const auto& row : kWindowClasses) {
    if (row.skin.starts_with("XML_")) from_table.insert(row.skin);
  }
  const std::set<std::string_view> ids(kSkinIds.begin(), kSkinIds.end());
  EXPECT_EQ(ids.size(), kSkinIds.size()) << "no id twice";
  EXPECT_EQ(from_table, ids);
}

TEST_F(ProgramSkin, PromptLayoutsCarryTheControlsTheirWindowsUse) {
  const struct {
    const char* skin;
    std::vector<const char*> names;
  } cases[] = {
      {"XML_MSG",
       {"closebtn", "confirm_btn", "cancel_btn", "third_btn", "MessageTitle", "MessageText"}},
      {"XML_LOADING", {"closebtn", "confirm_btn", "cancel_btn", "MessageTitle", "MessageText"}},
      {"XML_CHECKBOX_MSG",
       {"closebtn", "confirm_btn", "cancel_btn", "check_box_0", "check_box_1", "MessageTitle",
        "MessageText"}},
      {"XML_MSG_NAME",
       {"closebtn", "name_edt", "confirm_btn", "cancel_btn", "third_btn", "MessageTitle",
        "MessageText"}},
      {"popup.xml", {"closebtn", "maxbtn", "restorebtn", "minbtn", "menubtn"}},
  };
  for (const auto& c : cases) {
    kit::testing::TestWindow w(c.skin);
    ASSERT_TRUE(w.CreateHidden());
    for (const char* name : c.names) {
      EXPECT_NE(w.GetPaintManager().FindControl(name), nullptr) << c.skin << " " << name;
    }
    w.DestroyWindow();
  }
}

// A dispatch row naming a control that no layout has would never act: the
// main page's rows and its layouts (the page, its channel strips and its
// menus) must agree.
TEST_F(ProgramSkin, EveryControlTheMainPageDispatchesExistsInTheLayouts) {
  const std::regex name_pattern(R"re(\bname="([^"]+)")re");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMOX_SOURCE_DIR) / "skin" / "xml")) {
    const std::string layout = SkinText("xml/" + entry.path().filename().string());
    ASSERT_FALSE(layout.empty()) << entry.path().filename() << " is not in the skin package";
    names.merge(Matches(layout, name_pattern));
  }
  for (const DispatchedControl& control : MainPageDispatchedControls()) {
    const bool found =
        control.prefix
            ? std::any_of(names.begin(), names.end(),
                          [&](const std::string& name) { return name.starts_with(control.name); })
            : names.contains(std::string(control.name));
    EXPECT_TRUE(found) << "no control " << (control.prefix ? "starts with " : "is named ")
                       << control.name;
  }
}

TEST_F(ProgramSkin, EveryKeyOfTheLayoutsAndTheCodeExistsInBothLanguages) {
  auto& rm = CResourceManager::GetInstance();
  std::set<std::string> keys;
  std::set<std::string> layouts{"popup.xml"};
  for (auto id : kSkinIds) layouts.insert(rm.GetXmlPath(id));
  for (const auto& layout : layouts) {
    const std::string text = SkinText(layout);
    ASSERT_FALSE(text.empty()) << layout;
    keys.merge(Matches(text, kKeyPattern));
  }
  // Keys the code can show: string literals that are a whole key, in every
  // layer that holds windows, boxes or texts for them (comments are left out).
  // A literal that opens a key and stops after a prefix ("${fw_outcome_")
  // names a family of keys numbered by an enum; each such family must be
  // listed below with its enum, whose every value (read from its header)
  // needs its text, so a value added without its text fails.
  const std::regex literal_key(R"re("\$\{([A-Za-z0-9_]+)\}")re");
  const std::regex key_prefix(R"re("\$\{([A-Za-z0-9_]+)")re");
  struct NumberedKeys {
    std::string prefix;
    std::string header;
    std::string enum_name;
  };
  const NumberedKeys families[] = {
      {"fw_stage_", "device/upgrade_job.h", "UpgradeStage"},
      {"fw_outcome_", "device/upgrade_job.h", "UpgradeOutcome"},
  };
  std::set<std::string> prefixes;
  std::size_t code_files = 0;
  for (const char* layer :
       {"kit", "ui", "control", "dialogs", "measurement", "service", "model", "device", "app"}) {
    const fs::path folder = fs::path(VELMOX_SOURCE_DIR) / layer;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::string code;
      for (std::string line; std::getline(in, line);)
        code += line.substr(0, line.find("//")) + "\n";
      keys.merge(Matches(code, literal_key));
      prefixes.merge(Matches(code, key_prefix));
      ++code_files;
    }
  }
  ASSERT_GT(code_files, 10u);
  for (const auto& prefix : prefixes) {
    const bool listed = std::ranges::any_of(
        families, [&](const NumberedKeys& family) { return family.prefix == prefix; });
    EXPECT_TRUE(listed) << "the code builds keys from \"${" << prefix
                        << "\"; list the family and its numbers here";
  }
  for (const auto& family : families) {
    EXPECT_TRUE(prefixes.contains(family.prefix)) << family.prefix << " is built by the code";
    const std::vector<int> numbers = EnumValues(family.header, family.enum_name);
    EXPECT_FALSE(numbers.empty()) << family.enum_name << " is read from " << family.header;
    for (int number : numbers) keys.insert(family.prefix + std::to_string(number));
  }
  for (const char* used :
       {"tips", "confirm", "cancel", "default", "link_tips", "update_tips", "profile_save_ok",
        "profile_load_error", "profile_create_error", "software_not_match", "eq_all_pass"}) {
    EXPECT_TRUE(keys.contains(used)) << used << " is used by the prompts";
  }
  const std::regex id_pattern("<Text id=\"([A-Za-z0-9_]+)\"");
  const auto english = Matches(SkinText("lan/lan_en.xml"), id_pattern);
  const auto chinese = Matches(SkinText("lan/lan_cn.xml"), id_pattern);
  EXPECT_EQ(english, chinese) << "both languages hold the same keys";
  for (const auto& key : keys) {
    for (const char* language : {"en", "cn"}) {
      rm.SelectLanguage(language);
      EXPECT_FALSE(rm.GetText("${" + key + "}").empty()) << key << " in " << language;
    }
  }
}

TEST_F(ProgramSkin, NumberTextsCarryFourNumberMarksAndNoOtherConversion) {
  auto& rm = CResourceManager::GetInstance();
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (const char* key : {"${update_tips}", "${dsp_fw_new_tips}"}) {
      const std::string text = rm.GetText(key);
      std::size_t marks = 0;
      for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2)) {
        ASSERT_LT(at + 1, text.size());
        EXPECT_EQ(text[at + 1], 'd') << key << " " << language;
        ++marks;
      }
      EXPECT_EQ(marks, 4u) << key << " " << language;
    }
  }
}

// A negative number reads the same in every text as in the values the
// program writes and the edits take: the hyphen-minus, never the
// typographic minus sign (U+2212) beside it.
TEST_F(ProgramSkin, NegativeNumbersInTextsAndLayoutsTakeTheHyphenMinus) {
  auto& rm = CResourceManager::GetInstance();
  const auto minus_sign_number = [](const std::string& text) {
    constexpr std::string_view kMinusSign = "\u2212";
    for (auto at = text.find(kMinusSign); at != std::string::npos;
         at = text.find(kMinusSign, at + 1)) {
      const std::size_t next = at + kMinusSign.size();
      if (next < text.size() && text[next] >= '0' && text[next] <= '9') return true;
    }
    return false;
  };
  const std::regex id_pattern("<Text id=\"([A-Za-z0-9_]+)\"");
  const auto ids = Matches(SkinText("lan/lan_en.xml"), id_pattern);
  ASSERT_GT(ids.size(), 100u);
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (const auto& id : ids) {
      const std::string text = rm.GetText(id);
      EXPECT_FALSE(minus_sign_number(text)) << id << " in " << language << ": " << text;
    }
  }
  rm.SelectLanguage("en");
  std::set<std::string> layouts{"popup.xml"};
  for (auto id : kSkinIds) layouts.insert(rm.GetXmlPath(id));
  for (const auto& layout : layouts) EXPECT_FALSE(minus_sign_number(SkinText(layout))) << layout;
}

// Chinese prose takes the full-width marks (（）、，：；！？): an ASCII bracket,
// comma, colon, semicolon, exclamation or question mark is refused where the
// nearest character on either side (spaces skipped), or a bracket's content,
// is Chinese. ASCII stays where no Chinese is near it: number marks, file
// names, units, model and key names ("%d:%02d", "A2B %d").
TEST_F(ProgramSkin, ChineseTextsTakeFullWidthPunctuation) {
  const auto chinese = [](char16_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
  };
  // The nearest character that is not a space, from `at` in steps of `step`.
  const auto nearest = [](const std::u16string& text, std::ptrdiff_t at, std::ptrdiff_t step) {
    for (; at >= 0 && at < static_cast<std::ptrdiff_t>(text.size()); at += step) {
      if (text[static_cast<std::size_t>(at)] != u' ') return text[static_cast<std::size_t>(at)];
    }
    return char16_t{0};
  };
  const auto misplaced_mark = [&](const std::u16string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (std::u16string_view(u"(),:;!?").find(text[at]) == std::u16string_view::npos) continue;
      const auto i = static_cast<std::ptrdiff_t>(at);
      if (chinese(nearest(text, i - 1, -1)) || chinese(nearest(text, i + 1, 1))) return true;
      if (text[at] == u'(') {
        const std::size_t close = text.find(u')', at);
        const std::size_t end = close == std::u16string::npos ? text.size() : close;
        if (std::any_of(text.begin() + i + 1, text.begin() + static_cast<std::ptrdiff_t>(end),
                        chinese)) {
          return true;
        }
      }
    }
    return false;
  };
  // The rule itself, on texts of each kind.
  const struct {
    std::u16string text;
    bool misplaced;
  } rule[] = {
      {u"频率响应（EQ）", false},     {u"频率响应 (EQ)", true}, {u"本程序不支持该功放型号:", true},
      {u"功放正在重启,请等待", true}, {u"(双击改名)", true},    {u"这不是测量文件 (.mdat)。", true},
      {u"剩余 %d:%02d", false},       {u"A2B %d", false},
  };
  for (const auto& c : rule) EXPECT_EQ(misplaced_mark(c.text), c.misplaced);

  auto& rm = CResourceManager::GetInstance();
  const std::regex id_pattern("<Text id=\"([A-Za-z0-9_]+)\"");
  const auto ids = Matches(SkinText("lan/lan_cn.xml"), id_pattern);
  ASSERT_GT(ids.size(), 100u);
  ASSERT_TRUE(rm.SelectLanguage("cn"));
  for (const auto& id : ids) {
    const std::string text = rm.GetText("${" + id + "}");
    EXPECT_FALSE(misplaced_mark(platform::Utf8ToUtf16(text))) << id << ": " << text;
  }
  rm.SelectLanguage("en");
}

// One spacing rule for every Chinese text:
// - a Latin word or a number (a number mark "%d" or "%s" too) stands one
//   ASCII space apart from the Chinese beside it ("EQ 直通", "场景 %d");
// - the full-width marks (，。：；！？、（）) carry their own room: no space
//   beside them ("型号：183");
// - a quotation in curly quotes is drawn in the interface face, narrow, so it
//   stands apart from a Latin word or number beside it as Chinese does
//   ("场景 %d “%s”"), and hugs what it quotes and the Chinese beside it.
// Returns what breaks the rule first, empty when nothing does.
std::string ChineseSpacingFault(const std::u16string& text) {
  const auto han = [](char16_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
  };
  const auto latin = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  };
  const auto full_width_mark = [](char16_t c) {
    return std::u16string_view(u"，。：；！？、（）《》【】").find(c) != std::u16string_view::npos;
  };
  // A quotation's outside counts as Chinese.
  const auto chinese_left = [&](char16_t c) { return han(c) || c == u'”'; };
  const auto chinese_right = [&](char16_t c) { return han(c) || c == u'“'; };
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    const char16_t a = text[at];
    const char16_t b = text[at + 1];
    const std::string where = platform::Utf16ToUtf8(text.substr(at, 2));
    if ((chinese_left(a) && latin(b)) || (latin(a) && chinese_right(b)) ||
        (chinese_left(a) && b == u'%')) {
      return "no space between \"" + where + "\"";
    }
    if ((full_width_mark(a) && b == u' ') || (a == u' ' && full_width_mark(b))) {
      return "a space beside a full-width mark: \"" + where + "\"";
    }
  }
  return {};
}

TEST_F(ProgramSkin, ChineseTextsFollowOneSpacingRule) {
  // The rule itself, on texts of each kind.
  const struct {
    std::u16string text;
    bool keeps;
  } rule[] = {
      {u"EQ 直通", true},
      {u"EQ直通", false},
      {u"恢复 EQ", true},
      {u"恢复EQ", false},
      {u"最多 7 个字母", true},
      {u"最多7个字母", false},
      {u"本程序不支持该功放型号：183", true},
      {u"本程序不支持该功放型号： 183", false},
      {u"V%d.%d，本程序", true},
      {u"V%d.%d ，本程序", false},
      {u"从功放载入场景 %d “%s”？", true},
      {u"从功放载入场景 %d“%s”？", false},
      {u"点击“升级”写入设备", true},
      {u"名称“%s”已被场景 %d（“%s”）使用", true},
      {u"场景%d", false},
      {u"文件夹中的“autoSave”文件夹", true},
      {u"“autoSave”文件夹 v1", true},
  };
  for (const auto& c : rule) {
    EXPECT_EQ(ChineseSpacingFault(c.text).empty(), c.keeps) << platform::Utf16ToUtf8(c.text);
  }

  auto& rm = CResourceManager::GetInstance();
  const std::regex id_pattern("<Text id=\"([A-Za-z0-9_]+)\"");
  const auto ids = Matches(SkinText("lan/lan_cn.xml"), id_pattern);
  ASSERT_GT(ids.size(), 100u);
  ASSERT_TRUE(rm.SelectLanguage("cn"));
  for (const auto& id : ids) {
    const std::string text = rm.GetText("${" + id + "}");
    const std::string fault = ChineseSpacingFault(platform::Utf8ToUtf16(text));
    EXPECT_TRUE(fault.empty()) << id << ": " << text << ": " << fault;
  }
  rm.SelectLanguage("en");
}

void SetField(char16_t (&field)[128], std::u16string_view value) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(value.begin(), value.end(), field);
}

TEST(BrokenSkin, SetUpFailsWithAReasonAndALogLine) {
  testing::RegisterZipResource("IDR_TEST_NOT_A_ZIP", {'n', 'o', 't', ' ', 'z', 'i', 'p'});
  testing::RegisterZipResource("IDR_TEST_NO_LIST",
                               testing::MakeZip({{"xml/msg.xml", "<Window/>"}}));
  testing::RegisterZipResource("IDR_TEST_BAD_LIST",
                               testing::MakeZip({{"xml/res.xml", "<Res><Xml id="}}));
  const struct {
    std::u16string_view resource;
    const char* reason;
  } cases[] = {
      {u"IDR_TEST_MISSING", "not built into the program"},
      {u"IDR_TEST_NOT_A_ZIP", "skin archive"},
      {u"IDR_TEST_NO_LIST", "missing from the skin"},
      {u"IDR_TEST_BAD_LIST", "resource list"},
  };
  for (const auto& c : cases) {
    testing::CapturedLog log;
    model::ModelConfig model = model::CompiledInModel();
    SetField(model.mSkinZipIDR, c.resource);
    std::string error;
    EXPECT_FALSE(SetupSkinResource(model, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(log.Text().find("skin set-up failed: " + error), std::string::npos);
  }
}

TEST(BrokenSkin, ALayoutThatIsMissingOrDoesNotBuildIsReportedAndNoWindowStays) {
  testing::RegisterZipResource(
      "IDR_TEST_BROKEN_LAYOUT",
      testing::MakeZip({{"xml/res.xml",
                         R"(<Res><Xml id="XML_MSG" path="xml\msg.xml"/>
                            <Xml id="XML_LOADING" path="xml\gone.xml"/></Res>)"},
                        {"xml/msg.xml", "<Window size=\"10,10\"><VerticalLayout>"}}));
  model::ModelConfig model = model::CompiledInModel();
  SetField(model.mSkinZipIDR, u"IDR_TEST_BROKEN_LAYOUT");
  ASSERT_TRUE(SetupSkinResource(model));
  testing::CapturedSkinErrors errors;
  testing::CapturedLog log;
  EXPECT_EQ(ShowMsgBox({}, "${tips}", "text"), 0);
  EXPECT_EQ(kit::FindWindowByTitle("msgwnd"), platform::HWND{}) << "no blank window stays";
  CLoadingWnd loading;
  EXPECT_EQ(RunLoadingWnd({}, loading), 0u);
  ASSERT_EQ(errors.texts.size(), 2u);
  EXPECT_NE(errors.texts[0].find("MsgWnd: layout XML_MSG does not build"), std::string::npos)
      << errors.texts[0];
  EXPECT_NE(errors.texts[1].find("LoadingWnd: layout XML_LOADING is not in the skin"),
            std::string::npos)
      << errors.texts[1];
  const std::string text = log.Text();
  EXPECT_NE(text.find("skin error: MsgWnd: layout XML_MSG does not build"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace velmox::ui
