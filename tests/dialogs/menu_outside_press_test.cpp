// The main page's menus and drop-down lists on the Qt backend, over the real
// main window against the emulated unit, with the platform's events: QTest
// presses and keys on the native windows, and on an X display also presses
// through the X server on the desktop and on another program's window, and
// another program taking the keyboard. The program runs offscreen, on a bare
// X display and under a window manager.
//
// A press outside a menu ends it, with every sub-menu open under it,
// wherever it lands: on the page, on the button that opened the menu, on
// another control, on another window, and when the application is left. The
// press acts on nothing: nothing reaches the unit, no other menu or window
// opens, the page's values stay; the keyboard is where it was before the menu
// opened (a drop-down list's box keeps it), and Return does not open the
// menu again.
//
// A window opened from a menu item gives the keyboard back there when it
// closes, and so does an item that opens none: Return then does not open the
// menu again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/button.h"
#include "kit/combo.h"
#include "kit/menu.h"
#include "kit/qt/qt_window.h"
#include "kit/slider.h"
#include "model/shell_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/effect_fixture.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "tests/kit_qt/x_server_input.h"
#include "ui/msg_wnd.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using testing::NativeOf;
using testing::ShownFileDialog;
using ui::CMainWnd;

// A window of another program on an X display: made on a connection of its
// own, so the X server and the window manager treat it as another client's.
class OtherXProgram {
 public:
  OtherXProgram() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
  }
  ~OtherXProgram() {
    if (window_) xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
  }
  OtherXProgram(const OtherXProgram&) = delete;
  OtherXProgram& operator=(const OtherXProgram&) = delete;

  // Where the window shows on the screen (its centre), once it shows.
  std::optional<QPoint> Centre() const {
    if (!window_) return std::nullopt;
    auto* attributes =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* at = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window_, root, 80, 60), nullptr);
    if (!at) return std::nullopt;
    const QPoint centre(at->dst_x, at->dst_y);
    std::free(at);
    return centre;
  }
  // The program takes the keyboard, as a click on it under a window manager
  // or a program raising itself does.
  void TakeKeyboard() { GiveKeyboardTo(window_); }
  // The keyboard goes to `window` from here, as the user turning back to it
  // does (Qt's own request carries its last event's time, earlier than this
  // program's change, and the X server would refuse it).
  void GiveKeyboardTo(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
};

// Where the press that should end the menu lands.
enum class Where {
  kPage,          // a spot of the page that holds no control
  kPageRight,     // the same spot, the right button
  kPageMiddle,    // the same spot, the middle button
  kOwnButton,     // the control that opened the menu
  kSlider,        // an EQ band's slider
  kOtherButton,   // another button of the page (one that opens a warning)
  kOtherMenu,     // a button that opens another menu
  kOtherWindow,   // another window on the screen
  kDesktop,       // the desktop beside the main window (X display)
  kOtherProgram,  // another program's window (X display)
  kLeftApp,       // another program takes the keyboard
};

const char* NameOf(Where where) {
  switch (where) {
    case Where::kPage:
      return "the page";
    case Where::kPageRight:
      return "the page (right button)";
    case Where::kPageMiddle:
      return "the page (middle button)";
    case Where::kOwnButton:
      return "its own button";
    case Where::kSlider:
      return "an EQ slider";
    case Where::kOtherButton:
      return "another button";
    case Where::kOtherMenu:
      return "another menu's button";
    case Where::kOtherWindow:
      return "another window";
    case Where::kDesktop:
      return "the desktop";
    case Where::kOtherProgram:
      return "another program's window";
    case Where::kLeftApp:
      return "another program taking the keyboard";
  }
  return "";
}

// A menu or drop-down list of the page: the control that opens it, and the
// groups pointed at once it is open (each opens a sub-menu).
struct Opener {
  const char* control;
  std::vector<const char*> groups;
  bool drop_down = false;
};

class MenuOutsidePress : public testing::QtMainWindow {
 protected:
  void SetUp() override {
    QtMainWindow::SetUp();
    main_ = &OpenConnected();
    main_->ShowWindow(true, true);
    ASSERT_TRUE(WaitForKeyboardOnMain()) << "the main window never took the keyboard";
    SettlePastThrottles(*main_);
    Writes();
  }
  void TearDown() override {
    CloseEveryPopup();
    // Before the application goes.
    other_window_.reset();
    other_program_.reset();
    QtMainWindow::TearDown();
  }

  kit::CPaintManagerUI& Page() { return main_->GetPaintManager(); }
  QWindow* MainQWindow() { return NativeOf(main_->GetHWND()); }
  kit::CControlUI* Control(const char* name) { return Page().FindControl(name); }
  std::vector<std::string> Writes() { return testing::TakeWrites(unit_); }

  static QPoint CentreOf(kit::CControlUI& c) {
    if (kit::CPaintManagerUI* pm = c.GetManager()) pm->UpdateLayout();
    const kit::Rect r = c.GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Whether the page's point `at` shows, not covered by an open popup.
  bool Uncovered(QPoint at) {
    const QPoint screen = MainQWindow()->mapToGlobal(at);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Popup &&
          w->geometry().contains(screen)) {
        return false;
      }
    }
    return true;
  }
  // A point of control `name` that no open popup covers; none when the
  // menu covers all of it (the output menu opens over its own button).
  std::optional<QPoint> UncoveredPointOf(const char* name) {
    kit::CControlUI* c = Control(name);
    const QPoint centre = CentreOf(*c);
    if (Uncovered(centre)) return centre;
    const kit::Rect r = c->GetPos();
    for (int y = r.top + 2; y < r.bottom - 1; y += 3) {
      for (int x = r.left + 2; x < r.right - 1; x += 3) {
        if (Uncovered({x, y})) return QPoint(x, y);
      }
    }
    return std::nullopt;
  }
  // A spot of the page that holds no control of its own: a layout's or a
  // plain label's, clear of the title bar and of open popups.
  std::optional<QPoint> BlankSpot() {
    Page().UpdateLayout();
    const kit::Rect caption = Page().GetFrameHints().caption;
    const kit::Size size = Page().GetClientSize();
    for (int y = caption.bottom + 8; y < size.cy - 8; y += 9) {
      for (int x = 8; x < size.cx - 8; x += 9) {
        kit::CControlUI* c = Page().FindControl(kit::Point{x, y});
        if (!c) continue;
        const std::string_view kind = c->GetClass();
        if ((kind == "VerticalLayout" || kind == "HorizontalLayout" || kind == "Container" ||
             kind == "Control") &&
            Uncovered({x, y})) {
          return QPoint(x, y);
        }
      }
    }
    return std::nullopt;
  }

  // Until `done`, with the window system's events read as well as the
  // program's messages (the X server's input and activations come that way).
  template <class F>
  static bool Await(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        limit);
  }
  bool WaitForKeyboardOnMain() {
    return Await([&] { return QGuiApplication::focusWindow() == MainQWindow(); });
  }
  // The shown windows other than the main window and its popups: kit
  // windows by class, Qt's file dialog, and nothing of `other_window_`.
  std::vector<std::string> OtherWindows() {
    std::vector<std::string> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == other_window_.get()) continue;
      if (auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w)) {
        kit::CWindowWnd* window = kit::CWindowWnd::FromHandle(kit_widget->hwnd());
        if (!window || window == main_ || window->IsPopup()) continue;
        found.emplace_back(window->GetWindowClassName());
      } else if (w == ShownFileDialog()) {
        found.emplace_back("file dialog");
      }
    }
    return found;
  }
  static bool AnyPopup() { return kit::IsAnyPopupOpen() || QApplication::activePopupWidget(); }
  void CloseEveryPopup() {
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
      QApplication::activePopupWidget()->close();
      Pump();
    }
    kit::CMenuWnd::CloseAll();
    Pump();
  }

  // The menu `opener` opens, by a click on its control, with its groups
  // pointed at: false when it did not open.
  bool Open(const Opener& opener) {
    kit::CControlUI* control = Control(opener.control);
    if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
    QTest::mouseClick(MainQWindow(), Qt::LeftButton, {}, CentreOf(*control));
    Pump();
    if (!kit::IsAnyPopupOpen()) return false;
    kit::CMenuWnd* level = main_->popup_menu();
    for (const char* group : opener.groups) {
      kit::CMenuElementUI* entry = level ? level->FindMenuElement(group) : nullptr;
      if (!entry) return false;
      QTest::mouseMove(NativeOf(level->GetHWND()), CentreOf(*entry));
      Pump();
      level = level->GetSubMenu();
      if (!level) return false;
    }
    return true;
  }

  // Presses outside the menu at `where` (and releases there); false when
  // that place is under the menu.
  bool PressOutside(Where where, const Opener& opener) {
    QWindow* page = MainQWindow();
    const auto click = [&](std::optional<QPoint> at, Qt::MouseButton button = Qt::LeftButton) {
      if (at) QTest::mouseClick(page, button, {}, *at);
      return at.has_value();
    };
    switch (where) {
      case Where::kPage:
        return click(BlankSpot());
      case Where::kPageRight:
        return click(BlankSpot(), Qt::RightButton);
      case Where::kPageMiddle:
        return click(BlankSpot(), Qt::MiddleButton);
      case Where::kOwnButton:
        return click(UncoveredPointOf(opener.control));
      case Where::kSlider:
        return click(UncoveredPointOf("eq_slider_3"));
      case Where::kOtherButton:
        return click(UncoveredPointOf("btn_reset_eq"));
      case Where::kOtherMenu:
        return click(UncoveredPointOf(
            std::string_view(opener.control) == "btn_option" ? "btn_scene" : "btn_option"));
      case Where::kOtherWindow:
        QTest::mouseClick(other_window_->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        return true;
      case Where::kDesktop:
        kit::qt::testing::ClickThroughTheServer(*desktop_);
        return true;
      case Where::kOtherProgram:
        kit::qt::testing::ClickThroughTheServer(*other_program_->Centre());
        return true;
      case Where::kLeftApp:
        if (other_program_) {
          other_program_->TakeKeyboard();
        } else {
          // What Qt hears when the user turns to another program.
          QEvent left(QEvent::ApplicationDeactivate);
          QCoreApplication::sendEvent(qApp, &left);
        }
        return true;
    }
    return false;
  }

  // The places each press lands on this platform: on an X display the
  // desktop, another program's window and another program taking the
  // keyboard through the X server; offscreen another window of this
  // process and the application's deactivation as Qt hears it.
  std::vector<Where> Places() {
    std::vector<Where> places = {Where::kPage,      Where::kPageRight,   Where::kPageMiddle,
                                 Where::kOwnButton, Where::kSlider,      Where::kOtherButton,
                                 Where::kOtherMenu, Where::kOtherWindow, Where::kLeftApp};
    if (kit::qt::testing::XConnection()) {
      places.push_back(Where::kOtherProgram);
      places.push_back(Where::kDesktop);
    }
    return places;
  }
  // Sets up what the places need: a spot of the page, another window beside
  // the main one (shown without taking the keyboard), and on an X display
  // another program and a spot of the desktop.
  void PreparePlaces() {
    ASSERT_TRUE(BlankSpot()) << "no spot of the page without a control";
    const kit::Rect frame = main_->GetWindowRect();
    other_window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
    other_window_->setAttribute(Qt::WA_ShowWithoutActivating);
    other_window_->setWindowTitle("another window");
    other_window_->setGeometry(frame.right + 10, frame.top + 10, 120, 90);
    other_window_->show();
    if (kit::qt::testing::XConnection()) {
      other_program_.emplace();
      ASSERT_TRUE(Await([&] { return other_program_->Centre().has_value(); }))
          << "another program's window never showed";
      // A spot of the desktop beside the main window.
      const QRect screen = MainQWindow()->screen()->geometry();
      for (const QPoint p : {QPoint(screen.right() - 4, screen.bottom() - 4),
                             QPoint(screen.left() + 4, screen.bottom() - 4)}) {
        const QRect occupied(frame.left - 2, frame.top - 40, frame.Width() + 4,
                             frame.Height() + 44);
        const QRect other(other_window_->frameGeometry());
        if (!occupied.contains(p) && !other.contains(p)) desktop_ = p;
      }
      ASSERT_TRUE(desktop_) << "the main window leaves no spot of the desktop";
    }
    // The new windows may have taken the keyboard.
    RequestActivation();
    ASSERT_TRUE(WaitForKeyboardOnMain());
  }
  void RequestActivation() {
    MainQWindow()->requestActivate();
    WaitForKeyboardOnMain();
  }
  // The user turns back to the page after another program took the keyboard.
  void TurnBackToPage() {
    if (other_program_) {
      other_program_->GiveKeyboardTo(static_cast<xcb_window_t>(MainQWindow()->winId()));
    }
    RequestActivation();
  }

  CMainWnd* main_ = nullptr;
  std::unique_ptr<QWidget> other_window_;
  std::optional<OtherXProgram> other_program_;
  std::optional<QPoint> desktop_;
};

// What the page shows that a stray press would change.
struct PageValues {
  int master = 0;
  int band = 0;
  bool linked = false;
  bool operator==(const PageValues&) const = default;
};

TEST_F(MenuOutsidePress, a_press_outside_ends_every_menu_and_acts_on_nothing) {
  PreparePlaces();
  const std::vector<Opener> openers = {
      {"btn_scene", {}},
      {"btn_option", {}},
      {"btn_advance", {}},
      {"btn_source", {}},
      {"ch_synchronize_1", {}},
      {"delay_link_1", {}},
      {"ch_output_btn_1", {}},
      {"ch_output_btn_1", {"output_menu_front"}},
      {"ch_output_btn_1", {"output_menu_front", "output_menu_front_left"}},
      {"btn_devices", {}, true},
      {"btn_input_source", {}, true},
      {"hp_type", {}, true},
      {"lp_slop", {}, true},
      {"comb_ch_unit", {}, true},
  };
  const auto values = [&] {
    PageValues v;
    v.master = static_cast<kit::CSliderUI*>(Control("slider_main_volume"))->GetValue();
    v.band = static_cast<kit::CSliderUI*>(Control("eq_slider_3"))->GetValue();
    v.linked = static_cast<kit::COptionUI*>(Control("ch_synchronize_1"))->IsSelected();
    return v;
  };
  // The keyboard's place before a menu opens: the master volume's slider
  // (Return there presses nothing).
  kit::CControlUI* place = Control("slider_main_volume");
  ASSERT_NE(place, nullptr);
  int rows = 0;
  std::vector<std::string> failures;
  std::vector<std::string> covered;  // the place is under the menu
  for (const Opener& opener : openers) {
    for (const Where where : Places()) {
      std::string row = std::string(opener.control);
      for (const char* group : opener.groups) row += std::string(" > ") + group;
      row += " pressed on " + std::string(NameOf(where));
      const auto fail = [&](const std::string& what) { failures.push_back(row + ": " + what); };
      Page().SetFocus(place);
      const PageValues before = values();
      Writes();
      if (!Open(opener)) {
        fail("the menu did not open");
        CloseEveryPopup();
        continue;
      }
      if (!PressOutside(where, opener)) {
        covered.push_back(row);
        CloseEveryPopup();
        continue;
      }
      ++rows;
      if (!Await([&] { return !AnyPopup(); }, std::chrono::seconds(3))) {
        fail("the menu stays open");
        CloseEveryPopup();
        TurnBackToPage();
        continue;
      }
      if (where == Where::kLeftApp) TurnBackToPage();
      if (!WaitForKeyboardOnMain()) {
        QWindow* keyboard = QGuiApplication::focusWindow();
        fail("the main window lost the keyboard to " +
             (keyboard
                  ? keyboard->title().toStdString() + " " + keyboard->objectName().toStdString()
                  : std::string("no window")));
      }
      Settle(*main_);
      Pump();
      if (const auto sent = Writes(); !sent.empty())
        fail("the unit got " + ::testing::PrintToString(sent));
      if (const auto shown = OtherWindows(); !shown.empty())
        fail("opened " + ::testing::PrintToString(shown));
      if (!boxes_.texts.empty()) fail("asked " + ::testing::PrintToString(boxes_.texts));
      boxes_.texts.clear();
      if (values() != before) fail("a value of the page changed");
      kit::CControlUI* keyboard = opener.drop_down ? Control(opener.control) : place;
      if (Page().GetFocus() != keyboard) {
        fail(std::string("the keyboard is on ") +
             (Page().GetFocus() ? Page().GetFocus()->GetName() : std::string("nothing")) +
             ", not on " + keyboard->GetName());
      }
      QTest::keyClick(MainQWindow(), Qt::Key_Return);
      Pump();
      if (AnyPopup()) fail("Return opened a menu");
      CloseEveryPopup();
      Settle(*main_);
      Writes();
    }
  }
  // Only the output menu opens over its own button.
  for (const std::string& row : covered)
    EXPECT_EQ(row.rfind("ch_output_btn_1", 0), 0u) << row << ": the place is under the menu";
  EXPECT_EQ(rows + static_cast<int>(covered.size()),
            static_cast<int>(openers.size() * Places().size()));
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures over " << rows << " rows:\n"
                                << ::testing::PrintToString(failures);
}

// The page with every window the menus open, and the program's own boxes.
class MenuWindows : public MenuOutsidePress {
 protected:
  void SetUp() override {
    MenuOutsidePress::SetUp();
    use_boxes_.emplace(real_boxes_);
    driver_.emplace();
  }
  void TearDown() override {
    stop_closer_ = true;
    WaitFor([&] { return driver_->Done(); });
    driver_.reset();
    use_boxes_.reset();
    MenuOutsidePress::TearDown();
  }

  // The native window of each shown window over the page (kit windows and
  // Qt's file dialog), with its name.
  std::vector<std::pair<QWindow*, std::string>> WindowsOverPage() {
    std::vector<std::pair<QWindow*, std::string>> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == other_window_.get()) continue;
      if (auto* kit_widget = dynamic_cast<kit::qt::KitWidget*>(w)) {
        kit::CWindowWnd* window = kit::CWindowWnd::FromHandle(kit_widget->hwnd());
        if (!window || window == main_ || window->IsPopup()) continue;
        found.emplace_back(w->windowHandle(), window->GetWindowClassName());
      } else if (w == ShownFileDialog()) {
        found.emplace_back(w->windowHandle(), "file dialog");
      }
    }
    return found;
  }
  // On every tick of the driver, in whichever loop runs: a window over the
  // page that has the keyboard is closed with Escape, as a user closes it,
  // and its name kept. One that does not close on Escape is closed after a
  // while, and told.
  void StartCloser() {
    driver_->Then([this] {
      if (stop_closer_) return true;
      const auto windows = WindowsOverPage();
      if (windows.empty()) {
        patience_ = 0;
        return false;
      }
      const auto& [native, name] = windows.back();
      if (opened_.empty() || opened_.back() != name) opened_.push_back(name);
      if (QGuiApplication::focusWindow() == native && patience_ % 40 == 0)
        QTest::keyClick(native, Qt::Key_Escape);
      if (++patience_ > 1000) {
        stuck_.push_back(name);
        if (QFileDialog* dialog = ShownFileDialog()) {
          dialog->reject();
        } else {
          native->close();
        }
        patience_ = 0;
      }
      return false;
    });
  }
  // The leaf entries the menu of `control` shows enabled.
  std::vector<std::string> Items(const char* control) {
    std::vector<std::string> items;
    if (!Open({control, {}})) return items;
    kit::CMenuWnd* menu = main_->popup_menu();
    if (kit::CMenuUI* root = menu ? menu->GetMenuUI() : nullptr) {
      for (int i = 0; i < root->GetCount(); ++i) {
        auto* entry = dynamic_cast<kit::CMenuElementUI*>(root->GetItemAt(i));
        if (entry && entry->IsVisible() && entry->IsEnabled() && !entry->HasSubMenu())
          items.push_back(entry->GetName());
      }
    }
    QTest::keyClick(NativeOf(menu->GetHWND()), Qt::Key_Escape);
    Pump();
    CloseEveryPopup();
    return items;
  }

  ui::SkinMsgBoxService real_boxes_;
  std::optional<model::ScopedMsgBoxService> use_boxes_;
  std::optional<ModalDriver> driver_;
  bool stop_closer_ = false;
  int patience_ = 0;
  std::vector<std::string> opened_;
  std::vector<std::string> stuck_;
  model::ScopedModelTableForTest model_{{testing::EveryWindowModel()}};
};

TEST_F(MenuWindows, after_a_menu_item_the_keyboard_is_where_it_was_before_the_menu_opened) {
  PreparePlaces();
  StartCloser();
  kit::CControlUI* place = Control("slider_main_volume");
  ASSERT_NE(place, nullptr);
  int rows = 0;
  int windows = 0;
  std::vector<std::string> failures;
  for (const char* menu_control : {"btn_scene", "btn_option", "btn_advance", "btn_source",
                                   "ch_synchronize_1", "delay_link_1", "ch_output_btn_1"}) {
    const std::vector<std::string> items = Items(menu_control);
    if (items.empty()) failures.push_back(std::string(menu_control) + ": no item to choose");
    for (const std::string& item : items) {
      const std::string row = std::string(menu_control) + " > " + item;
      const auto fail = [&](const std::string& what) { failures.push_back(row + ": " + what); };
      Page().SetFocus(place);
      if (!Open({menu_control, {}})) {
        fail("the menu did not open");
        CloseEveryPopup();
        continue;
      }
      ++rows;
      opened_.clear();
      kit::CMenuWnd* menu = main_->popup_menu();
      QTest::mouseClick(NativeOf(menu->GetHWND()), Qt::LeftButton, {},
                        CentreOf(*menu->FindMenuElement(item)));
      // The item's act runs from here; a window it opens runs its own loop,
      // where the driver closes it.
      Pump();
      if (!Await(
              [&] {
                return !AnyPopup() && WindowsOverPage().empty() &&
                       QGuiApplication::focusWindow() == MainQWindow();
              },
              std::chrono::seconds(10))) {
        QWindow* keyboard = QGuiApplication::focusWindow();
        fail("the page never had the keyboard back: " + ::testing::PrintToString(opened_) +
             " keyboard on " + (keyboard ? keyboard->title().toStdString() : "nothing") +
             (AnyPopup() ? " popup open" : ""));
      }
      windows += opened_.empty() ? 0 : 1;
      if (Page().GetFocus() != place) {
        fail(std::string("after ") + ::testing::PrintToString(opened_) + " the keyboard is on " +
             (Page().GetFocus() ? Page().GetFocus()->GetName() : std::string("nothing")));
      }
      opened_.clear();
      QTest::keyClick(MainQWindow(), Qt::Key_Return);
      Pump();
      if (AnyPopup()) fail("Return opened the menu again");
      if (!opened_.empty()) fail("Return opened " + ::testing::PrintToString(opened_));
      CloseEveryPopup();
      Await([&] { return WindowsOverPage().empty(); });
      Settle(*main_);
      Writes();
    }
  }
  EXPECT_TRUE(stuck_.empty()) << "did not close on Escape: " << ::testing::PrintToString(stuck_);
  EXPECT_GE(windows, 10) << "windows opened by the " << rows << " items";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures over " << rows << " rows:\n"
                                << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace velmox::dialogs
