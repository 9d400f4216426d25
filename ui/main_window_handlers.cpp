// The main page's handlers that act on the window itself.
#include "ui/main_window_handlers.h"

#include "control/equalizer_manager.h"
#include "kit/button.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "ui/launchers.h"
#include "ui/main_wnd.h"

namespace velmox::ui {

using platform::LogPrint;

// The sender's name doubles as the menu anchor: the window looks the control up again by this name
// to place the menu beside it.
const std::string& MainWindowHandlers::Name() const {
  return msg_.pSender->GetName();
}

void MainWindowHandlers::OpenChannelMenu(const char* file) {
  // The channel is stored in the window before the menu opens, because index_ belongs to this
  // handler object and not to the window that owns the menu.
  wnd_.menu_channel_ = index_;
  control::MenuRequest request;
  request.skin_file = file;
  // The channel strip sits at the bottom of the window: its menus open upward.
  request.alignment = kit::CMenuWnd::kAlignLeft | kit::CMenuWnd::kAlignBottom;
  // ShowMenu takes the left edge of the sender for this flag, and its top edge for kAlignBottom,
  // so the menu's corner point is the sender's top-left.
  request.anchor_left = true;
  wnd_.ShowMenu(Name(), request);
  // ShowMenu builds a new menu object and leaves menu_ null when the skin file does not build, so
  // the channel can be set only afterwards and only behind this check.
  if (wnd_.menu_) wnd_.menu_->SetChannel(index_);
}

void MainWindowHandlers::ShowFreqSettingMenu() {
  wnd_.menu_channel_ = index_;
  wnd_.manager_->ShowFreqSettingMenu(Name(), index_);
}

void MainWindowHandlers::ShowLinkGroupMenu() {
  // The option only opens the menu; the group chosen there decides its state.
  if (auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender)) option->Selected(false, false);
  OpenChannelMenu("xml/link_group_menu.xml");
}

void MainWindowHandlers::ShowDelayLinkGroupMenu() {
  if (auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender)) option->Selected(false, false);
  OpenChannelMenu("xml/delay_link_group_menu.xml");
}

void MainWindowHandlers::ConnectDSP() {
  // A click passes true here, while the window's own first connection in ConnectFirstDevice passes
  // false.
  wnd_.manager_->ConnectDSP(true);
}

void MainWindowHandlers::ToggleAutoSave() {
  control::EqualizerManager& m = *wnd_.manager_;
  m.autosave_enabled = m.autosave_enabled ? 0 : 1;
  if (auto* option = dynamic_cast<kit::COptionUI*>(msg_.pSender)) {
    option->SelectAfterClick(m.autosave_enabled != 0);
  } else {
    // A sender that is no option is updated by name; Select also handles the program's own button
    // class.
    wnd_.Select(Name(), m.autosave_enabled != 0);
  }
  LogPrint("enableAutoSave %d\n", m.autosave_enabled);
  if (m.autosave_enabled) {
    // Saves at once, since the timer is set for 60000 ms and would leave the first minute without
    // a saved scene.
    m.AutoSaveScene();
    platform::SetTimer(wnd_.GetHWND(), AUTO_SAVE_TIMER, platform::Millis{60000});
  } else {
    platform::KillTimer(wnd_.GetHWND(), AUTO_SAVE_TIMER);
  }
}

void MainWindowHandlers::LoadSceneFromAutoSave() {
  const std::string label = msg_.pSender->GetText();
  // The button's text is the key of the scene to load, so a slot still showing the empty label has
  // nothing to load.
  if (label != control::kEmptyAutoSaveLabel) wnd_.manager_->LoadSceneFromAutoSave(label);
}

void MainWindowHandlers::ShowOptionMenu() {
  wnd_.manager_->ShowOptionMenu(Name());
}

void MainWindowHandlers::ShowModelMenu() {
  wnd_.manager_->ShowModelMenu(Name());
}

void MainWindowHandlers::ShowSceneMenu() {
  wnd_.manager_->ShowSceneMenu(Name());
}

void MainWindowHandlers::ShowSourceMenu() {
  wnd_.manager_->ShowSourceMenu(Name());
}

void MainWindowHandlers::ShowAdvanceMenu() {
  wnd_.ShowAdvanceMenu(Name());
}

void MainWindowHandlers::ShowLoginDialog() {
  wnd_.ShowLogin();
}

void MainWindowHandlers::SetCurChannelChange() {
  wnd_.manager_->SetCurChannelChange(index_);
}

void MainWindowHandlers::EditDeviceName() {
  wnd_.manager_->EditDeviceName();
}

void MainWindowHandlers::CommitDeviceName() {
  wnd_.manager_->CommitDeviceName();
}

void MainWindowHandlers::SetDevice() {
  wnd_.manager_->SetDevice();
}

void MainWindowHandlers::ShowCustomEqDialog() {
  // The namespace must be written out: inside this class the bare name finds the member itself,
  // which hides the launcher. The same holds for the other calls below that carry it.
  ui::ShowCustomEqDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::ShowCompressorDialog() {
  ui::ShowCompressorDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::ShowNoiseGateDialog() {
  ui::ShowNoiseGateDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::ShowNoiseThresholdDialog() {
  ui::ShowNoiseThresholdDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::ShowMixer() {
  ShowMixerDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::OnDebugButton() {
  ShowMemWrDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::OnMcuCmdDebugButton() {
  ShowMcuCmdDebugDialog(wnd_.GetHWND(), *wnd_.manager_);
}

void MainWindowHandlers::ShowAutoCalDialog() {
  wnd_.RunAutoCal();
}

void MainWindowHandlers::ImportFilterSettings() {
  // The window keeps ownership of the controller; the launcher gets a plain pointer.
  ui::ImportFilterSettings(wnd_.GetHWND(), wnd_.manager_.get());
}

void MainWindowHandlers::ToggleEqMode() {
  wnd_.manager_->ToggleEqMode();
}

}  // namespace velmox::ui
