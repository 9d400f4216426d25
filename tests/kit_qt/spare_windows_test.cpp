// Native windows made ahead for dialogs (offscreen platform): which sizes
// are kept, which windows take a spare at their first showing, and that a
// window in a spare is the kit window it was given to in every way a user
// meets it: title, place, owner, clicks, keys, pixels.
#include "kit/qt/spare_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <set>

#include "kit/edit.h"
#include "kit/native_window.h"
#include "kit/qt/qt_window.h"
#include "qt_test_support.h"

namespace velmox::kit::qt {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TestWindow;

// 400 x 300: a surface of 480,000 bytes, the smallest spare's class below.
constexpr char kDialogLayout[] = R"(<Window size="400,300">
  <Font id="0" name="DejaVu Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FF204060">
    <Button name="okbtn" height="40" bkcolor="#FF808080" text="OK"/>
    <Edit name="edit" height="30" text="12"/>
    <Control/>
    <Control name="bottom" height="20" bkcolor="#FF00FF00"/>
  </VerticalLayout>
</Window>)";

// Too small for any spare (112,000 bytes).
constexpr char kOwnerLayout[] = R"(<Window size="200,140">
  <VerticalLayout bkcolor="#FFFFFFFF"/>
</Window>)";

constexpr Qt::WindowFlags kDialogFlags = Qt::Tool | Qt::FramelessWindowHint;

SpareWindows& Spares() {
  return dynamic_cast<QtWindowFactory&>(GetNativeWindowFactory()).spares();
}

// Spares for an 800 x 600 work area (classes of 1,920,000, 960,000 and
// 480,000 bytes), all of them ready.
void PrepareSpares() {
  testing::EnsureBackend();
  Spares().Prepare(kDialogFlags, QSize(800, 600));
  ASSERT_EQ(Spares().kept_count(), 3);
  ASSERT_TRUE(RunUntil([] { return Spares().ready_count() == 3; }, 5000));
}

// The hidden kit widgets of no kit window: the spares.
std::set<QWidget*> SpareWidgets() {
  std::set<QWidget*> spares;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* kit = dynamic_cast<KitWidget*>(w); kit && !kit->hwnd() && kit->isHidden())
      spares.insert(kit);
  }
  return spares;
}

TEST(SpareWindowSizes, HalvingFromTheWorkAreaDownToAQuarterMebibyte) {
  struct Case {
    QSize work_area;
    std::vector<int> heights;
  };
  const Case cases[] = {
      {{1280, 1024}, {1024, 512, 256, 128, 64}},
      {{2560, 1600}, {1600, 800, 400, 200, 100, 50}},
      // The largest within 16 MiB.
      {{3840, 2160}, {1092, 546, 273, 136, 68, 34}},
      {{800, 600}, {600, 300, 150}},
      {{0, 0}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> heights;
    for (const QSize& size : SpareSizesFor(c.work_area)) {
      EXPECT_EQ(size.width(), c.work_area.width());
      heights.push_back(size.height());
    }
    EXPECT_EQ(heights, c.heights) << c.work_area.width() << "x" << c.work_area.height();
  }
}

TEST(SpareWindowSizes, QtKeepsASurfaceForWindowsNeedingMoreThanHalfOfIt) {
  struct Case {
    std::size_t segment;
    std::size_t need;
    bool kept;
  };
  const Case cases[] = {
      {4'096'000, 2'720'000, true},   // the calibration window in a 2,560-wide class
      {4'096'000, 4'096'000, true},   // all of it
      {4'096'000, 4'096'001, false},  // more: a new segment
      {4'096'000, 2'048'000, false},  // half: Qt makes a smaller one
      {4'096'000, 2'048'001, true},
      {4'096'000, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SurfaceKept(c.segment, c.need), c.kept) << c.segment << " for " << c.need;
  EXPECT_EQ(SurfaceBytes(QSize(1000, 680)), 2'720'000u);
}

TEST(SpareWindows, ADialogShowsInAReadySpareThatIsMadeAgainAfterwards) {
  PrepareSpares();
  const std::set<QWidget*> spares = SpareWidgets();
  ASSERT_EQ(spares.size(), 3u);
  TestWindow owner(kOwnerLayout);
  ASSERT_TRUE(owner.CreateShown());
  EXPECT_FALSE(spares.count(owner.widget())) << "no class fits a window that small";
  EXPECT_EQ(Spares().ready_count(), 3);

  TestWindow dialog(kDialogLayout);
  ASSERT_TRUE(dialog.Create(owner.GetHWND(), "Scene", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 60,
                            40));
  Settle();
  KitWidget* widget = dialog.widget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(spares.count(widget)) << "the dialog's first showing took the spare of its class";
  EXPECT_EQ(Spares().ready_count(), 2);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->hwnd(), dialog.GetHWND());
  EXPECT_EQ(widget->windowTitle(), "Scene");
  EXPECT_EQ(widget->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(widget->geometry(), QRect(60, 40, 400, 300));
  ASSERT_NE(widget->windowHandle(), nullptr);
  EXPECT_EQ(widget->windowHandle()->transientParent(), owner.widget()->windowHandle());

  // Drawn and driven as any window.
  const QImage shot = widget->grab().toImage();
  EXPECT_EQ(shot.pixel(10, 10), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(shot.pixel(200, 290), qRgb(0x00, 0xFF, 0x00));
  QTest::mouseClick(widget, Qt::LeftButton, {}, dialog.CentreOf("okbtn"));
  EXPECT_TRUE(RunUntil([&] { return dialog.Noted("click:okbtn"); }));
  QTest::mouseClick(widget, Qt::LeftButton, {}, dialog.CentreOf("edit"));
  ASSERT_TRUE(RunUntil([&] { return QGuiApplication::focusWindow() == widget->windowHandle(); }));
  for (char key : {'4', '0'}) QTest::keyClick(QGuiApplication::focusWindow(), key);
  Settle();
  EXPECT_EQ(dialog.GetPaintManager().FindControl("edit")->GetText(), "40")
      << "the click selected the text, so the keys replaced it";

  // The class taken is made again.
  EXPECT_TRUE(RunUntil([] { return Spares().ready_count() == 3; }, 5000));
  QPointer<KitWidget> gone(widget);
  dialog.DestroyWindow();
  Settle();
  DeleteRetiredWidgets();
  EXPECT_TRUE(gone.isNull());
  owner.DestroyWindow();
  Settle();
}

TEST(SpareWindows, AWindowWithItsEditorUpBeforeItsShowingKeepsItsOwnWidget) {
  PrepareSpares();
  const std::set<QWidget*> spares = SpareWidgets();
  // As a prompt opens: created hidden, its edit given the focus, then shown.
  TestWindow prompt(kDialogLayout);
  ASSERT_TRUE(prompt.Create({}, "prompt", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0));
  auto* edit = prompt.GetPaintManager().FindControlAs<CEditUI>("edit");
  ASSERT_NE(edit, nullptr);
  prompt.GetPaintManager().SetFocus(edit);
  KitWidget* before = prompt.widget();
  prompt.ShowWindow(true);
  Settle();
  EXPECT_EQ(prompt.widget(), before);
  EXPECT_FALSE(spares.count(prompt.widget()));
  EXPECT_EQ(Spares().ready_count(), 3);
  ASSERT_TRUE(
      RunUntil([&] { return QGuiApplication::focusWindow() == prompt.widget()->windowHandle(); }));
  QTest::keyClick(QGuiApplication::focusWindow(), '7');
  Settle();
  EXPECT_EQ(edit->GetText(), "7");
  prompt.DestroyWindow();
  Settle();
}

TEST(SpareWindows, AWindowOfAnotherTypeTakesASpareWithItsOwnFlags) {
  PrepareSpares();
  const std::set<QWidget*> spares = SpareWidgets();
  TestWindow window(kDialogLayout);
  ASSERT_TRUE(window.Create({}, "top", WS_POPUP | WS_VISIBLE, 0, 0, 0));
  Settle();
  KitWidget* widget = window.widget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(spares.count(widget));
  EXPECT_EQ(widget->windowFlags() & Qt::WindowType_Mask, Qt::Window);
  EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
  QTest::mouseClick(widget, Qt::LeftButton, {}, window.CentreOf("okbtn"));
  EXPECT_TRUE(RunUntil([&] { return window.Noted("click:okbtn"); }));
  window.DestroyWindow();
  Settle();
}

}  // namespace
}  // namespace velmox::kit::qt
