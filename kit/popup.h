// The popup windows of the kit: the combo box's drop-down list. Popups are
// created with WS_POPUP and WS_EX_TOOLWINDOW | WS_EX_TOPMOST, which tells the
// backend to treat them as popups (NativeWindowParams::popup_menu). A press
// outside one ends it (WindowImplBase::OnPressOutsidePopup); when the
// backend dismisses one (the application left) it sends the popup
// WM_KILLFOCUS and the popup closes itself.
#pragma once

#include <memory>
#include <vector>

#include "kit/window.h"

namespace velmox::kit {

class CComboUI;

class CComboWnd : public WindowImplBase {
 public:
  explicit CComboWnd(CComboUI& owner);
  // Creates and shows the list under the combo box.
  bool Open();
  // The item index of the row at a client point of the popup, -1 when none.
  // Hidden items take no row.
  int RowAt(Point pt);
  int GetTopRow() const { return top_row_; }
  int GetHotRow() const { return hot_row_; }
  // The combo box is going (with the window it is in): the list closes
  // without a word to it.
  void ForgetOwner() { owner_gone_ = true; }

  std::string_view GetWindowClassName() const override { return "ComboWnd"; }
  std::string GetSkinFile() override;
  std::unique_ptr<CControlUI> CreateControl(std::string_view pstrClass) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Escape closes the list, Enter chooses the row under the pointer.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  friend class CComboDropUI;
  void Choose(int row);
  // The indexes of the items the list shows, in order (hidden items left out).
  std::vector<int> ShownItems() const;
  CComboUI& owner_;
  bool owner_gone_ = false;
  int top_row_ = 0;
  int hot_row_ = -1;
};

}  // namespace velmox::kit
