// The main window's login: the remembered login at start-up reaches the
// device link and the unit's handshake, the login window opens when nothing
// is remembered and after a refused password, and the login button follows.
#include <gtest/gtest.h>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "emulator/wire.h"
#include "kit/recording_canvas.h"
#include "kit_test_support.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/controls/sbutton.h"
#include "ui/launchers.h"

namespace velmox::ui {
namespace {

class StartLogin : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    keys_dir_ = platform::TempDir::Create("login-keys");
    ASSERT_TRUE(keys_dir_);
    keys_.emplace(keys_dir_->path() / "keys");
    overrides_.emplace(&*keys_, std::vector<std::uint8_t>{'h', 'o', 's', 't'},
                       [] { return std::uint64_t{1'800'000'000}; });
    // The login window as a stand-in that records each opening and answers
    // as the test says.
    RegisterDialog(DialogId::kLogin, [this](const LaunchContext& ctx) -> kit::UINT {
      ++login_openings_;
      told_remembered_login_read_.push_back(ctx.remembered_login_read);
      if (on_login_) return on_login_(*ctx.device);
      return 0;
    });
  }
  void TearDown() override {
    MainWindow::TearDown();
    RegisterDialog(DialogId::kLogin, nullptr);
  }
  void ProtectUnit() {
    unit_.WithState([](emulator::AmplifierState& s) {
      s.config.password = control::AuthCrc(u"installer", u"right-pw");
    });
  }
  std::vector<std::vector<std::uint8_t>> HandshakePayloads() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : unit_.Recorder().Received()) {
      if (f.group == static_cast<std::uint8_t>(emulator::Group::kMcu) &&
          f.command == emulator::mcu::kHandshake)
        out.push_back(f.payload);
    }
    return out;
  }
  CSButtonUI* LoginButton() {
    return wnd_->GetPaintManager().FindControlAs<CSButtonUI>("login_status_btn");
  }

  std::optional<platform::TempDir> keys_dir_;
  std::optional<control::KeyFileStore> keys_;
  std::optional<control::ScopedAuthOverrides> overrides_;
  int login_openings_ = 0;
  // Per opening: whether the window was told that no remembered login was
  // found just before.
  std::vector<bool> told_remembered_login_read_;
  std::function<kit::UINT(device::DeviceProtocol&)> on_login_;
};

TEST_F(StartLogin, the_remembered_login_is_used_for_the_handshake) {
  ProtectUnit();
  ASSERT_TRUE(control::SaveAuthCache(platform::GetIniFilePath(), u"installer", u"right-pw"));
  CMainWnd& wnd = OpenConnected();
  EXPECT_EQ(login_openings_, 0) << "a remembered login needs no window";
  EXPECT_EQ(wnd.manager().link().login_user_name(), u"installer");
  ASSERT_NE(LoginButton(), nullptr);
  EXPECT_EQ(LoginButton()->GetText(), "installer");
  EXPECT_TRUE(LoginButton()->IsSelected());
  const std::uint32_t auth = control::AuthCrc(u"installer", u"right-pw");
  const std::vector<std::uint8_t> expected = {
      static_cast<std::uint8_t>(auth >> 24), static_cast<std::uint8_t>(auth >> 16),
      static_cast<std::uint8_t>(auth >> 8), static_cast<std::uint8_t>(auth), 0};
  ASSERT_FALSE(HandshakePayloads().empty());
  EXPECT_EQ(HandshakePayloads().back(), expected);
  EXPECT_TRUE(boxes_.texts.empty()) << "no password failure";
}

TEST_F(StartLogin, without_a_remembered_login_the_window_opens_and_a_cancel_leaves_none) {
  on_login_ = [](device::DeviceProtocol& link) {
    link.SetLogin(0x55, u"typed", u"but-cancelled");  // what the window tried
    return kit::UINT{0};
  };
  CMainWnd& wnd = OpenConnected();
  EXPECT_EQ(login_openings_, 1);
  EXPECT_TRUE(wnd.manager().link().login_user_name().empty());
  EXPECT_EQ(wnd.manager().link().login_token(), 0);
  ASSERT_NE(LoginButton(), nullptr);
  EXPECT_EQ(LoginButton()->GetText(), "Not signed in");
  EXPECT_FALSE(LoginButton()->IsSelected());
}

TEST_F(StartLogin, a_refused_password_opens_the_login_window_again) {
  ProtectUnit();
  Open();
  ASSERT_TRUE(WaitFor([&] { return login_openings_ >= 2; }))
      << "once at start, once when the unit refused the missing password";
  EXPECT_NE(std::find(boxes_.texts.begin(), boxes_.texts.end(), "${device_auth_failure}"),
            boxes_.texts.end());
}

// The start reads the remembered login once. The login window it opens when
// none is there to use is told so, and does not read it again (on a keyring
// slow to answer the start would wait for it twice); opened with the login
// button, the window reads it itself.
TEST_F(StartLogin, the_window_opened_at_start_is_told_that_no_remembered_login_was_found) {
  CMainWnd& wnd = OpenConnected();
  ASSERT_EQ(told_remembered_login_read_, std::vector<bool>{true});
  ASSERT_NE(LoginButton(), nullptr);
  kit::testing::Click(wnd, kit::testing::Centre(*LoginButton()));
  EXPECT_EQ(told_remembered_login_read_, (std::vector<bool>{true, false}));
}

TEST_F(StartLogin, the_login_button_opens_the_window_and_shows_the_new_login) {
  CMainWnd& wnd = OpenConnected();
  on_login_ = [](device::DeviceProtocol& link) {
    link.SetLogin(0x77, u"a-very-long-user-name", u"pw");
    return kit::UINT{1};
  };
  ASSERT_NE(LoginButton(), nullptr);
  kit::testing::Click(wnd, kit::testing::Centre(*LoginButton()));
  EXPECT_EQ(login_openings_, 2);
  EXPECT_EQ(LoginButton()->GetText(), "a-very-lon...");
  EXPECT_TRUE(LoginButton()->IsSelected());
}

// What a button paints: its fills and its text colour, resting and under the
// pointer.
struct ButtonLook {
  std::vector<kit::ARGB> fills;
  kit::ARGB text = 0;
};

ButtonLook Painted(kit::CControlUI& button) {
  kit::RecordingCanvas canvas;
  button.DoPaint(canvas, button.GetPos());
  ButtonLook look;
  EXPECT_FALSE(canvas.calls().empty()) << button.GetName() << " is laid out";
  for (const kit::DrawCall& call : canvas.calls()) {
    if (call.op == kit::DrawOp::kFillRect) look.fills.push_back(call.color);
    if (call.op == kit::DrawOp::kDrawText) look.text = call.color;
  }
  return look;
}

// Signed in is a calm state, drawn as a connected unit is (the name in the
// accent on the button grey), never an accent fill.
TEST_F(StartLogin, a_signed_in_button_reads_calmly_like_a_connected_unit) {
  ASSERT_TRUE(control::SaveAuthCache(platform::GetIniFilePath(), u"installer", u"right-pw"));
  CMainWnd& wnd = OpenConnected();
  ASSERT_NE(LoginButton(), nullptr);
  ASSERT_TRUE(LoginButton()->IsSelected());
  auto* connect = wnd.GetPaintManager().FindControlAs<CSButtonUI>("btnConnect");
  ASSERT_NE(connect, nullptr);
  ASSERT_EQ(connect->GetText(), "${btn_connected}");
  wnd.GetPaintManager().UpdateLayout();
  constexpr kit::ARGB kAccent = 0xFF38B2A3;
  for (const bool hot : {false, true}) {
    SCOPED_TRACE(hot ? "under the pointer" : "resting");
    if (hot) {
      kit::testing::Move(wnd, kit::testing::Centre(*LoginButton()));
    }
    const ButtonLook login = Painted(*LoginButton());
    EXPECT_EQ(std::count(login.fills.begin(), login.fills.end(), kAccent), 0) << "no accent fill";
    EXPECT_EQ(login.text, kAccent);
    if (!hot) {
      EXPECT_EQ(login.fills, Painted(*connect).fills) << "the connected button's fill";
    }
  }
}

}  // namespace
}  // namespace velmox::ui
