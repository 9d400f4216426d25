// The sign-in window on the Qt backend (offscreen), with keys typed as the
// platform delivers them (to the window that has the keyboard) the moment
// it opens, as the program opens it at start: the user name takes them and
// Tab goes on to the password; Enter in either signs in. The change of
// password takes the keyboard to the new password.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <string>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "kit/button.h"
#include "kit/edit.h"
#include "kit/qt/qt_window.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "qt_test_support.h"
#include "service/login_wnd.h"
#include "tests/dialogs/dialog_driver.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using dialogs::testing::ModalDriver;

// Driver ticks (5 ms apart at the least) before a step gives up waiting.
constexpr int kPatience = 2000;

constexpr char kTitle[] = "Loginwnd";

std::string EditText(std::string_view name) {
  auto* w = ModalDriver::Window(kTitle);
  auto* edit = w ? w->GetPaintManager().FindControlAs<kit::CEditUI>(name) : nullptr;
  return edit ? edit->GetText() : "(no " + std::string(name) + ")";
}

// Whether the sign-in window has the keyboard.
bool HasKeyboard() {
  auto* w = ModalDriver::Window(kTitle);
  kit::qt::KitWidget* widget = w ? kit::qt::WidgetOf(w->GetHWND()) : nullptr;
  return widget && QGuiApplication::focusWindow() == widget->windowHandle();
}

// Types `text` into the window that has the keyboard, a key at a time.
void TypeIntoFocusedWindow(std::string_view text) {
  for (char ch : text) {
    if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, ch);
  }
}

// Presses `key` in the window that has the keyboard.
void PressKey(Qt::Key key) {
  if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, key);
}

// The sign-in runs behind its busy prompt: a window that is still open,
// with no sign-in running, once the patience is spent is cancelled so the
// test ends.
void ThenCancelAWindowLeftOpen(ModalDriver& driver) {
  driver.Then([waited = 0]() mutable {
    if (!ModalDriver::Window(kTitle)) return true;
    if (ModalDriver::WindowOfClass("LoadingWnd") || ++waited <= kPatience) return false;
    ModalDriver::ClickIn(kTitle, "cancel_btn");
    return true;
  });
}

class LoginKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::qt::testing::EnsureBackend();
    ui::testing::UseProgramSkin();
  }

  platform::TempDir temp_ = *platform::TempDir::Create("login-keys");
  platform::ScopedSettingsFolder settings_{temp_.path()};
  control::KeyFileStore keys_{temp_.path() / "keys"};
  control::ScopedAuthOverrides overrides_{
      &keys_, {'h', 'o', 's', 't'}, [] { return std::uint64_t{1'800'000'000}; }};
  emulator::EmulatedBus bus_;
  emulator::VirtualAmplifier* unit_ = &bus_.Add();
  emulator::EmulatorBackend backend_{bus_};
  device::DeviceProtocol link_{backend_};
};

TEST_F(LoginKeys, the_user_name_takes_the_keys_typed_as_the_window_opens) {
  std::string user;
  std::string password;
  int waited = 0;
  ModalDriver driver;
  driver.Then([&] {
    if (!HasKeyboard() && ++waited <= kPatience) return false;
    TypeIntoFocusedWindow("tester");
    if (QWindow* keyboard = QGuiApplication::focusWindow()) QTest::keyClick(keyboard, Qt::Key_Tab);
    TypeIntoFocusedWindow("pw12");
    user = EditText("username_edit");
    password = EditText("password_edit");
    return true;
  });
  driver.ThenClick(kTitle, "cancel_btn");
  EXPECT_EQ(OpenLoginWindow({}, &link_), 0u);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(user, "tester");
  EXPECT_EQ(password, "pw12");
}

// Enter, typed in the user name or in the password of a filled-in window,
// signs in on the unit as the sign-in button does: the unit gets the
// handshake with the typed login's auth value and the window closes signed
// in.
TEST_F(LoginKeys, enter_in_either_field_signs_in) {
  const std::uint32_t auth = control::AuthCrc(u"installer", u"right-pw");
  struct Case {
    const char* field;
    bool back_to_the_user_name;
  };
  for (const Case c : {Case{"the user name", true}, Case{"the password", false}}) {
    SCOPED_TRACE(c.field);
    emulator::EmulatedBus bus;
    emulator::VirtualAmplifier& unit = bus.Add();
    unit.WithState([auth](emulator::AmplifierState& s) { s.config.password = auth; });
    emulator::EmulatorBackend backend{bus};
    device::DeviceProtocol link{backend};
    link.OpenUSBHIDDevice(bus.PathOf(unit));
    ASSERT_TRUE(link.IsDeviceOpen());

    int waited = 0;
    std::string focused_field;
    ModalDriver driver;
    driver.Then([&] {
      if (!HasKeyboard() && ++waited <= kPatience) return false;
      TypeIntoFocusedWindow("installer");
      if (QWindow* keyboard = QGuiApplication::focusWindow())
        QTest::keyClick(keyboard, Qt::Key_Tab);
      TypeIntoFocusedWindow("right-pw");
      if (c.back_to_the_user_name) {
        if (QWindow* keyboard = QGuiApplication::focusWindow())
          QTest::keyClick(keyboard, Qt::Key_Tab, Qt::ShiftModifier);
      }
      auto* w = ModalDriver::Window(kTitle);
      kit::CControlUI* focus = w ? w->GetPaintManager().GetFocus() : nullptr;
      focused_field = focus ? focus->GetName() : "";
      if (QWindow* keyboard = QGuiApplication::focusWindow())
        QTest::keyClick(keyboard, Qt::Key_Return);
      return true;
    });
    ThenCancelAWindowLeftOpen(driver);
    EXPECT_EQ(OpenLoginWindow({}, &link), 1u) << "the window closed signed in";
    EXPECT_EQ(focused_field, c.back_to_the_user_name ? "username_edit" : "password_edit");
    std::vector<emulator::Frame> handshakes;
    for (const emulator::Frame& f : unit.Recorder().Received()) {
      if (f.group == static_cast<std::uint8_t>(emulator::Group::kMcu) &&
          f.command == emulator::mcu::kHandshake)
        handshakes.push_back(f);
    }
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].payload,
              (std::vector<std::uint8_t>{
                  static_cast<std::uint8_t>(auth >> 24), static_cast<std::uint8_t>(auth >> 16),
                  static_cast<std::uint8_t>(auth >> 8), static_cast<std::uint8_t>(auth), 0}))
        << "the handshake carries the typed login's auth value";
    EXPECT_EQ(link.GetHandshakeState().mode, device::MCU_MODE_NORMAL);
    EXPECT_EQ(link.login_user_name(), u"installer");
  }
}

// The keys of a desktop on the "Remember" box: Space ticks it, and Return
// signs in, as Sign in does, and leaves it ticked: the login is remembered.
TEST_F(LoginKeys, space_ticks_remember_and_return_there_signs_in) {
  const std::uint32_t auth = control::AuthCrc(u"installer", u"right-pw");
  unit_->WithState([auth](emulator::AmplifierState& s) { s.config.password = auth; });
  link_.OpenUSBHIDDevice(bus_.PathOf(*unit_));
  ASSERT_TRUE(link_.IsDeviceOpen());

  int waited = 0;
  std::string focused;
  bool ticked = false;
  ModalDriver driver;
  driver.Then([&] {
    if (!HasKeyboard() && ++waited <= kPatience) return false;
    TypeIntoFocusedWindow("installer");
    PressKey(Qt::Key_Tab);
    TypeIntoFocusedWindow("right-pw");
    PressKey(Qt::Key_Tab);
    auto* w = ModalDriver::Window(kTitle);
    kit::CControlUI* focus = w ? w->GetPaintManager().GetFocus() : nullptr;
    focused = focus ? focus->GetName() : "";
    PressKey(Qt::Key_Space);
    auto* remember =
        w ? w->GetPaintManager().FindControlAs<kit::COptionUI>("remember_opt") : nullptr;
    ticked = remember && remember->IsSelected();
    PressKey(Qt::Key_Return);
    return true;
  });
  ThenCancelAWindowLeftOpen(driver);
  EXPECT_EQ(OpenLoginWindow({}, &link_), 1u) << "Return on Remember signed in";
  EXPECT_EQ(focused, "remember_opt");
  EXPECT_TRUE(ticked) << "Space ticks Remember";
  EXPECT_EQ(link_.GetHandshakeState().mode, device::MCU_MODE_NORMAL);
  control::LoginCacheRecord remembered;
  EXPECT_TRUE(control::LoadAuthCache(platform::GetIniFilePath(), remembered))
      << "Remember was still ticked when the sign-in took effect";
  EXPECT_EQ(remembered.user_name, u"installer");
}

// The box shows that it has the keyboard: a 1 px ring in the text colour
// round it, as every focused check box and option has.
TEST_F(LoginKeys, remember_shows_when_it_has_the_keyboard) {
  QImage with_keyboard;
  QRect box;
  int waited = 0;
  ModalDriver driver;
  driver.Then([&] {
    if (!HasKeyboard() && ++waited <= kPatience) return false;
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    auto* w = ModalDriver::Window(kTitle);
    kit::CControlUI* remember = w ? w->GetPaintManager().FindControl("remember_opt") : nullptr;
    if (!remember || !remember->IsFocused()) return true;
    const kit::Rect r = remember->GetPos();
    box = QRect(r.left, r.top, r.Width(), r.Height());
    with_keyboard = kit::qt::WidgetOf(w->GetHWND())->grab().toImage();
    return true;
  });
  driver.ThenClick(kTitle, "cancel_btn");
  OpenLoginWindow({}, &link_);
  EXPECT_TRUE(driver.Done());
  ASSERT_FALSE(with_keyboard.isNull()) << "Tab twice from the user name reaches Remember";
  // Ringed in the accent the buttons' rings use, around the box (which
  // starts the ring's room in from the control's left) and the label only:
  // the control's far end stays unmarked.
  const QRgb accent = qRgb(0x38, 0xB2, 0xA3);
  const int middle_y = box.center().y();
  for (const QPoint edge : {QPoint(box.left(), middle_y), QPoint(box.left() + 12, box.top()),
                            QPoint(box.left() + 12, box.bottom())}) {
    EXPECT_EQ(with_keyboard.pixel(edge), accent) << edge.x() << "," << edge.y();
  }
  EXPECT_NE(with_keyboard.pixel(QPoint(box.right(), middle_y)), accent)
      << "no wider than its label";
}

TEST_F(LoginKeys, setting_a_new_password_takes_the_keyboard_to_it) {
  // The model with password management, a unit protected by a remembered
  // login that is in use.
  model::ModelConfig m = model::CompiledInModel();
  m.mSwModelID = 167;
  model::ScopedModelTableForTest model({m});
  const std::uint32_t auth = control::AuthCrc(u"installer", u"right-pw");
  unit_->WithState([auth](emulator::AmplifierState& s) { s.config.password = auth; });
  link_.OpenUSBHIDDevice(bus_.PathOf(*unit_));
  ASSERT_TRUE(link_.IsDeviceOpen());
  ASSERT_TRUE(control::SaveAuthCache(platform::GetIniFilePath(), u"installer", u"right-pw"));
  link_.SetLogin(static_cast<std::int32_t>(auth), u"installer", u"right-pw");
  ASSERT_TRUE(link_.HandshakeConnect(auth));

  std::string typed;
  int waited = 0;
  ModalDriver driver;
  driver.Then([&] { return HasKeyboard() || ++waited > kPatience; });
  driver.ThenClick(kTitle, "change_password_btn");
  driver.Then([&] {
    TypeIntoFocusedWindow("New-pw");
    typed = EditText("new_password_edit");
    return true;
  });
  driver.ThenClick(kTitle, "closebtn");
  OpenLoginWindow({}, &link_);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(typed, "New-pw");
}

}  // namespace
}  // namespace velmox::service
