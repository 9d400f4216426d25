// The session fixture with a main page that also answers the file dialogs,
// the scene window, the autosave labels and the confirm box, and a scene
// window that keeps what the workers post to it.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "tests/control/session_fixture.h"

namespace velmox::control::testing {

class TransferView : public FakeView {
 public:
  std::optional<std::string> chosen_file;  // what every file dialog returns
  std::vector<std::string> dialogs;        // "open *.spf", "save *.wpf wpf"...
  std::vector<std::pair<int, std::string>> labels;
  bool confirm = true;

  std::optional<std::string> ChooseFile(FileDialogKind kind, std::string_view /*title*/,
                                        const std::vector<FileFilter>& filters,
                                        std::string_view extension) override {
    dialogs.push_back(std::string(kind == FileDialogKind::kOpen ? "open " : "save ") +
                      (filters.empty() ? "" : filters[0].pattern) +
                      (extension.empty() ? "" : " " + std::string(extension)));
    return chosen_file;
  }
  void RunSceneWindow(SceneWindowMode mode) override {
    calls.push_back(platform::Format("RunSceneWindow %d", static_cast<int>(mode)));
  }
  void SetAutoSaveLabel(int slot, std::string_view text) override {
    labels.emplace_back(slot, std::string(text));
  }
  void ShowProfile(const model::Profile& profile) override {
    FakeView::ShowProfile(profile);
    shown_at = platform::CurrentClock().Now();
  }
  std::optional<platform::TimePoint> shown_at;  // the last ShowProfile
  bool Confirm(std::string_view /*title*/, std::string_view text,
               std::string_view /*action*/) override {
    calls.push_back(platform::Format("Confirm %s", text));
    return confirm;
  }
};

// A window that keeps (message, wParam, lParam) of everything posted to it.
class RecordingWindow : public platform::MessageHandler {
 public:
  RecordingWindow() { hwnd = platform::CreateWindowHandle(*this); }
  ~RecordingWindow() override { platform::DestroyWindowHandle(hwnd); }
  platform::LRESULT HandleMessage(platform::Message& m) override {
    got.emplace_back(m.message, m.wParam, m.lParam);
    return 0;
  }
  int Count(platform::UINT message) const {
    int n = 0;
    for (const auto& g : got) n += std::get<0>(g) == message ? 1 : 0;
    return n;
  }
  platform::HWND hwnd;
  std::vector<std::tuple<platform::UINT, platform::WPARAM, platform::LPARAM>> got;
};

class TransferTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    folder_ = platform::TempDir::Create("transfer-test");
    ASSERT_TRUE(folder_.has_value());
  }
  void TearDown() override {
    SessionTest::TearDown();
    folder_.reset();
  }

  // A connected controller that shows its page on `tview`.
  bool StartConnected() {
    NewManager();
    const bool connected = ConnectFirst();
    manager->Init(&tview, window);
    return connected;
  }
  std::string File(const std::string& name) const { return (folder_->path() / name).string(); }
  int SeenSince(std::size_t from, platform::UINT message) const {
    return static_cast<int>(std::count(router.seen.begin() + static_cast<std::ptrdiff_t>(from),
                                       router.seen.end(), message));
  }
  // A value the unit holds for `scene`.
  double UnitValue(std::uint8_t command, std::uint8_t scene, int index) {
    double value = 0;
    unit.WithState([&](emulator::AmplifierState& s) {
      value = s.values.Get({1, command, scene, 0, static_cast<std::uint16_t>(index)});
    });
    return value;
  }

  TransferView tview;

 private:
  std::optional<platform::TempDir> folder_;
};

}  // namespace velmox::control::testing
