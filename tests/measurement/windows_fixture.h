// The measurement windows against the emulated amplifier: the main window
// connected to one emulated unit (private settings, recorded message boxes),
// the measurement windows registered, a scripted file dialog, and helpers
// that read what the unit received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/frames.h"
#include "kit/file_dialog.h"
#include "kit/recording_canvas.h"
#include "kit_test_support.h"
#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "tests/ui/main_wnd_fixture.h"
#include "ui/controls/equalizer_ac.h"
#include "ui/launchers.h"

namespace velmox::measurement::testing {

using Bytes = std::vector<std::uint8_t>;

// Answers every file dialog with the next queued path (cancel when none).
class ScriptedFiles : public kit::FileDialogProvider {
 public:
  ScriptedFiles() { kit::SetFileDialogProvider(this); }
  ~ScriptedFiles() override { kit::SetFileDialogProvider(nullptr); }
  std::optional<std::filesystem::path> Run(const kit::FileDialogOptions& options) override {
    last = options;
    if (answers.empty()) return std::nullopt;
    auto next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  std::vector<std::filesystem::path> answers;
  kit::FileDialogOptions last;
};

// A hidden owner whose timer runs the queued steps in order while a modal
// window runs its loop: each step is tried on every tick until it returns
// true.
class StepOwner : public kit::testing::TestWindow {
 public:
  StepOwner() : TestWindow(R"(<Window size="50,50"><Control/></Window>)", "StepOwner") {}
  std::vector<std::function<bool()>> steps;
  // Steps are tried every `interval` of the clock (long intervals keep a
  // manual clock's jumps few).
  bool Start(platform::Millis interval = platform::Millis(10)) {
    return CreateHidden() && platform::SetTimer(GetHWND(), 91, interval);
  }
  ui::LRESULT HandleCustomMessage(ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM,
                                  bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != 91) return 0;
    bHandled = true;
    if (busy_) return 0;  // a step that opened a nested loop
    busy_ = true;
    while (next_ < steps.size() && steps[next_]()) ++next_;
    busy_ = false;
    if (next_ >= steps.size()) platform::KillTimer(GetHWND(), 91);
    return 0;
  }
  bool Done() const { return next_ >= steps.size(); }

 private:
  std::size_t next_ = 0;
  bool busy_ = false;
};

// The texts a window paints around its response chart `name`, inside the
// axes that hold it: under the plot (the frequencies) and left of it (the
// levels), and whether any two of them share pixels.
struct ChartAxisTexts {
  std::vector<kit::DrawCall> under, left;
  std::vector<std::string> Under() const { return Texts(under); }
  std::vector<std::string> Left() const { return Texts(left); }
  static std::vector<std::string> Texts(const std::vector<kit::DrawCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.text);
    return out;
  }
  bool crowded = false;
};

inline ChartAxisTexts PaintChartAxes(kit::CPaintManagerUI& pm, std::string_view name) {
  ChartAxisTexts out;
  auto* chart = dynamic_cast<ui::UIEqualizerAc*>(pm.FindControl(name));
  if (!chart || !chart->GetParent()) return out;
  kit::RecordingCanvas canvas;
  pm.Paint(canvas, {0, 0, 4000, 4000});
  const kit::Rect plot = chart->PlotRect();
  const kit::Rect around = chart->GetParent()->GetPos();
  std::vector<std::pair<int, int>> spans;
  std::vector<kit::Rect> boxes;
  for (const kit::DrawCall& c : canvas.Calls(kit::DrawOp::kDrawText)) {
    const int cy = (c.rect.top + c.rect.bottom) / 2;
    if (c.rect.left < around.left || c.rect.right > around.right || cy < around.top ||
        cy > around.bottom)
      continue;
    if (c.rect.top >= plot.bottom) {
      out.under.push_back(c);
    } else if (c.rect.right <= plot.left) {
      out.left.push_back(c);
    } else {
      continue;
    }
    // Where the characters lie, by the window's own text measure.
    const int w = pm.GetTextMeasurer().MeasureText(c.text, c.font, c.flags, 0).cx;
    int l = c.rect.left;
    if (c.flags & kit::TextFlags::kRight) l = c.rect.right - w;
    if (c.flags & kit::TextFlags::kCenter) l = (c.rect.left + c.rect.right - w) / 2;
    const kit::Rect box{l, cy - c.font.size / 2, l + w, cy + c.font.size / 2};
    for (const kit::Rect& other : boxes)
      if (!box.Intersect(other).IsEmpty()) out.crowded = true;
    boxes.push_back(box);
  }
  return out;
}

class MeasurementWindows : public ui::MainWindow {
 protected:
  void SetUp() override {
    ui::MainWindow::SetUp();
    dir_ = platform::TempDir::Create("measure-wnd");
    ASSERT_TRUE(dir_);
    ui::ClearDialogRegistry();
    RegisterMeasurementWindows();
  }
  void TearDown() override {
    ui::MainWindow::TearDown();
    ui::ClearDialogRegistry();
    model_.reset();
  }
  // Installs the compiled-in model changed by `change` (before Open).
  void UseModel(const std::function<void(model::ModelConfig&)>& change) {
    model::ModelConfig m = model::CompiledInModel();
    change(m);
    model_.emplace(std::vector<model::ModelConfig>{m});
  }
  std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
    const auto path = dir_->path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path Dir() const { return dir_->path(); }
  // Writes of `group`/`command` (any when -1) the unit received.
  std::vector<emulator::Frame> Received(int command = -1, int group = 1) {
    std::vector<emulator::Frame> out;
    for (const auto& f : unit_.Recorder().Received())
      if (f.group == group && f.op == 0xBB && (command < 0 || f.command == command))
        out.push_back(f);
    return out;
  }
  template <class F>
  bool WaitFrames(F done) {
    return WaitFor([&] { return done(); });
  }

  ScriptedFiles files_;
  std::optional<model::ScopedModelTableForTest> model_;

 private:
  std::optional<platform::TempDir> dir_;
};

}  // namespace velmox::measurement::testing
