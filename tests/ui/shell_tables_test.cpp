// The window class table, numbers in language texts, the skin-change
// observer and the shared constants.
#include <gtest/gtest.h>

#include <set>

#include "ui/dsp_constants.h"
#include "ui/language_text.h"
#include "ui/skin_observer.h"
#include "ui/window_table.h"

namespace velmox::ui {
namespace {

// Checks the shared pieces that windows are built on, without opening any window. The table tests
// look rows up by type and compare their names; the text tests feed marks and values to the fill
// functions and compare whole strings, so that dropped marks and kept spaces count too. The
// observer test lets two receivers write into one log, which makes the order of sending visible.
TEST(WindowTable, NamesEveryWindowOnceWithItsSharedNames) {
  // A set drops duplicates, so its size equals the row count only when no type occurs twice.
  std::set<std::string_view> types;
  for (const auto& row : kWindowClasses) types.insert(row.type);
  EXPECT_EQ(types.size(), kWindowClassCount);
  // Only the type has to be unique. CMsgWnd and CSceneWnd share a class name, and CMsgWnd and
  // CCompressorWnd share a title.
  const struct {
    const char* type;
    const char* class_name;
    const char* skin;
    const char* title;
  } cases[] = {
      {"CMsgWnd", "MsgWnd", "XML_MSG", "msgwnd"},
      {"CSceneWnd", "MsgWnd", "XML_SENCE_PROFILE", "scenewnd"},
      {"CCompressorWnd", "CustomEqWnd", "XML_COMPRESSOR", "msgwnd"},
      {"CMsgLinkSelWnd", "CMsgLinkSelWnd", "XML_LINK_SEL", "msgcbwnd"},
      {"CPopWnd", "PopWnd", "popup.xml", ""},
      {"CLoginWnd", "LoginWnd", "XML_LOGIN", "Loginwnd"},
  };
  for (const auto& c : cases) {
    const auto& row = WindowClass(c.type);
    EXPECT_EQ(row.class_name, c.class_name) << c.type;
    EXPECT_EQ(row.skin, c.skin) << c.type;
    EXPECT_EQ(row.title, c.title) << c.type;
  }
  // Seven rows carry this title, so a search by title alone does not tell which of those windows
  // was found.
  EXPECT_EQ(std::count_if(kWindowClasses.begin(), kWindowClasses.end(),
                          [](const auto& r) { return r.title == "msgwnd"; }),
            7);
}

TEST(FillNumbers, ReplacesNumberMarksAndNeverFormatsTheText) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"V%d.%d needs V%d.%d", "V1.2 needs V3.4"},
      {"V%d.%d only", "V1.2 only"},        // fewer marks: the rest left out
      {"%d %d %d %d %d %d", "1 2 3 4  "},  // more marks: dropped
      {"%s %n %x %% %", "%s %n %x % %"},   // nothing else is a conversion
      {"no marks", "no marks"},
      {"", ""},
  };
  // Four values for every text. With six marks the last two vanish but the spaces before them
  // stay, hence "1 2 3 4  "; "%%" becomes a single percent sign.
  for (const auto& c : cases) EXPECT_EQ(FillNumbers(c.text, {1, 2, 3, 4}), c.expected) << c.text;
  EXPECT_EQ(FillNumbers("%d", {-7}), "-7");
}

TEST(FillWords, ReplacesWordMarksAndNeverFormatsTheText) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"lacks %s and %s", "lacks app.bin and %d %s"},  // words are kept as written
      {"lacks %s only", "lacks app.bin only"},
      {"%s|%s|%s", "app.bin|%d %s|"},        // more marks: dropped
      {"%d %n %x %% %", "%d %n %x % %"},     // nothing else is a conversion
      {"no marks", "no marks"},
      {"", ""},
  };
  // The second word looks like marks itself. It must come out unchanged, which shows that inserted
  // text is not scanned again.
  for (const auto& c : cases) EXPECT_EQ(FillWords(c.text, {"app.bin", "%d %s"}), c.expected) << c.text;
}

TEST(FillNumbersAndNames, FillsNumbersAndNamesButNeverReadsThemAsFormats) {
  EXPECT_EQ(FillNumbersAndNames("Load scene %d \"%s\"?", {3}, {"Day"}), "Load scene 3 \"Day\"?");
  // Numbers and names come from separate lists, each used in its own order: the names fill the two
  // %s and the 2 fills the %d between them.
  EXPECT_EQ(FillNumbersAndNames("%s %d %s", {2}, {"%d", "%s"}), "%d 2 %s");
  EXPECT_EQ(FillNumbersAndNames("100%% %d", {}, {}), "100% ");
  EXPECT_EQ(FillNumbersAndNames("%s and %s", {}, {"one"}), "one and ");  // a mark without a name
}

class Recorder : public ReceiverImpl {
 public:
  // Holds the log by reference, so several recorders write into one list, which must outlive them.
  Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  // Returns 1 to differ from the base class, whose answer of 0 is checked at the end of the test.
  int OnSkinChange(SkinChangedParam param) override {
    log_.push_back(name_ + (param.use_color ? ":color" : ":image"));
    return 1;
  }
  int OnAsk(SkinChangedParam, ObserverImpl*) override {
    log_.push_back(name_ + ":ask");
    return 0;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(SkinObserver, SendsInAttachOrderAndDetachesOneEntryAtATime) {
  ObserverImpl observer;
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  // A null receiver must be ignored; it would otherwise be called below and would also raise the
  // final count.
  observer.Attach(nullptr);
  observer.Attach(&a);
  observer.Attach(&b);
  observer.Attach(&a);
  observer.SendToAll({true, 0xFF16191D, ""});
  EXPECT_EQ(log, (std::vector<std::string>{"a:color", "b:color", "a:color"}));
  // Takes out the first of the two entries for a. What remains is b, then a, where removing the
  // later one would leave a, then b.
  observer.Detach(&a);
  log.clear();
  observer.AskAll({});
  EXPECT_EQ(log, (std::vector<std::string>{"b:ask", "a:ask"}));
  b.DetachFromAll();
  // Detaching b leaves the second entry of a as the only one.
  EXPECT_EQ(observer.ReceiverCount(), 1u);
  EXPECT_EQ(ReceiverImpl().OnSkinChange({}), 0);
}

TEST(SharedConstants, ThirdOctavesAndDelayLimits) {
  EXPECT_EQ(ThirdOctaveFreqs[2], 31);
  EXPECT_EQ(ThirdOctaveFreqs[30], 20000);
  EXPECT_FLOAT_EQ(DELAY_MAX_CM, 510.0f);
  // 510 cm / 2.54 = 200.787 inches.
  EXPECT_NEAR(DELAY_MAX_INCH, 200.787f, 0.001f);
}

}  // namespace
}  // namespace velmox::ui
