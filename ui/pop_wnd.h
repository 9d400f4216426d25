// A resizable popup window template with the usual caption buttons
// (skin "popup.xml"). Close ends the thread's message loop.
#pragma once

#include "ui/dialog_base.h"

namespace velmox::ui {

class CPopWnd : public DialogBase {
 public:
  CPopWnd() : DialogBase(WindowClass("CPopWnd")) {}
  const kit::MessageMap* GetMessageMap() const override;

  virtual void OnSelectChanged(kit::TNotifyUI& msg) { (void)msg; }
  virtual void OnItemSelect(kit::TNotifyUI& msg) { (void)msg; }

 protected:
  void InitControls() override;
  void OnButton(std::string_view name) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  kit::CControlUI* max_btn_ = nullptr;
  kit::CControlUI* restore_btn_ = nullptr;
  kit::CControlUI* min_btn_ = nullptr;
  kit::CControlUI* menu_btn_ = nullptr;
};

}  // namespace velmox::ui
