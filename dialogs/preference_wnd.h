// The preferences window: whether linked output channels share phase and
// mute changes, and whether USB audio works as UDP or SCP. Each choice takes
// effect at once on the controller; nothing is written to the settings file.
#pragma once

#include "control/equalizer_manager.h"
#include "kit/button.h"
#include "ui/dialog_base.h"
#include "ui/launchers.h"

namespace velmox::dialogs {

using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

class CPreferenceWnd : public ui::DialogBase {
 public:
  CPreferenceWnd() : DialogBase(ui::WindowClass("CPreferenceWnd")) {}
  void SetManager(control::EqualizerManager* manager) { manager_ = manager; }

 protected:
  void InitControls() override;
  void OnClick(kit::TNotifyUI& msg) override;
  void Notify(kit::TNotifyUI& msg) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  void OnSelectChanged(kit::TNotifyUI& msg);

  control::EqualizerManager* manager_ = nullptr;
  kit::COptionUI* phase_ = nullptr;
  kit::COptionUI* mute_ = nullptr;
  kit::COptionUI* udp_ = nullptr;
  kit::COptionUI* scp_ = nullptr;
};

UINT ShowPreferenceWindow(HWND parent, control::EqualizerManager& manager);
UINT OpenPreferenceWindow(const ui::LaunchContext& ctx);

}  // namespace velmox::dialogs
