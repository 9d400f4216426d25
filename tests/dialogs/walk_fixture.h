// What the page and window walks stand on: the main window connected to the
// emulated amplifier on the Qt backend (offscreen unless QT_QPA_PLATFORM
// names another platform), shown with the keyboard, with every dialog and
// measurement window registered, on a model the walk chooses (one that has
// every window, shaped into each channel-panel layout and skin).
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <optional>
#include <string>
#include <vector>

#include "measurement/windows/register_windows.h"
#include "model/model_config.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"

namespace velmox::dialogs::testing {

// The layouts and skins the models choose: the channel strip for four or
// six inputs, with the input mixer or without it (the four channel-panel
// layouts), and the mixer's channel names by source.
struct SkinVariant {
  const char* name;
  void (*shape)(model::ModelConfig&);
};
inline constexpr SkinVariant kSkins[] = {
    {"six inputs, the input mixer", [](model::ModelConfig&) {}},
    {"six inputs, the input mixer, channel names by source",
     [](model::ModelConfig& m) { m.mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = true; }},
    {"six inputs, no input mixer", [](model::ModelConfig& m) { m.mENABLE_INPUT_MIXER = false; }},
    {"four inputs, the input mixer",
     [](model::ModelConfig& m) {
       m.mMAX_INPUT_CHANNEL_NUMBER = m.mHI_INPUT_CHANNEL_NUMBER = m.mMIXER_MAX_INPUT_CH = 4;
       m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 4;
     }},
    {"four inputs, no input mixer",
     [](model::ModelConfig& m) {
       m.mMAX_INPUT_CHANNEL_NUMBER = m.mHI_INPUT_CHANNEL_NUMBER = m.mMIXER_MAX_INPUT_CH = 4;
       m.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 4;
       m.mENABLE_INPUT_MIXER = false;
     }},
};

class WalkOverMainWindow : public QtMainWindow {
 protected:
  void SetUp() override {
    QtMainWindow::SetUp();
    measurement::RegisterMeasurementWindows();
  }
  void TearDown() override {
    QtMainWindow::TearDown();
    model_.reset();
  }

  // The main window on `model` (a window open before is closed first),
  // connected, shown with the keyboard, its reads done.
  ui::CMainWnd& OpenOn(const model::ModelConfig& model) {
    if (wnd_) {
      wnd_->DestroyWindow();
      PumpAll();
      wnd_.reset();
    }
    model_.reset();
    model_.emplace(std::vector<model::ModelConfig>{model});
    ui::CMainWnd& main = OpenConnected();
    main.ShowWindow(true, true);
    WaitFor([] {
      QCoreApplication::processEvents();
      return QGuiApplication::focusWindow() != nullptr;
    });
    return main;
  }

  // The platform's messages and Qt's events, until neither has more.
  static void PumpAll() {
    Pump();
    QCoreApplication::processEvents();
    Pump();
  }

 private:
  std::optional<model::ScopedModelTableForTest> model_;
};

}  // namespace velmox::dialogs::testing
