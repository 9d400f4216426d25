// The main window against the emulated amplifier on the Qt backend (the
// offscreen platform unless QT_QPA_PLATFORM names another), with the
// program's dialogs registered.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QWindow>
#include <cstdlib>
#include <optional>

#include "dialogs/register_dialogs.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_window.h"
#include "tests/ui/main_wnd_fixture.h"

namespace velmox::dialogs::testing {

class QtMainWindow : public ui::MainWindow {
 protected:
  void SetUp() override {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    backend_.emplace(argc_, argv_);
    MainWindow::SetUp();
    RegisterDialogWindows();
  }
  void TearDown() override {
    MainWindow::TearDown();
    backend_.reset();
  }

 private:
  // The backend's command line outlives it.
  static inline int argc_ = 1;
  static inline char name_[] = "dialogs_qt_tests";
  static inline char* argv_[] = {name_, nullptr};
  std::optional<kit::qt::QtBackend> backend_;
};

// The native window a kit window is drawn in; none when it has none.
inline QWindow* NativeOf(kit::HWND hwnd) {
  kit::qt::KitWidget* widget = kit::qt::WidgetOf(hwnd);
  return widget ? widget->windowHandle() : nullptr;
}

// The file dialog shown now; none when none is.
inline QFileDialog* ShownFileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  }
  return nullptr;
}

}  // namespace velmox::dialogs::testing
