// The main page's handlers that act on the window itself (menus, windows
// opened through their launchers, the device and login buttons): one member
// per handler that a dispatch row names.
#pragma once

#include <string>

#include "kit/notify.h"

namespace velmox::ui {

class CMainWnd;

class MainWindowHandlers {
 public:
  // `index` is the sender's "userdata" read as leading digits.
  MainWindowHandlers(CMainWnd& window, kit::TNotifyUI& msg, int index)
      : wnd_(window), msg_(msg), index_(index) {}

  void ShowFreqSettingMenu();
  void ShowLinkGroupMenu();
  void ShowDelayLinkGroupMenu();
  void ConnectDSP();
  void ToggleAutoSave();
  void LoadSceneFromAutoSave();
  void ShowOptionMenu();
  void ShowModelMenu();
  void ShowSceneMenu();
  void ShowSourceMenu();
  void ShowAdvanceMenu();
  void ShowLoginDialog();
  void SetCurChannelChange();
  void EditDeviceName();
  void CommitDeviceName();
  void SetDevice();
  void ShowCustomEqDialog();
  void ShowCompressorDialog();
  void ShowNoiseGateDialog();
  void ShowNoiseThresholdDialog();
  void ShowMixer();
  void OnDebugButton();
  void OnMcuCmdDebugButton();
  void ShowAutoCalDialog();
  void ImportFilterSettings();
  void ToggleEqMode();

 private:
  const std::string& Name() const;
  // Opens a channel strip's menu `file` for the sender's channel.
  void OpenChannelMenu(const char* file);

  CMainWnd& wnd_;
  kit::TNotifyUI& msg_;
  int index_;
};

using WindowHandler = void (MainWindowHandlers::*)();

}  // namespace velmox::ui
