// The mixer's Reset warning on the Qt backend, as an installer meets it: the
// mixer opened from the main window on the emulated unit, its meters polled
// and redrawn beneath the box. The box the user sees is painted (its pixels
// read back from its native window hold its text and buttons) at each scale
// and in each language, and the routes go only when its Reset is clicked.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <set>

#include "dialogs/mixer_wnd.h"
#include "emulator/dsp_state.h"
#include "emulator/wire.h"
#include "kit/qt/qt_window.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/qt_main_window_fixture.h"
#include "ui/launchers.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"

namespace velmox::dialogs {
namespace {

using testing::ModalDriver;
using ui::CMainWnd;

// What the native window of `hwnd` shows now, as the screen has it.
QImage ShownPixels(kit::HWND hwnd) {
  kit::qt::KitWidget* widget = kit::qt::WidgetOf(hwnd);
  if (!widget || !widget->windowHandle() || !widget->windowHandle()->screen()) return {};
  return widget->windowHandle()->screen()->grabWindow(widget->winId()).toImage();
}

// The distinct colours inside `r` of `image`.
std::set<QRgb> ColoursIn(const QImage& image, const kit::Rect& r) {
  std::set<QRgb> colours;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.height()); ++y)
    for (int x = std::max(r.left, 0); x < std::min(r.right, image.width()); ++x)
      colours.insert(image.pixel(x, y) | 0xFF000000u);
  return colours;
}

// A click on `control` as the platform delivers it: queued to the native
// window and handled when the loop next takes Qt's events.
void ClickWidgetAt(kit::qt::KitWidget* widget, const kit::CControlUI& control) {
  const kit::Rect r = control.GetPos();
  const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const QPointF global = widget->mapToGlobal(at);
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                      Qt::LeftButton, Qt::LeftButton, {}));
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                      Qt::LeftButton, Qt::NoButton, {}));
}

class MixerResetBox : public testing::QtMainWindow {
 protected:
  void TearDown() override {
    QtMainWindow::TearDown();
    kit::CResourceManager::GetInstance().SelectLanguage("en");
  }
  // The unit's levels swing loud and quiet in turn (every 60 driver ticks),
  // so the meters fall frame by frame between its replies.
  void SwingLevels() {
    if (ticks_++ % 60 != 0) return;
    const double level = (ticks_ / 60) % 2 == 0 ? -12.0 : -70.0;
    unit_.WithState([level](emulator::AmplifierState& s) {
      for (int ch = 0; ch < 16; ++ch) {
        s.values.Set(emulator::DspKey(emulator::dsp::kInputNoise, 0, 0, ch), level);
        s.values.Set(emulator::DspKey(emulator::dsp::kOutputMeter, 0, 0, ch), level - 3.0 * ch);
      }
    });
  }
  long ticks_ = 0;
};

TEST_F(MixerResetBox, the_warning_is_painted_over_running_meters_and_its_reset_clears_the_routes) {
  CMainWnd& main = OpenConnected();
  ui::SkinMsgBoxService real_boxes;  // the boxes the user sees, not recorded ones
  model::ScopedMsgBoxService use_boxes(real_boxes);
  for (const char* language : {"en", "cn"}) {
    for (const int dpi : {96, 120, 144}) {
      SCOPED_TRACE(std::string(language) + ", DPI " + std::to_string(dpi));
      kit::CResourceManager::GetInstance().SelectLanguage(language);
      ui::ScopedScreenFitDpi scale([dpi] { return dpi; });
      model::Profile& profile = main.manager().profile();
      const int source = profile.source;
      profile.inputs[source][0] = 1;
      profile.inputMixVolume[source][0][0] = 100;

      long frames_at_box = -1;
      long frames_while_open = -1;
      std::set<QRgb> whole_colours, text_colours, button_colours;
      bool routes_kept_while_asked = false;
      ModalDriver driver;
      driver.Then([&] {
        SwingLevels();
        // The mixer is up and its meters have drawn a few frames.
        auto* w = ModalDriver::Window<CMixerWnd>("MixerWnd");
        kit::qt::KitWidget* widget = w ? kit::qt::WidgetOf(w->GetHWND()) : nullptr;
        if (!widget || w->meter_frames() < 2) return false;
        kit::CControlUI* reset = w->GetPaintManager().FindControl("btn_reset_input");
        if (!reset) return false;
        // The click opens the box; its modal loop runs inside this step.
        ClickWidgetAt(widget, *reset);
        return true;
      });
      driver.Then([&] {
        SwingLevels();
        auto* w = ModalDriver::Window<CMixerWnd>("MixerWnd");
        auto* box = ModalDriver::Window("msgwnd");
        kit::qt::KitWidget* widget = box ? kit::qt::WidgetOf(box->GetHWND()) : nullptr;
        if (!w || !widget || !widget->isVisible()) return false;
        // A few meter frames beneath the open box, then what it shows.
        if (frames_at_box < 0) frames_at_box = w->meter_frames();
        if (w->meter_frames() < frames_at_box + 4) return false;
        frames_while_open = w->meter_frames() - frames_at_box;
        const QImage shown = ShownPixels(box->GetHWND());
        if (shown.isNull()) return false;
        kit::CPaintManagerUI& pm = box->GetPaintManager();
        pm.UpdateLayout();
        whole_colours = ColoursIn(shown, {0, 0, shown.width(), shown.height()});
        if (kit::CControlUI* text = pm.FindControl("MessageText"))
          text_colours = ColoursIn(shown, text->GetPos());
        kit::CControlUI* confirm = pm.FindControl("confirm_btn");
        if (confirm) button_colours = ColoursIn(shown, confirm->GetPos());
        routes_kept_while_asked = main.manager().profile().inputs[source][0] == 1;
        // The user reads it and clicks Reset.
        if (confirm) ClickWidgetAt(widget, *confirm);
        return true;
      });
      driver.Then([] {
        auto* w = ModalDriver::Window("MixerWnd");
        return w && !ModalDriver::Window("msgwnd") && ModalDriver::ClickIn("MixerWnd", "closebtn");
      });
      ui::ShowMixerDialog(main.GetHWND(), main.manager());
      ASSERT_TRUE(driver.Done());
      EXPECT_GE(frames_while_open, 4) << "the meters ran beneath the box";
      EXPECT_GT(whole_colours.size(), 8u) << "the box shows " << whole_colours.size() << " colours";
      EXPECT_GT(text_colours.size(), 2u) << "no message text on the box";
      EXPECT_GT(button_colours.size(), 2u) << "no Reset button on the box";
      EXPECT_TRUE(routes_kept_while_asked) << "routes changed before the answer";
      EXPECT_EQ(main.manager().profile().inputs[source][0], 0) << "Reset did not clear the routes";
    }
  }
}

}  // namespace
}  // namespace velmox::dialogs
