// Shared helpers of the kit tests: a window built from inline layout text,
// input injection, and zip fixtures written with minizip.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/edit.h"
#include "kit/paint_manager.h"
#include "kit/window.h"

namespace velmox::kit::testing {

// A dialog whose skin is the given layout text; records notifications.
class TestWindow : public WindowImplBase {
 public:
  explicit TestWindow(std::string layout, std::string class_name = "TestWnd")
      : layout_(std::move(layout)), class_name_(std::move(class_name)) {}
  std::string_view GetWindowClassName() const override { return class_name_; }
  std::string GetSkinFile() override { return layout_; }
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : std::string()));
    WindowImplBase::Notify(msg);
  }
  // Creates the window hidden at 0,0.
  HWND CreateHidden(HWND parent = {}) {
    return Create(parent, "testwnd", WS_POPUP, WS_EX_TOOLWINDOW);
  }

  std::vector<std::string> notes;

 private:
  std::string layout_;
  std::string class_name_;
};

// Input as the backend would send it.
void Click(CWindowWnd& w, Point pt);
void Press(CWindowWnd& w, Point pt);
void Release(CWindowWnd& w, Point pt);
void Move(CWindowWnd& w, Point pt);
void Wheel(CWindowWnd& w, Point pt, int lines);
void Key(CWindowWnd& w, WPARAM vk);
Point Centre(const CControlUI& c);
// Characters typed on the keyboard into the focused control: for each one
// the key-down (digits and letters have a virtual key), the character and
// the key-up, as the backend delivers them.
void TypeKeys(CWindowWnd& w, std::string_view text);
// `text` typed into `edit` as a user does: a click into it when it has no
// focus (the focus arriving selects its text), else Backspace over what it
// holds unless all of it is selected; then the keys. No Enter.
void TypeInto(CWindowWnd& w, CEditUI& edit, std::string_view text);

// The contrast ratio of two opaque colours (1 to 21; text reads from 4.5).
double Contrast(ARGB a, ARGB b);

// A zip archive of `files` (name -> content), members encrypted when
// `password` is not empty.
std::vector<std::uint8_t> MakeZip(const std::map<std::string, std::string>& files,
                                  const std::string& password = {});

}  // namespace velmox::kit::testing
