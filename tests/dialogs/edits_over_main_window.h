// The connected main window with every dialog registered, on a model that
// has every window, and the moves a user makes in a value edit of the main
// page or of a window its launcher opens: the focus brought in by a click or
// by Tab, the window worked while its modal loop runs, the unit's writes
// taken from the emulator's frame log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/edit.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/dialogs_over_main_window.h"
#include "tests/dialogs/effect_fixture.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"
#include "ui/window_table.h"

namespace velmox::dialogs::testing {

class EditsOverMainWindow : public DialogsOverMainWindow {
 public:
  using Opener = kit::UINT (*)(kit::HWND, control::EqualizerManager&);

 protected:
  // The writes the unit received since the last call: "group/command: payload".
  std::vector<std::string> Writes() { return TakeWrites(unit_); }

  // The focus on the tab stop before `edit`, then Tab.
  static void TabInto(kit::WindowImplBase& w, kit::CEditUI& edit) {
    kit::CPaintManagerUI& pm = w.GetPaintManager();
    std::vector<kit::CControlUI*> stops;
    pm.GetRoot()->FindControl([&](kit::CControlUI* c) {
      if (c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled() &&
          (c->GetControlFlags() & kit::UIFLAG_TABSTOP) != 0) {
        stops.push_back(c);
      }
      return false;
    });
    const auto at = std::find(stops.begin(), stops.end(), &edit);
    ASSERT_NE(at, stops.end()) << edit.GetName() << " is no tab stop";
    pm.SetFocus(at == stops.begin() ? stops.back() : *(at - 1));
    kit::testing::Key(w, kit::VK_TAB);
    ASSERT_EQ(pm.GetFocus(), &edit) << "Tab reaches " << edit.GetName();
  }

  // A click into `edit`, the focus taken away from it first so that the
  // click is what brings it; what the focus leaving sent is dropped.
  void ClickInto(ui::CMainWnd& main, kit::WindowImplBase& w, kit::CEditUI& edit) {
    w.GetPaintManager().SetFocus(nullptr);
    Settle(main);
    Writes();
    kit::testing::Click(w, kit::testing::Centre(edit));
    ASSERT_EQ(w.GetPaintManager().GetFocus(), &edit) << "the click focuses " << edit.GetName();
  }

  // The open window `window` names: a window of the program's table by its
  // C++ type ("CCompressorWnd"), which must be the one its class name
  // finds (the compressor and the custom EQ share the class "CustomEqWnd"),
  // or else a window class name. Null while none is open; a window of that
  // class but of another type fails the test and is closed.
  static kit::WindowImplBase* OpenWindowNamed(std::string_view window) {
    const ui::WindowClassInfo* info = nullptr;
    for (const ui::WindowClassInfo& c : ui::kWindowClasses) {
      if (c.type == window) info = &c;
    }
    auto* w = dynamic_cast<kit::WindowImplBase*>(
        kit::CWindowWnd::FromHandle(kit::FindWindowByClass(info ? info->class_name : window)));
    if (!w || !info) return w;
    const auto* dialog = dynamic_cast<const ui::DialogBase*>(w);
    if (dialog && dialog->ClassInfo().type == window) return w;
    ADD_FAILURE() << "the launcher opened "
                  << (dialog ? dialog->ClassInfo().type : std::string_view("another window"))
                  << ", not the window named " << window;
    w->Close(0);
    return nullptr;
  }

  // Runs `work` in the window `window` names (see OpenWindowNamed) that `open` opens
  // from the main window, once its control `ready` is there, while its
  // modal loop runs, then closes it; with no opener, in the main window
  // itself. What the window sent after `work` returned (while it closed) is
  // dropped.
  void InWindow(ui::CMainWnd& main, const char* window_class, Opener open, const char* ready,
                const std::function<void(kit::WindowImplBase&)>& work) {
    if (!open) {
      work(main);
      return;
    }
    bool ran = false;
    int tries = 0;
    ModalDriver driver;
    driver.Then([&] {
      kit::WindowImplBase* w = OpenWindowNamed(window_class);
      if (++tries > 400) {
        ADD_FAILURE() << "the window " << window_class << " never showed";
        if (w) w->Close(0);
        return true;
      }
      if (!w || !w->GetPaintManager().FindControl(ready)) return false;
      ran = true;
      work(*w);
      w->Close(0);
      return true;
    });
    open(main.GetHWND(), main.manager());
    Settle(main);
    EXPECT_TRUE(ran) << window_class;
    Writes();
  }

  model::ScopedModelTableForTest model_{{EveryWindowModel()}};
};

}  // namespace velmox::dialogs::testing
