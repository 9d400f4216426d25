// The seams a windowing backend implements: native windows created with the
// window's parameters, painting through WM_PAINT, the editor laid over a
// focused edit, monitors for centring, and the file-dialog provider.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/container.h"
#include "kit/edit.h"
#include "kit/file_dialog.h"
#include "kit/recording_canvas.h"
#include "kit/resource_manager.h"
#include "kit/screen_info.h"
#include "kit_test_support.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/messages.h"

namespace velmox::kit {
namespace {

// An editor that records what the kit asks of it.
class FakeEditor : public NativeEditor {
 public:
  explicit FakeEditor(EditorHost& host) : host(host) {}
  void Show(const Rect& rect, const std::string& t, const EditorStyle& s) override {
    shown = true;
    where = rect;
    text = t;
    style = s;
  }
  void Move(const Rect& rect) override { where = rect; }
  void Hide() override { shown = false; }
  std::string GetText() const override { return text; }
  void SetText(const std::string& t) override { text = t; }
  void SetSel(int start, int end) override { sel = {start, end}; }

  EditorHost& host;
  bool shown = false;
  Rect where;
  std::string text;
  EditorStyle style;
  std::pair<int, int> sel{-2, -2};
};

class FakeWindow : public HeadlessNativeWindow {
 public:
  FakeWindow(const NativeWindowParams& p, std::vector<FakeEditor*>& editors)
      : HeadlessNativeWindow(p), params(p), editors_(editors) {}
  std::unique_ptr<NativeEditor> CreateEditor(EditorHost& host) override {
    auto editor = std::make_unique<FakeEditor>(host);
    editors_.push_back(editor.get());
    return editor;
  }
  NativeWindowParams params;

 private:
  std::vector<FakeEditor*>& editors_;
};

class FakeFactory : public NativeWindowFactory {
 public:
  std::unique_ptr<NativeWindow> Create(const NativeWindowParams& p) override {
    auto w = std::make_unique<FakeWindow>(p, editors);
    created.push_back(w.get());
    return w;
  }
  std::vector<Rect> Monitors() override { return {{0, 0, 1000, 800}, {1000, 0, 3000, 1200}}; }
  std::vector<FakeWindow*> created;
  std::vector<FakeEditor*> editors;
};

class KitBackendSeam : public ::testing::Test {
 protected:
  void SetUp() override { SetNativeWindowFactory(&factory); }
  void TearDown() override { SetNativeWindowFactory(nullptr); }
  FakeFactory factory;
};

constexpr char kSkin[] = R"(<Window size="200,100" caption="0,0,0,24" sizebox="4,4,4,4">
  <VerticalLayout bkcolor="#FF203040"><Edit name="e" height="30" maxchar="4" text="ab" textpadding="2,3,2,3"/>
  <Button name="b"/></VerticalLayout></Window>)";

TEST_F(KitBackendSeam, WindowsAreCreatedWithTheirParametersAndPaintOnRequest) {
  testing::TestWindow w(kSkin);
  ASSERT_TRUE(w.Create({}, "prefwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW));
  ASSERT_EQ(factory.created.size(), 1u);
  FakeWindow* native = factory.created[0];
  EXPECT_EQ(native->params.hwnd, w.GetHWND());
  EXPECT_EQ(native->params.title, "prefwnd");
  EXPECT_EQ(native->params.ex_style, WS_EX_TOOLWINDOW);
  EXPECT_FALSE(native->params.popup_menu);
  EXPECT_EQ(native->hints().caption, (Rect{0, 0, 0, 24}));
  EXPECT_EQ(native->hints().size_box, (Rect{4, 4, 4, 4}));
  RecordingCanvas canvas;
  PaintRequest request{&canvas, {0, 0, 200, 100}};
  w.SendMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
  ASSERT_FALSE(canvas.calls().empty());
  EXPECT_EQ(canvas.calls()[0].op, DrawOp::kFillRect);
  EXPECT_EQ(canvas.calls()[0].color, 0xFF203040u);
  // The user resizes the frame: the layout follows WM_SIZE.
  w.SendMessage(WM_SIZE, 0, MakeLParam(300, 120));
  w.GetPaintManager().UpdateLayout();
  EXPECT_EQ(w.GetPaintManager().FindControl("b")->GetPos(), (Rect{0, 30, 300, 120}));
}

TEST_F(KitBackendSeam, AScatteredUpdatePaintsItsRectanglesAlone) {
  // Three labels in a row; the update covers the first and the last only,
  // so the one between them is not painted although the bounding box holds it.
  testing::TestWindow w(R"(<Window size="300,40"><HorizontalLayout>
    <Label name="a" text="A" width="100"/><Label name="b" text="B" width="100"/>
    <Label name="c" text="C" width="100"/></HorizontalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  w.GetPaintManager().UpdateLayout();
  const Rect a = w.GetPaintManager().FindControl("a")->GetPos();
  const Rect c = w.GetPaintManager().FindControl("c")->GetPos();
  RecordingCanvas canvas;
  PaintRequest request{&canvas, {a.left, a.top, c.right, c.bottom}, {a, c}};
  w.SendMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"A", "C"}));
  // Each part is painted clipped to itself, so a control across both (the
  // row) is drawn once within each and never twice over.
  std::vector<Rect> outer_clips;
  int depth = 0;
  for (const DrawCall& call : canvas.calls()) {
    if (call.op == DrawOp::kPushClip && depth++ == 0) outer_clips.push_back(call.rect);
    if (call.op == DrawOp::kPopClip) --depth;
    if (depth == 0) {
      EXPECT_NE(call.op, DrawOp::kDrawText) << "drawn outside a part";
    }
  }
  EXPECT_EQ(outer_clips, (std::vector<Rect>{a, c}));
  // Without parts the whole dirty rectangle is painted.
  canvas.Clear();
  request.parts.clear();
  w.SendMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(KitBackendSeam, CentringUsesTheMonitorUnderTheOwnersCentre) {
  testing::TestWindow owner(kSkin);
  ASSERT_TRUE(owner.CreateHidden());
  owner.GetNativeWindow()->SetBounds({2000, 100, 2600, 500});
  testing::TestWindow dialog(kSkin);
  ASSERT_TRUE(dialog.Create(owner.GetHWND(), "msgwnd", WS_POPUP, WS_EX_TOOLWINDOW));
  dialog.CenterWindow();
  EXPECT_EQ(dialog.GetWindowRect(), (Rect{2200, 250, 2400, 350}));
  testing::TestWindow lone(kSkin);
  ASSERT_TRUE(lone.CreateHidden());
  lone.CenterWindow();
  EXPECT_EQ(lone.GetWindowRect(), (Rect{400, 350, 600, 450})) << "no owner: the primary monitor";
}

TEST_F(KitBackendSeam, CentringKeepsEveryEdgeInTheWorkAreaAndCutsWhatIsLarger) {
  // The owner's monitor has a 40 px panel along its top and its bottom.
  const WorkAreaSource previous = SetWorkAreaSource([this] {
    std::vector<Rect> areas = factory.Monitors();
    for (Rect& r : areas) {
      r.top += 40;
      r.bottom -= 40;
    }
    return areas;
  });
  testing::TestWindow owner(kSkin);
  ASSERT_TRUE(owner.CreateHidden());
  const Rect work = WorkAreaAt({2300, 300});
  struct Case {
    const char* what;
    Rect owner;
    Size dialog;
    Rect expected;
  };
  const Case cases[] = {
      {"owner near the top", {2000, 0, 2600, 100}, {200, 100}, {2200, 40, 2400, 140}},
      {"owner near the right edge",
       {work.right - 110, 300, work.right + 90, 400},
       {300, 100},
       {work.right - 300, 300, work.right, 400}},
      {"wider than the work area",
       {2000, 100, 2600, 500},
       {work.Width() + 300, 100},
       {work.left, 250, work.right, 350}},
      {"taller than the work area",
       {2000, 100, 2600, 500},
       {200, work.Height() + 50},
       {2200, work.top, 2400, work.bottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner.GetNativeWindow()->SetBounds(c.owner);
    testing::TestWindow dialog(kSkin);
    ASSERT_TRUE(dialog.Create(owner.GetHWND(), "msgwnd", WS_POPUP, WS_EX_TOOLWINDOW));
    dialog.ResizeClient(c.dialog.cx, c.dialog.cy);
    dialog.CenterWindow();
    EXPECT_EQ(dialog.GetWindowRect(), c.expected);
    // The layout heard of the cut.
    EXPECT_EQ(dialog.GetPaintManager().GetClientSize(),
              (Size{c.expected.Width(), c.expected.Height()}));
  }
  SetWorkAreaSource(previous);
}

// Paints the window's first frame, as the backend does once it shows: an
// edit makes its native editor only after that frame.
void PaintFirstFrame(testing::TestWindow& w) {
  RecordingCanvas canvas;
  PaintRequest request{&canvas, {0, 0, 200, 100}};
  w.SendMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
}

TEST_F(KitBackendSeam, TheEditorCoversAFocusedEditAndReportsBack) {
  testing::TestWindow w(kSkin);
  ASSERT_TRUE(w.CreateHidden());
  PaintFirstFrame(w);
  auto& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<CEditUI>("e");
  testing::Click(w, testing::Centre(*edit));
  ASSERT_EQ(factory.editors.size(), 1u);
  FakeEditor* editor = factory.editors[0];
  EXPECT_TRUE(editor->shown);
  EXPECT_EQ(editor->where, (Rect{0, 0, 200, 30})) << "the control's whole box";
  EXPECT_EQ(editor->style.text_padding, (Rect{2, 3, 2, 3})) << "the text where the control has it";
  EXPECT_EQ(editor->text, "ab");
  EXPECT_EQ(editor->style.max_chars, 4);
  EXPECT_EQ(editor->sel, (std::pair<int, int>{0, 2})) << "the whole text selected";
  // Keys from the editor: Enter and arrows are the kit's, others the editor's.
  EXPECT_TRUE(editor->host.OnEditorKey(VK_RETURN));
  EXPECT_TRUE(editor->host.OnEditorKey(VK_LEFT));
  EXPECT_FALSE(editor->host.OnEditorKey('X'));
  // Typing, then a click elsewhere: the text is kept and "killfocus" sent.
  editor->text = "abcdef";
  editor->host.OnEditorTextChanged(editor->text);
  EXPECT_EQ(editor->text, "abcd") << "the editor is held to maxchar";
  // A selection from code while the user types does not reach the editor:
  // the next key would replace what was typed.
  const std::pair<int, int> typed_sel = editor->sel;
  edit->SetSelAll();
  EXPECT_EQ(editor->sel, typed_sel);
  testing::Click(w, testing::Centre(*pm.FindControl("b")));
  EXPECT_FALSE(editor->shown);
  EXPECT_EQ(edit->GetText(), "abcd");
  const std::vector<std::string> expected = {"return:e", "valuechangedleft:e", "textchanged:e",
                                             "killfocus:e"};
  std::vector<std::string> seen;
  for (const auto& n : w.notes) {
    if (n.ends_with(":e") && n != "setfocus:e") seen.push_back(n);
  }
  EXPECT_EQ(seen, expected);
}

// An edit given the focus before its window's first frame takes the keys
// itself and makes its editor once that frame is out, over what was typed.
TEST_F(KitBackendSeam, AnEditFocusedBeforeTheFirstFrameMakesItsEditorAfterIt) {
  testing::TestWindow w(kSkin);
  ASSERT_TRUE(w.CreateHidden());
  auto& pm = w.GetPaintManager();
  auto* edit = pm.FindControlAs<CEditUI>("e");
  pm.UpdateLayout();
  pm.SetFocus(edit);
  testing::TypeKeys(w, "X");
  EXPECT_TRUE(factory.editors.empty()) << "no editor before the first frame";
  EXPECT_EQ(edit->GetText(), "X");
  PaintFirstFrame(w);
  EXPECT_TRUE(factory.editors.empty()) << "nor while it is painted";
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  ASSERT_EQ(factory.editors.size(), 1u);
  EXPECT_TRUE(factory.editors[0]->shown);
  EXPECT_EQ(factory.editors[0]->text, "X");
  EXPECT_EQ(factory.editors[0]->sel, (std::pair<int, int>{1, 1})) << "the caret after it";
}

// In a view that scrolls, the editor follows its edit and lies over it only
// while the edit shows whole: it never covers what is around the edit.
TEST_F(KitBackendSeam, TheEditorFollowsAScrolledEditAndStepsAsideWhileItIsPartlyHidden) {
  testing::TestWindow w(R"(<Window size="100,100"><VerticalLayout name="list" vscrollbar="true">
      <Control height="30"/><Edit name="e" height="20" text="12"/><Control height="200"/>
      </VerticalLayout></Window>)");
  ASSERT_TRUE(w.CreateHidden());
  PaintFirstFrame(w);
  auto& pm = w.GetPaintManager();
  auto* list = pm.FindControlAs<CContainerUI>("list");
  auto* edit = pm.FindControlAs<CEditUI>("e");
  testing::Click(w, testing::Centre(*edit));
  ASSERT_EQ(factory.editors.size(), 1u);
  FakeEditor* editor = factory.editors[0];
  ASSERT_TRUE(editor->shown);
  EXPECT_EQ(editor->where, (Rect{0, 30, 92, 50})) << "the edit's whole box";
  const Point away{50, 80};
  testing::Wheel(w, away, -1);  // 8 px
  pm.UpdateLayout();
  EXPECT_TRUE(editor->shown);
  EXPECT_EQ(editor->where, (Rect{0, 22, 92, 42})) << "moved with the edit";
  editor->text = "345";  // typed meanwhile
  for (int k = 0; k < 3; ++k) testing::Wheel(w, away, -1);
  pm.UpdateLayout();
  ASSERT_EQ(edit->GetPos().top, -2) << "partly scrolled out";
  EXPECT_FALSE(editor->shown);
  EXPECT_TRUE(edit->IsFocused());
  EXPECT_EQ(edit->GetText(), "345") << "what was typed stays";
  testing::Wheel(w, away, 1);
  pm.UpdateLayout();
  EXPECT_TRUE(editor->shown) << "whole again";
  EXPECT_EQ(editor->where, (Rect{0, 6, 92, 26}));
  EXPECT_EQ(editor->text, "345");
  EXPECT_EQ(list->GetScrollPos().cy, 24);
}

// The line an edit writes when its editor loses the focus belongs to the
// program's console, which exists only while the diagnostic log is open: a
// user's terminal never sees it otherwise, and the log file never holds it.
TEST_F(KitBackendSeam, AnEditLosingTheFocusWritesToTheConsoleOnlyWhileTheLogIsOpen) {
  testing::TestWindow w(kSkin);
  ASSERT_TRUE(w.CreateHidden());
  PaintFirstFrame(w);
  auto* edit = w.GetPaintManager().FindControlAs<CEditUI>("e");
  const auto lose_focus = [&]() -> std::string {
    testing::Click(w, testing::Centre(*edit));
    if (factory.editors.empty()) {
      ADD_FAILURE() << "no editor over the focused edit";
      return "?";
    }
    ::testing::internal::CaptureStdout();
    factory.editors.back()->host.OnEditorKillFocus();
    return ::testing::internal::GetCapturedStdout();
  };
  ASSERT_FALSE(platform::IsLogOpen());
  EXPECT_EQ(lose_focus(), "") << "no log, no console: nothing on standard output";

  auto dir = platform::TempDir::Create("edit-console");
  ASSERT_TRUE(dir);
  const auto log = dir->path() / "save.log";
  ASSERT_EQ(platform::InitConsoleWindow(log), 0);
  ::testing::internal::CaptureStderr();  // the log's own mirror
  const std::string out = lose_focus();
  ::testing::internal::GetCapturedStderr();
  platform::CloseConsoleWindow();
  EXPECT_EQ(out, "====== edit kill focus\r\n");
  std::ifstream file(log, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes.find("k\0i\0l\0l\0", 0, 8), std::string::npos) << "not in the log file";
}

class FakeDialogs : public FileDialogProvider {
 public:
  std::optional<std::filesystem::path> Run(const FileDialogOptions& options) override {
    last = options;
    return answer;
  }
  FileDialogOptions last;
  std::optional<std::filesystem::path> answer;
};

TEST_F(KitBackendSeam, FileDialogsGoThroughTheProviderAndGetTheirExtension) {
  FileDialogOptions save;
  save.save = true;
  save.filters = {{"Scene files", "*.spf"}};
  save.default_extension = "spf";
  EXPECT_FALSE(ShowFileDialog(save)) << "without a provider every dialog is cancelled";
  FakeDialogs dialogs;
  SetFileDialogProvider(&dialogs);
  dialogs.answer = "/home/u/scene1";
  EXPECT_EQ(ShowFileDialog(save), std::filesystem::path("/home/u/scene1.spf"));
  EXPECT_EQ(dialogs.last.filters[0].second, "*.spf");
  dialogs.answer = "/home/u/scene2.SPF";
  EXPECT_EQ(ShowFileDialog(save), std::filesystem::path("/home/u/scene2.SPF"));
  dialogs.answer.reset();
  EXPECT_FALSE(ShowFileDialog(save));
  SetFileDialogProvider(nullptr);
}

// A dialog drawn by the toolkit is told the program's colours, its owner's
// body text at the owner's scale and the language the program speaks now,
// and gets its title and its filters' descriptions in that language.
TEST_F(KitBackendSeam, FileDialogsTakeTheProgramsColoursTextAndLanguage) {
  FakeDialogs dialogs;
  SetFileDialogProvider(&dialogs);
  FileDialogColours colours;
  colours.window = 0xFF16191D;
  colours.text = 0xFFE6E9ED;
  colours.accent = 0xFF38B2A3;
  SetFileDialogColours(colours);
  auto& rm = CResourceManager::GetInstance();
  rm.ResetLanguage();
  ASSERT_EQ(rm.LoadLanguageText(R"(<Language><Text id="locale" value="en_US"/>
      <Text id="open_scene" value="Open scene file"/><Text id="scenes" value="Scene files"/>
      <Text id="all" value="All files"/></Language>)",
                                "en"),
            1);
  ASSERT_EQ(rm.LoadLanguageText(R"(<Language><Text id="locale" value="zh_CN"/>
      <Text id="open_scene" value="打开场景文件"/><Text id="scenes" value="场景文件"/>
      <Text id="all" value="所有文件"/></Language>)",
                                "cn"),
            1);
  testing::TestWindow owner(R"(<Window size="200,100">
      <Font id="0" name="Body" size="13" default="true"/><Font id="1" name="Small" size="11"/>
      <VerticalLayout/></Window>)");
  ASSERT_TRUE(owner.CreateHidden());
  owner.GetPaintManager().SetDPI(144);  // 150 %

  FileDialogOptions open{owner.GetHWND()};
  open.title = "${open_scene}";
  open.filters = {{"${scenes}", "*.spf"}, {"${all}", "*.*"}, {"Images (*.png)", "*.png"}};
  ASSERT_TRUE(rm.SelectLanguage("cn"));
  ShowFileDialog(open);
  EXPECT_EQ(dialogs.last.title, "打开场景文件");
  using Filters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(dialogs.last.filters,
            (Filters{{"场景文件", "*.spf"}, {"所有文件", "*.*"}, {"Images (*.png)", "*.png"}}));
  EXPECT_EQ(dialogs.last.colours, colours);
  ASSERT_TRUE(dialogs.last.font);
  EXPECT_EQ(dialogs.last.font->face, "Body");
  EXPECT_EQ(dialogs.last.font->size, 20) << "13 px at 150 %, as the owner draws it";
  EXPECT_EQ(dialogs.last.scale, 150);
  EXPECT_EQ(dialogs.last.locale, "zh_CN");
  ASSERT_TRUE(rm.SelectLanguage("en"));
  ShowFileDialog(open);
  EXPECT_EQ(dialogs.last.title, "Open scene file");
  EXPECT_EQ(dialogs.last.filters[0].first, "Scene files");
  ShowFileDialog(FileDialogOptions{});
  EXPECT_EQ(dialogs.last.locale, "en_US") << "the language of the moment";
  EXPECT_FALSE(dialogs.last.font) << "no owner, no owner's text";

  rm.ResetLanguage();
  SetFileDialogColours({});
  SetFileDialogProvider(nullptr);
}

}  // namespace
}  // namespace velmox::kit
