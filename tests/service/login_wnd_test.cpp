// The device password login window against the emulated amplifier's password
// modes: login, wrong password, remember, change and remove password with the
// unit's result codes, no password, and the password management rows.
#include "service/login_wnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "control/bounded_secret_service.h"
#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "emulator/wire.h"
#include "kit/button.h"
#include "kit/edit.h"
#include "kit/window.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tests/control/scripted_keyring.h"
#include "ui_test_support.h"

namespace velmox::service {
namespace {

using kit::testing::Centre;
using kit::testing::Click;

// Fixture tests drive a real CLoginWnd by control name over a DeviceProtocol link to an emulated
// unit, then compare what is left behind: frames the unit received, the login held by the link,
// the settings file and the boxes asked. Model, unit, remembered login and box answers have to be
// in place beforehand, because opening the window reads the settings and a click runs through its
// boxes and waits before it returns. Result() then reads the close value, where 0 is cancel and 1
// is accepted. kStillOpen differs from both, so getting it back means the window had not closed by
// itself.
constexpr UINT kStillOpen = 77;

// Message boxes as the window would show them: their texts, answered from a
// queue (confirm when the queue is empty).
class ScriptedBoxes : public model::MsgBoxService {
 public:
  // Records the box before answering it, so a test can check a question whatever answer it gave.
  // Answers are used up one per box: with {0} queued, the first box is declined and the next one,
  // finding the queue empty, gets 1.
  int ShowMsgBoxChoice(platform::HWND, std::string_view title, std::string_view text,
                       const std::array<std::string_view, 3>& buttons, int, int) override {
    shown.emplace_back(text);
    titles.emplace_back(title);
    // Just the first button is kept, since that is the accept button whose wording the tests
    // compare.
    acts.emplace_back(buttons[0]);
    if (answers.empty()) return 1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // A box in the warning look is also kept as its text and the name of its
  // confirm button.
  int ShowWarningChoice(platform::HWND owner, std::string_view title, std::string_view text,
                        const std::array<std::string_view, 3>& buttons, int count,
                        int confirm_width) override {
    // The entry joins text and button with one space, as in "${auth_confirm_forget_local}
    // ${auth_forget_local}", so a single comparison covers both.
    warnings.push_back(std::string(text) + " " + std::string(buttons[0]));
    // Passing the call on means a warning also lands in the three lists of plain boxes and takes
    // its answer from the same queue.
    return ShowMsgBoxChoice(owner, title, text, buttons, count, confirm_width);
  }
  // These lists grow over the whole test, so a test that loops over cases clears the ones it
  // compares at the start of each pass.
  std::vector<std::string> shown;
  std::vector<std::string> titles;  // of every box, as `shown`
  std::vector<std::string> acts;    // every box's first button, as `shown`
  std::vector<std::string> warnings;
  std::deque<int> answers;
};

// This one value stands for the login in several places: the unit's stored password, the link's
// token, and the handshake and password frames. Tests compute it through here rather than writing
// numbers out.
std::uint32_t Auth(std::u16string_view user, std::u16string_view password) {
  return control::AuthCrc(user, password);
}

// A value's four bytes, most significant first (for brace lists).
#define BE(v)                                                                 \
  static_cast<std::uint8_t>((v) >> 24), static_cast<std::uint8_t>((v) >> 16), \
      static_cast<std::uint8_t>((v) >> 8), static_cast<std::uint8_t>(v)

class LoginWnd : public ::testing::Test {
 protected:
  // The skin is set before the test body runs, so it is there when the first window is built.
  void SetUp() override { ui::testing::UseProgramSkin(); }

  // A unit protected by "installer" / "right-pw", the link opened on it.
  void OpenProtectedUnit() {
    // The unit's config holds the auth value, not the password text, so a login matches when user
    // and password together give the same number.
    unit_->WithState(
        [](emulator::AmplifierState& s) { s.config.password = Auth(u"installer", u"right-pw"); });
    link_->OpenUSBHIDDevice(bus_.PathOf(*unit_));
    ASSERT_TRUE(link_->IsDeviceOpen());
  }
  // Logs in on the unit as the connect code does (application mode).
  void HandshakeAs(std::u16string_view user, std::u16string_view password) {
    // The link keeps the token as a signed 32-bit number while the auth value is unsigned. The
    // cast keeps the bits, and checks cast back the same way, so values above 0x7fffffff still
    // compare equal.
    link_->SetLogin(static_cast<std::int32_t>(Auth(user, password)), std::u16string(user),
                    std::u16string(password));
    // The handshake must carry the same value that was just stored in the link, otherwise the
    // link's login and the unit's view of it would differ.
    ASSERT_TRUE(link_->HandshakeConnect(Auth(user, password)));
  }
  void UseModel(int sw_model_id) {
    model::ModelConfig m = model::CompiledInModel();
    m.mSwModelID = sw_model_id;
    // emplace ends an earlier override before it starts the new one, so two model tables set by
    // this helper are not active together. Call it before opening the window whose rows should
    // follow the model.
    model_.emplace(std::vector<model::ModelConfig>{m});
  }
  // Gives the window the fixture's link and settings file. A test that needs a further setter
  // before Open has to build the window itself.
  std::unique_ptr<CLoginWnd> OpenWindow() {
    auto w = std::make_unique<CLoginWnd>();
    w->SetDevice(link_.get());
    // Both setters come before Open, because opening already fills the edits from the settings
    // file and hands a remembered login to the link.
    w->SetSettingsFile(settings());
    // An ASSERT cannot be used in a function that returns a value, so a failed Open is reported
    // here and the test goes on with the window.
    EXPECT_TRUE(w->Open({}));
    return w;
  }
  void Type(CLoginWnd& w, std::string_view edit, std::string_view text) {
    auto* control = w.GetPaintManager().FindControlAs<kit::CEditUI>(edit);
    // ASSERT leaves just this helper, not the calling test, so after a missing control the later
    // steps still run and may fail as well.
    ASSERT_NE(control, nullptr) << edit;
    kit::testing::TypeInto(w, *control, text);
  }
  void ClickOn(CLoginWnd& w, std::string_view name) {
    kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    // A hidden control has to fail here; otherwise the click would go to the place where it lies
    // and the test would blame the wrong step.
    ASSERT_TRUE(control->IsVisible()) << name;
    Click(w, Centre(*control));
  }
  bool Shown(CLoginWnd& w, std::string_view name) {
    kit::CControlUI* control = w.GetPaintManager().FindControl(name);
    return control && control->IsVisible();
  }
  // The value the window closed with, or kStillOpen.
  static UINT Result(CLoginWnd& w) {
    // If a click has already closed the window, that earlier value is the one ShowModal returns
    // and this Close changes nothing. If not, this Close supplies kStillOpen, so ShowModal has a
    // value to return instead of waiting for a user. Use it once per window, as the last step.
    w.Close(kStillOpen);
    return w.ShowModal();
  }
  // Returns copies of the matching frames, and an empty list when there are none, so check the
  // size before using [0].
  std::vector<emulator::Frame> Received(std::uint8_t command) {
    std::vector<emulator::Frame> out;
    for (const emulator::Frame& f : unit_->Recorder().Received())
      if (f.group == static_cast<std::uint8_t>(emulator::Group::kMcu) && f.command == command)
        out.push_back(f);
    return out;
  }
  std::filesystem::path settings() const { return temp_.path() / "settings.ini"; }
  std::string Blob() const {
    // A missing key reads as an empty string, the same as no remembered login, which is why tests
    // ask for Blob().empty().
    return platform::GetPrivateProfileString("auth", "auth_blob", "", settings());
  }
  void Remember(std::u16string_view user, std::u16string_view password) {
    // Writes the same file the window is given, under the fixture's key override, so a window
    // opened afterwards can read the login back.
    ASSERT_TRUE(control::SaveAuthCache(settings(), user, password));
  }

  // Declared first because the key store and the settings path lie inside it. Members end in
  // reverse order, so the directory outlasts those that use it.
  platform::TempDir temp_ = *platform::TempDir::Create("login");
  control::KeyFileStore keys_{temp_.path() / "keys"};
  // Replaces the key store and fixes the time for the test. Tests that need a keyring lay a second
  // override over this one inside their own body, and it ends before this one does.
  control::ScopedAuthOverrides overrides_{
      &keys_, {'h', 'o', 's', 't'}, [] { return std::uint64_t{1'800'000'000}; }};
  ScriptedBoxes boxes_;
  // Must follow boxes_, which it refers to; while it lives, the window's questions reach the
  // script.
  model::ScopedMsgBoxService use_boxes_{boxes_};
  std::optional<model::ScopedModelTableForTest> model_;
  emulator::EmulatedBus bus_;
  // Points into bus_, which owns the unit, so bus_ has to be declared before it.
  emulator::VirtualAmplifier* unit_ = &bus_.Add();
  emulator::EmulatorBackend backend_{bus_};
  // Held by pointer so that a test can end the link early and build another one under its own
  // clock. It comes last because it works on backend_, which in turn works on bus_.
  std::unique_ptr<device::DeviceProtocol> link_ =
      std::make_unique<device::DeviceProtocol>(backend_);
};

// The link is not opened here, so there is nobody to check the password: pressing OK accepts the
// login, puts it in the link and, with the option ticked, in the settings file.
TEST_F(LoginWnd, without_a_unit_a_login_is_only_stored) {
  auto w = OpenWindow();
  Type(*w, "username_edit", "installer");
  Type(*w, "password_edit", "right-pw");
  ClickOn(*w, "remember_opt");
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(Result(*w), 1u);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(link_->login_user_name(), u"installer");
  EXPECT_EQ(static_cast<std::uint32_t>(link_->login_token()), Auth(u"installer", u"right-pw"));
  EXPECT_TRUE(unit_->Recorder().Received().empty()) << "no unit, no traffic";
  control::LoginCacheRecord record;
  ASSERT_TRUE(control::LoadAuthCache(settings(), record));
  EXPECT_EQ(record.password, u"right-pw");
}

TEST_F(LoginWnd, a_wrong_password_is_refused_and_the_previous_login_stays) {
  OpenProtectedUnit();
  // An earlier login gives the refusal something to preserve: user, password and token must all
  // read as before once the handshake has failed.
  link_->SetLogin(0x1111, u"old", u"old-pw");
  auto w = OpenWindow();
  Type(*w, "username_edit", "installer");
  Type(*w, "password_edit", "wrong-pw");
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"${device_auth_failure}"}));
  EXPECT_EQ(link_->login_user_name(), u"old");
  EXPECT_EQ(link_->login_password(), u"old-pw");
  EXPECT_EQ(link_->login_token(), 0x1111);
  // The size check guards the [0] below and also shows that a refused login is not tried a second
  // time.
  ASSERT_EQ(Received(emulator::mcu::kHandshake).size(), 1u);
  const std::uint32_t wrong = Auth(u"installer", u"wrong-pw");
  // The payload is five bytes: the auth value, high byte first, then a zero. A value of 0x11223344
  // would travel as 11 22 33 44 00.
  EXPECT_EQ(Received(emulator::mcu::kHandshake)[0].payload,
            (std::vector<std::uint8_t>{BE(wrong), 0}))
      << "the handshake carries the tried auth value, big-endian";
  EXPECT_TRUE(Blob().empty());

  // The same window takes the second attempt, which shows that the refusal left it open and
  // usable.
  Type(*w, "password_edit", "right-pw");
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(Result(*w), 1u);
  EXPECT_EQ(link_->GetHandshakeState().mode, device::MCU_MODE_NORMAL);
  EXPECT_EQ(link_->login_user_name(), u"installer");
  EXPECT_TRUE(Blob().empty()) << "not remembered unless asked";
}

// Runs `tick` on every timer tick of its own window: a test acts while a
// window's nested loop runs.
class TickWindow : public platform::MessageHandler {
 public:
  explicit TickWindow(std::function<void()> tick) : tick_(std::move(tick)) {
    // The handle exists by now, since member initializers, including the one for hwnd_, run before
    // the constructor body. The callback is stored before the handle is created, so no tick can
    // find it empty.
    platform::SetTimer(hwnd_, 1, platform::Millis(10));
  }
  // The handle refers to this object as its message handler, so it must go before the object does.
  ~TickWindow() override { platform::DestroyWindowHandle(hwnd_); }
  platform::LRESULT HandleMessage(platform::Message& m) override {
    if (m.message == platform::WM_TIMER) tick_();
    return 0;
  }

 private:
  std::function<void()> tick_;
  platform::HWND hwnd_ = platform::CreateWindowHandle(*this);
};

// The unit answers the login late, never, or with a damaged reply: the
// window keeps dispatching its messages behind the busy prompt meanwhile,
// and the answer (or its absence) decides as before.
TEST_F(LoginWnd, the_window_waits_for_the_units_answer_behind_the_busy_prompt) {
  struct Case {
    const char* name;
    emulator::FaultRule fault;
    std::vector<std::string> boxes;
    UINT result;
  };
  const emulator::CommandMatch handshake{static_cast<int>(emulator::Group::kMcu),
                                         emulator::mcu::kHandshake, -1};
  // All three faults strike the first handshake alone. A reply 3000 ms late still signs in, while
  // silence and a bad checksum end alike: the timeout box appears and the window stays open.
  const Case cases[] = {
      {"late answer", {.match = handshake, .times = 1, .delay = platform::Millis(3000)}, {}, 1},
      {"no answer",
       {.match = handshake, .times = 1, .silence = true},
       {"${auth_device_timeout}"},
       kStillOpen},
      {"damaged answer",
       {.match = handshake, .times = 1, .bad_checksum = true},
       {"${auth_device_timeout}"},
       kStillOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    platform::ScopedClockOverride use_clock(clock);
    // The link is built after the clock override because its threads use the clock; one built
    // earlier would have started on the real one.
    link_ = std::make_unique<device::DeviceProtocol>(backend_);
    OpenProtectedUnit();
    link_->SetLogin(0x1111, u"old", u"old-pw");
    boxes_.shown.clear();
    // Frames left from an earlier case would let the tick believe that this click's handshake had
    // already gone out.
    unit_->Recorder().Clear();
    unit_->AddFault(c.fault);
    auto w = OpenWindow();
    Type(*w, "username_edit", "installer");
    Type(*w, "password_edit", "right-pw");
    // While the click waits: the request has gone out, the unit has not
    // answered, and the prompt stands over the window.
    bool prompt_while_waiting = false;
    // The ticks run inside ClickOn, in the message loop the window keeps going while it waits. If
    // the window blocked instead, no tick would arrive and the flag would stay false.
    TickWindow ticks([&] {
      // All three must hold in the same tick: request received by the unit, no valid answer at the
      // link, prompt present. A prompt shown before sending or after the answer does not count.
      if (!Received(emulator::mcu::kHandshake).empty() && !link_->GetHandshakeState().valid &&
          kit::FindWindowByClass("LoadingWnd")) {
        prompt_while_waiting = true;
      }
    });
    ClickOn(*w, "ok_btn");
    EXPECT_TRUE(prompt_while_waiting);
    EXPECT_FALSE(kit::FindWindowByClass("LoadingWnd")) << "the prompt went with the wait";
    EXPECT_EQ(boxes_.shown, c.boxes);
    EXPECT_EQ(Result(*w), c.result);
    if (c.result == 1) {
      EXPECT_EQ(link_->login_user_name(), u"installer");
    } else {
      EXPECT_EQ(link_->login_user_name(), u"old") << "the tried login is not kept";
      EXPECT_EQ(link_->login_token(), 0x1111);
    }
    // The window holds a plain pointer to the link, so it goes first.
    w.reset();
    unit_->ClearFaults();
    link_.reset();  // its threads use the clock
  }
}

// Another copy of the program holds the keyring's first-use lock (its own
// first use waits for a keyring that has not answered). Signing in with
// "remember" waits for that lock no longer than the keyring's own bound, then
// remembers the login with the key file, as when the keyring does not answer.
TEST_F(LoginWnd, a_lock_held_by_another_copy_holds_the_sign_in_no_longer_than_the_keyring_bound) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  const control::testing::ScopedSessionBus bus;
  control::testing::ScriptedKeyring keyring;  // answers at once; holds no key yet
  const std::filesystem::path keys = temp_.path() / "copies-keys";
  control::KeyringOrKeyFileStore seal_with(keyring, keys);
  // Two stores are listed beside the sealing one so that the login can be loaded whichever of them
  // ended up holding the key.
  control::KeyringStore keyring_keys(keyring, keys);
  control::KeyFileStore file_keys(keys);
  const control::ScopedAuthOverrides this_copy(&seal_with, {&keyring_keys, &file_keys},
                                               {'h', 'o', 's', 't'},
                                               [] { return std::uint64_t{1'800'000'000}; });
  std::filesystem::create_directory(keys);
  // The directory has to exist before the other copy can create its lock file in it, and it is
  // open to its owner alone.
  std::filesystem::permissions(keys, std::filesystem::perms::owner_all);
  std::optional<control::testing::LockOfAnotherCopy> other_copy(std::in_place,
                                                                keys / "keyring.lock");
  // Without this check a lock that was not taken would let the test pass without any waiting being
  // tested.
  ASSERT_TRUE(other_copy->held());

  auto w = OpenWindow();
  Type(*w, "username_edit", "installer");
  Type(*w, "password_edit", "right-pw");
  ClickOn(*w, "remember_opt");
  // Taken after the typing, so the difference covers the click alone. It is read from the manual
  // clock, so the machine's speed does not enter into it.
  const platform::TimePoint pressed = clock.Now();
  ClickOn(*w, "ok_btn");
  EXPECT_LE(clock.Now() - pressed, control::kKeyringAnswerBound) << "the window froze";
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(Result(*w), 1u);
  EXPECT_EQ(seal_with.Kind(), control::KeyStoreKind::kKeyFile);
  // The lock is released first, so the load below tests the stored login and not another wait for
  // the lock.
  other_copy.reset();
  control::LoginCacheRecord record;
  ASSERT_TRUE(control::LoadAuthCache(settings(), record));
  EXPECT_EQ(record.user_name, u"installer");
}

// A keyring that answers every request just inside its bound (1.9 s), with
// and without another copy holding the first-use lock: the click on Sign in
// with "remember" holds the window no longer than one bound in all, then the
// login is remembered with the key file and loads again.
TEST_F(LoginWnd, a_keyring_slow_to_answer_holds_the_sign_in_no_longer_than_one_bound_in_all) {
  for (const bool other_copy_holds_the_lock : {false, true}) {
    SCOPED_TRACE(other_copy_holds_the_lock ? "another copy holds the lock" : "no other copy");
    platform::ManualClock clock;
    platform::ScopedClockOverride use_clock(clock);
    const control::testing::ScopedSessionBus bus;
    const auto keyring = std::make_shared<control::testing::ScriptedKeyring>();
    // One answer fits the bound but two do not: two requests take 3800 ms. A bound applied to each
    // request separately would therefore fail the check on the click.
    keyring->AnswerAfter([] { return platform::Millis(1900); });
    control::BoundedSecretService bounded(keyring, control::kKeyringAnswerBound);
    // Each pass has its own key directory, so a key file written in the first pass cannot help the
    // second.
    const std::filesystem::path keys =
        temp_.path() / (other_copy_holds_the_lock ? "locked-keys" : "slow-keys");
    control::KeyringOrKeyFileStore seal_with(bounded, keys);
    control::KeyringStore keyring_keys(bounded, keys);
    control::KeyFileStore file_keys(keys);
    const control::ScopedAuthOverrides this_copy(&seal_with, {&keyring_keys, &file_keys},
                                                 {'h', 'o', 's', 't'},
                                                 [] { return std::uint64_t{1'800'000'000}; });
    std::filesystem::create_directory(keys);
    std::filesystem::permissions(keys, std::filesystem::perms::owner_all);
    std::optional<control::testing::LockOfAnotherCopy> other_copy;
    if (other_copy_holds_the_lock) {
      other_copy.emplace(keys / "keyring.lock");
      ASSERT_TRUE(other_copy->held());
    }
    // Without this the second pass would open with the first pass's login filled in and "remember"
    // ticked, and the click on remember_opt would untick it. On the first pass there is no file
    // and remove does nothing.
    std::filesystem::remove(settings());

    auto w = OpenWindow();
    Type(*w, "username_edit", "installer");
    Type(*w, "password_edit", "right-pw");
    ClickOn(*w, "remember_opt");
    const platform::TimePoint pressed = clock.Now();
    ClickOn(*w, "ok_btn");
    const auto waited = std::chrono::duration_cast<platform::Millis>(clock.Now() - pressed);
    EXPECT_LE(waited, control::kKeyringAnswerBound)
        << "the window froze " << waited.count() << " ms";
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Result(*w), 1u);
    // Expected in both passes: even with the lock free, a keyring this slow uses up the single
    // bound, and the key file takes over.
    EXPECT_EQ(seal_with.Kind(), control::KeyStoreKind::kKeyFile);
    w.reset();
    other_copy.reset();
    keyring->LetGo();
    control::LoginCacheRecord record;
    ASSERT_TRUE(control::LoadAuthCache(settings(), record));
    EXPECT_EQ(record.user_name, u"installer");
  }
}

// The start reads the remembered login and, finding none to use, opens the
// window told so. On a keyring that answers each request after 1.9 s, a
// login it cannot open now (a late store replaced its keyring key, so it is
// kept) then costs the start one wait, not a second one as the window opens;
// opened by the user, the window reads the login itself, within one bound.
TEST_F(LoginWnd, told_that_no_remembered_login_was_found_the_window_does_not_ask_the_keyring) {
  platform::ManualClock clock;
  platform::ScopedClockOverride use_clock(clock);
  const control::testing::ScopedSessionBus bus;
  const auto keyring = std::make_shared<control::testing::ScriptedKeyring>();
  control::BoundedSecretService bounded(keyring, control::kKeyringAnswerBound);
  const std::filesystem::path keys = temp_.path() / "keyring-keys";
  control::KeyringStore keyring_keys(bounded, keys);
  control::KeyFileStore file_keys(keys);
  const control::ScopedAuthOverrides in_keyring(&keyring_keys, {&keyring_keys, &file_keys},
                                                {'h', 'o', 's', 't'},
                                                [] { return std::uint64_t{1'800'000'000}; });
  // The keyring still answers at once here, so preparing the login costs no time and its key goes
  // into the keyring.
  Remember(u"installer", u"right-pw");
  std::string why;
  // Replaces the key that sealed the login, so the blob stays in the file but can no longer be
  // opened.
  ASSERT_TRUE(keyring->Store(std::string(64, 'a'), why, nullptr, platform::TimePoint::max()));
  const std::string blob = Blob();
  // Slowed down after the preparation, so the waits measured below belong to opening the window.
  keyring->AnswerAfter([] { return platform::Millis(1900); });

  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "told" : "opened by the user");
    // The counter runs on over both passes and the preparation, so each pass compares the
    // difference from here.
    const int asked = keyring->asked();
    const platform::TimePoint opening = clock.Now();
    auto w = std::make_unique<CLoginWnd>();
    w->SetDevice(link_.get());
    w->SetSettingsFile(settings());
    // Has to come before Open, where the read would otherwise take place; this is why the window
    // is not built by OpenWindow().
    if (told) w->SetRememberedLoginRead();
    ASSERT_TRUE(w->Open({}));
    const auto waited = std::chrono::duration_cast<platform::Millis>(clock.Now() - opening);
    // When told, the window sends no request and 0 ms pass. When opened by the user it sends one,
    // which takes 1900 ms and stays inside the bound.
    EXPECT_EQ(keyring->asked() - asked, told ? 0 : 1);
    EXPECT_LE(waited, told ? platform::Millis(0) : control::kKeyringAnswerBound)
        << "the window waited " << waited.count() << " ms to open";
    EXPECT_FALSE(w->remembered());
    EXPECT_EQ(w->GetPaintManager().FindControl("username_edit")->GetText(), "");
    // A login that cannot be opened now must not be erased, since its key may be available again
    // later.
    EXPECT_EQ(Blob(), blob) << "kept for the next sign-in";
    ClickOn(*w, "cancel_btn");
    EXPECT_EQ(Result(*w), 0u);
  }
  keyring->LetGo();
}

TEST_F(LoginWnd, the_password_never_reaches_the_log_or_the_settings) {
  OpenProtectedUnit();
  // Capturing starts before the window exists, so whatever it logs while opening, signing in and
  // storing the login is searched.
  ui::testing::CapturedLog log;
  auto w = OpenWindow();
  Type(*w, "username_edit", "installer");
  Type(*w, "password_edit", "right-pw");
  ClickOn(*w, "remember_opt");
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(Result(*w), 1u);
  EXPECT_EQ(log.Text().find("right-pw"), std::string::npos);
  std::ifstream in(settings());
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty or missing file would satisfy the search below without proving anything.
  EXPECT_FALSE(file.empty());
  EXPECT_EQ(file.find("right-pw"), std::string::npos);
}

TEST_F(LoginWnd, input_is_checked_before_anything_is_sent) {
  OpenProtectedUnit();
  const struct {
    const char* user;
    const char* password;
    const char* message;
  } cases[] = {
      {"", "pw", "${auth_username_empty}"},
      {"installer", "", "${auth_password_empty}"},
  };
  for (const auto& c : cases) {
    boxes_.shown.clear();
    boxes_.titles.clear();
    auto w = OpenWindow();
    Type(*w, "username_edit", c.user);
    Type(*w, "password_edit", c.password);
    ClickOn(*w, "ok_btn");
    EXPECT_EQ(boxes_.shown, (std::vector<std::string>{c.message}));
    EXPECT_EQ(boxes_.titles, (std::vector<std::string>{"${auth_info}"})) << "titled as the window";
    // A failed check shows its box and leaves the window open, so the user can correct the entry.
    EXPECT_EQ(Result(*w), kStillOpen);
  }
  // Checked once after both cases: neither of them may have reached the unit.
  EXPECT_TRUE(Received(emulator::mcu::kHandshake).empty());
}

TEST_F(LoginWnd, the_remembered_login_fills_the_window_and_reaches_the_link) {
  Remember(u"installer", u"right-pw");
  auto w = OpenWindow();
  EXPECT_TRUE(w->remembered());
  EXPECT_EQ(w->GetPaintManager().FindControl("username_edit")->GetText(), "installer");
  EXPECT_EQ(w->GetPaintManager().FindControl("password_edit")->GetText(), "right-pw");
  EXPECT_TRUE(w->GetPaintManager().FindControlAs<kit::COptionUI>("remember_opt")->IsSelected());
  // The token is in the link as soon as the window is open, before any button is pressed.
  EXPECT_EQ(static_cast<std::uint32_t>(link_->login_token()), Auth(u"installer", u"right-pw"));
  ClickOn(*w, "cancel_btn");
  EXPECT_EQ(Result(*w), 0u);
}

TEST_F(LoginWnd, management_rows_exist_only_on_the_managed_model) {
  Remember(u"installer", u"right-pw");
  {
    auto w = OpenWindow();
    EXPECT_FALSE(Shown(*w, "auth_manage_row"));
    EXPECT_FALSE(Shown(*w, "auth_no_password_row"));
    EXPECT_FALSE(Shown(*w, "change_password_btn"));
  }
  // Remembered login and settings file are the same as in the block above, so the rows that appear
  // now come from the model alone.
  UseModel(167);
  auto w = OpenWindow();
  EXPECT_TRUE(Shown(*w, "auth_manage_row"));
  EXPECT_FALSE(Shown(*w, "auth_no_password_row"));
  ClickOn(*w, "remember_opt");  // unticked: no management without a remembered login
  EXPECT_FALSE(Shown(*w, "auth_manage_row"));
  // The way to go on without a password takes the place of the management row once the login is no
  // longer to be remembered.
  EXPECT_TRUE(Shown(*w, "no_password_btn"));
}

TEST_F(LoginWnd, changing_the_password_sends_both_values_and_remembers_the_new_one) {
  UseModel(167);
  OpenProtectedUnit();
  Remember(u"installer", u"right-pw");
  // The link is already logged in with the old password when the window opens, as it would be when
  // a user comes to change it.
  HandshakeAs(u"installer", u"right-pw");
  auto w = OpenWindow();
  ClickOn(*w, "change_password_btn");
  EXPECT_EQ(w->mode(), 1);
  EXPECT_TRUE(Shown(*w, "auth_new_password_row"));
  EXPECT_FALSE(Shown(*w, "auth_password_row"));

  Type(*w, "new_password_edit", "New-pw");
  Type(*w, "confirm_password_edit", "new-pw");
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"${auth_password_mismatch}"}))
      << "the repetition must match exactly, letter case included";
  // The mismatch is found in the window itself, so the unit has seen no command yet.
  EXPECT_TRUE(Received(emulator::mcu::kPasswordControl).empty());

  Type(*w, "confirm_password_edit", "New-pw");
  boxes_.answers = {1};  // confirm the change
  ClickOn(*w, "ok_btn");
  EXPECT_EQ(boxes_.shown.back(), "${auth_confirm_change_device}");
  EXPECT_EQ(boxes_.titles, (std::vector<std::string>(2, "${auth_change_password}")))
      << "titled as the window is";
  EXPECT_EQ(Result(*w), 1u);
  ASSERT_EQ(Received(emulator::mcu::kPasswordControl).size(), 1u);
  // Ten bytes: 1, the action, then four bytes each for the old and the new auth value. Removing a
  // password uses the same layout with action 2.
  EXPECT_EQ(Received(emulator::mcu::kPasswordControl)[0].payload,
            (std::vector<std::uint8_t>{1, 1, BE(Auth(u"installer", u"right-pw")),
                                       BE(Auth(u"installer", u"New-pw"))}))
      << "action 1 with the old and the new auth value";
  // The change must arrive in three places, the unit, the settings file and the link; one left
  // behind would offer the old password at the next connection.
  EXPECT_EQ(unit_->Config().password, Auth(u"installer", u"New-pw"));
  control::LoginCacheRecord record;
  ASSERT_TRUE(control::LoadAuthCache(settings(), record));
  EXPECT_EQ(record.password, u"New-pw");
  EXPECT_EQ(link_->login_password(), u"New-pw");
}

TEST_F(LoginWnd, a_refused_password_command_changes_nothing) {
  UseModel(167);
  OpenProtectedUnit();
  Remember(u"installer", u"right-pw");
  HandshakeAs(u"installer", u"right-pw");
  // Replaces the unit's own handling of the command, so it answers busy and its stored password is
  // not touched.
  unit_->SetHandler(static_cast<std::uint8_t>(emulator::Group::kMcu),
                    emulator::mcu::kPasswordControl, emulator::Op::kSet,
                    [](emulator::CommandContext& ctx) {
                      ctx.Ack(static_cast<std::uint8_t>(emulator::PasswordStatus::kBusy));
                    });
  const std::string blob = Blob();
  auto w = OpenWindow();
  // No answer is queued, so the confirmation is accepted and the command really goes out; the
  // second box reports the unit's refusal.
  ClickOn(*w, "forget_password_btn");
  EXPECT_EQ(boxes_.shown,
            (std::vector<std::string>{"${auth_confirm_forget_device}", "${auth_device_busy}"}));
  EXPECT_EQ(Result(*w), kStillOpen);
  EXPECT_EQ(Blob(), blob) << "the remembered login stays";
  EXPECT_EQ(link_->login_password(), u"right-pw");
}

TEST_F(LoginWnd, removing_the_password_clears_the_unit_the_link_and_the_cache) {
  UseModel(167);
  OpenProtectedUnit();
  Remember(u"installer", u"right-pw");
  HandshakeAs(u"installer", u"right-pw");
  auto w = OpenWindow();
  // Covers the first click alone. The second click finds the queue empty and is confirmed.
  boxes_.answers = {0};  // first declined: nothing happens
  ClickOn(*w, "forget_password_btn");
  EXPECT_TRUE(Received(emulator::mcu::kPasswordControl).empty());
  ClickOn(*w, "forget_password_btn");
  EXPECT_EQ(Result(*w), 1u);
  ASSERT_EQ(Received(emulator::mcu::kPasswordControl).size(), 1u);
  // The new value is sent as four zero bytes, since there is no new password.
  EXPECT_EQ(Received(emulator::mcu::kPasswordControl)[0].payload,
            (std::vector<std::uint8_t>{1, 2, BE(Auth(u"installer", u"right-pw")), 0, 0, 0, 0}));
  // The unit ends with no password at all, which is not the same as a stored value of zero.
  EXPECT_EQ(unit_->Config().password, std::nullopt);
  EXPECT_TRUE(Blob().empty());
  EXPECT_EQ(link_->login_token(), 0);
  EXPECT_TRUE(link_->login_user_name().empty());
}

// Removing the password cannot be undone: on the unit and on this computer
// alone it is asked in the warning look, the button naming the act; a
// refusal changes nothing.
TEST_F(LoginWnd, removing_the_password_is_asked_in_the_warning_look) {
  UseModel(167);
  const struct {
    bool unit;
    const char* asked;
  } cases[] = {{true, "${auth_confirm_forget_device} ${auth_forget_password}"},
               {false, "${auth_confirm_forget_local} ${auth_forget_local}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    boxes_.warnings.clear();
    Remember(u"installer", u"right-pw");
    if (c.unit) {
      OpenProtectedUnit();
      HandshakeAs(u"installer", u"right-pw");
    } else {
      // Closes the link the first case opened, so the window has no unit and asks about this
      // computer alone.
      link_->CloseHIDDevice(false);
    }
    auto w = OpenWindow();
    boxes_.answers = {0};
    ClickOn(*w, "forget_password_btn");
    EXPECT_EQ(boxes_.warnings, std::vector<std::string>{c.asked});
    EXPECT_EQ(Result(*w), kStillOpen);
    EXPECT_FALSE(Blob().empty()) << "refused: the remembered login stays";
  }
  // Looks back over both cases: the declined question on the open unit must not have sent a
  // command either.
  EXPECT_TRUE(Received(emulator::mcu::kPasswordControl).empty());
}

// Each question the window asks names its act on its accept button, never a
// plain OK: going on without a password, and changing the password on the
// unit or on this computer alone. Declined, each changes nothing.
TEST_F(LoginWnd, each_question_names_its_act) {
  UseModel(167);
  enum class Ask { kNoPassword, kChangeOnUnit, kChangeHere };
  const struct {
    Ask ask;
    const char* text;
    const char* act;
  } cases[] = {
      {Ask::kNoPassword, "${auth_confirm_no_password}", "${continue}"},
      {Ask::kChangeOnUnit, "${auth_confirm_change_device}", "${auth_change_password}"},
      {Ask::kChangeHere, "${auth_confirm_change_local}", "${auth_change_password}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every pass starts without a unit, which is already what kChangeHere needs; the other two
    // open the link again.
    link_->CloseHIDDevice(false);
    if (c.ask == Ask::kNoPassword) {
      // This case has to run first. Later passes give the unit a password and write a remembered
      // login, and with one remembered the no-password row is hidden.
      link_->OpenUSBHIDDevice(bus_.PathOf(*unit_));  // a unit without a password
    } else {
      Remember(u"installer", u"right-pw");
      if (c.ask == Ask::kChangeOnUnit) {
        OpenProtectedUnit();
        HandshakeAs(u"installer", u"right-pw");
      }
    }
    auto w = OpenWindow();
    // Cleared after opening, so the comparison sees the single question that the clicks below
    // bring up.
    boxes_.shown.clear();
    boxes_.acts.clear();
    boxes_.answers = {0};
    if (c.ask == Ask::kNoPassword) {
      ClickOn(*w, "no_password_btn");
    } else {
      ClickOn(*w, "change_password_btn");
      Type(*w, "new_password_edit", "New-pw");
      Type(*w, "confirm_password_edit", "New-pw");
      ClickOn(*w, "ok_btn");
    }
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{c.text});
    EXPECT_EQ(boxes_.acts, std::vector<std::string>{c.act});
    EXPECT_EQ(Result(*w), kStillOpen) << "declined: the window stays";
    EXPECT_TRUE(Received(emulator::mcu::kPasswordControl).empty());
  }
}

TEST_F(LoginWnd, no_password_asks_first_then_connects_with_no_auth_value) {
  UseModel(167);
  link_->OpenUSBHIDDevice(bus_.PathOf(*unit_));  // a unit without a password
  // A leftover login shows that going on without a password empties the link's user name and token
  // instead of leaving the old ones.
  link_->SetLogin(0x2222, u"old", u"old-pw");
  auto w = OpenWindow();
  ASSERT_TRUE(Shown(*w, "no_password_btn"));
  boxes_.answers = {0};
  ClickOn(*w, "no_password_btn");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"${auth_confirm_no_password}"}));
  EXPECT_TRUE(Received(emulator::mcu::kHandshake).empty()) << "declined: nothing happens";
  ClickOn(*w, "no_password_btn");
  EXPECT_EQ(Result(*w), 1u);
  ASSERT_EQ(Received(emulator::mcu::kHandshake).size(), 1u);
  // The same five-byte handshake as for a login, with zero as the auth value.
  EXPECT_EQ(Received(emulator::mcu::kHandshake)[0].payload,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(link_->login_token(), 0);
  EXPECT_TRUE(link_->login_user_name().empty());
}

TEST(AuthDeviceErrorTextTest, every_result_code_has_its_text) {
  // Codes 1, 2 and 10 share the general failure text, while 3 to 9 each have their own.
  const std::pair<int, const char*> cases[] = {
      {1, "${auth_device_operation_failed}"},
      {2, "${auth_device_operation_failed}"},
      {3, "${auth_device_handshake_required}"},
      {4, "${auth_device_unsupported}"},
      {5, "${auth_device_hash_mismatch}"},
      {6, "${auth_device_no_password}"},
      {7, "${auth_device_storage_error}"},
      {8, "${auth_device_busy}"},
      {9, "${auth_device_timeout}"},
      {10, "${auth_device_operation_failed}"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(AuthDeviceErrorText(code), text) << code;
}

}  // namespace
}  // namespace velmox::service
