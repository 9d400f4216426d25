// Drives modal windows as a user does: a hidden owner window whose timer
// runs a queue of steps while a window's modal loop runs. Each step returns
// true when it is done (the next step then runs at the next tick); a step
// still running inside a modal loop lets the following steps run meanwhile.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "kit/edit.h"
#include "kit/list.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "platform/messages.h"

namespace velmox::dialogs::testing {

// The compiled-in model with the switch of every effect window and of the
// noise threshold on, so every window the launchers know can open.
inline model::ModelConfig EveryWindowModel() {
  model::ModelConfig m = model::CompiledInModel();
  m.mENABLE_KTV = true;
  m.mENABLE_COMPRESSOR = true;
  m.mENABLE_COMPRESSOR2 = true;
  m.mENABLE_COMPRESSOR_ON = true;
  m.mENABLE_CS_AUTO = true;
  m.mENABLE_CUSTOM_EQ = true;
  m.mENABLE_POWEROFF_DELAY = true;
  m.mENABLE_NOISE_THRESHOLD = true;
  return m;
}

class ModalDriver : public kit::testing::TestWindow {
 public:
  static constexpr std::uintptr_t kTimer = 91;
  ModalDriver() : TestWindow(R"(<Window size="50,50"><Control/></Window>)", "ModalDriver") {
    CreateHidden();
    platform::SetTimer(GetHWND(), kTimer, platform::Millis(5));
  }
  ~ModalDriver() override { DestroyWindow(); }

  std::deque<std::function<bool()>> steps;
  bool Done() const { return steps.empty(); }

  // The open window whose title (instance name) is `title`, as a T.
  template <class T = kit::WindowImplBase>
  static T* Window(std::string_view title) {
    return dynamic_cast<T*>(kit::CWindowWnd::FromHandle(kit::FindWindowByTitle(title)));
  }
  // The open window of window class `class_name`, as a T.
  template <class T = kit::WindowImplBase>
  static T* WindowOfClass(std::string_view class_name) {
    return dynamic_cast<T*>(kit::CWindowWnd::FromHandle(kit::FindWindowByClass(class_name)));
  }
  // Clicks control `name` of the window titled `title`; false while absent.
  static bool ClickIn(std::string_view title, std::string_view name) {
    auto* w = Window(title);
    kit::CControlUI* c = w ? w->GetPaintManager().FindControl(name) : nullptr;
    if (!c) return false;
    // Where the control is now (a window that resized itself has not
    // painted yet).
    w->GetPaintManager().UpdateLayout();
    kit::testing::Click(*w, kit::testing::Centre(*c));
    return true;
  }
  // Step helpers.
  void Then(std::function<bool()> step) { steps.push_back(std::move(step)); }
  void ThenClick(std::string title, std::string name) {
    Then([title, name] { return ClickIn(title, name); });
  }
  // Selects row `index` of list `list` in the window titled `title`, then
  // clicks its control `button`.
  void ThenSelectAndClick(std::string title, std::string list, int index, std::string button) {
    Then([title, list, index, button] {
      auto* w = Window(title);
      auto* rows = w ? w->GetPaintManager().FindControlAs<kit::CListUI>(list) : nullptr;
      if (!rows) return false;
      rows->SelectItem(index);
      return ClickIn(title, button);
    });
  }
  // Types `text` into the name prompt and confirms it.
  void ThenName(std::string text) {
    Then([text] {
      auto* w = Window("namemsgwnd");
      if (!w) return false;
      auto* edit = w->GetPaintManager().FindControlAs<kit::CEditUI>("name_edt");
      if (!edit) return false;
      kit::testing::TypeInto(*w, *edit, text);
      return ClickIn("namemsgwnd", "confirm_btn");
    });
  }

 protected:
  kit::LRESULT HandleCustomMessage(kit::UINT uMsg, kit::WPARAM wParam, kit::LPARAM,
                                   bool& bHandled) override {
    bHandled = false;
    if (uMsg != kit::WM_TIMER || wParam != kTimer) return 0;
    bHandled = true;
    if (steps.empty()) return 0;
    // Taken off before it runs: a step that opens a modal window (a click
    // on a button that asks a question) keeps running while the next ticks
    // work that window with the following steps.
    std::function<bool()> step = std::move(steps.front());
    steps.pop_front();
    if (!step()) steps.push_front(std::move(step));
    return 0;
  }
};

}  // namespace velmox::dialogs::testing
