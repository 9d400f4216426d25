// Shared helpers of the Qt backend tests: the backend on the offscreen
// platform, a window built from inline layout text that records its
// notifications, running the loop until a condition holds, and replaying
// recorded drawing calls onto another canvas.
#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "kit/qt/qt_window.h"
#include "kit/recording_canvas.h"
#include "kit/window.h"

namespace velmox::kit::qt::testing {

// Starts the backend once per process (offscreen unless QT_QPA_PLATFORM is
// set).
void EnsureBackend();

// A window whose skin is the given layout; records "type:name" of every
// notification and counts its own timer ticks.
class TestWindow : public WindowImplBase {
 public:
  explicit TestWindow(std::string layout) : layout_(std::move(layout)) {}
  std::string_view GetWindowClassName() const override { return "QtTestWnd"; }
  std::string GetSkinFile() override { return layout_; }
  UINT GetClassStyle() const override { return class_style; }
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : std::string()));
    WindowImplBase::Notify(msg);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  HWND CreateShown(HWND parent = {});
  KitWidget* widget() const { return WidgetOf(GetHWND()); }
  // Client centre of a named control.
  QPoint CentreOf(std::string_view name);
  bool Noted(std::string_view note) const;

  std::vector<std::string> notes;
  int timer_ticks = 0;
  std::vector<UINT> custom_messages;
  std::function<void()> on_tick;
  std::function<void(UINT)> on_message;
  UINT class_style = 0;

 private:
  std::string layout_;
};

// Runs the kit's loop (and so Qt's) until `done` holds or `timeout_ms` of
// real time passed. Returns done().
bool RunUntil(const std::function<bool()>& done, int timeout_ms = 3000);
// Lets pending posted messages and native events run.
void Settle();

// Draws `calls` onto `canvas`, in order.
void Replay(const std::vector<DrawCall>& calls, Canvas& canvas);

// A white image of the given size.
QImage WhiteImage(int width, int height);

}  // namespace velmox::kit::qt::testing
