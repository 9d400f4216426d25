// The main window's notifications, clicks and menu items.
#include <cstdlib>
#include <cstring>

#include "kit/button.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "platform/format.h"
#include "platform/log.h"
#include "ui/channel_editing_handlers.h"
#include "ui/focus_rings.h"
#include "ui/languages.h"
#include "ui/launchers.h"
#include "ui/main_dispatch_table.h"
#include "ui/main_window_handlers.h"
#include "ui/main_wnd.h"

namespace velmox::ui {
namespace {

using platform::LogPrint;

// substr clamps its count to the text's length, so a text shorter than the prefix compares unequal
// instead of reading past its end. The match is case-sensitive.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Channels pair up as 0/1, 2/3 and so on. Channel 5 gives pair 2; if bridgeOutputs[2] is set, 5 ^
// 1 adds channel 4 and the result is {5, 4}. Started from channel 4 it is {4, 5}: the channel
// asked for comes first.
std::vector<int> OutputItemChannels(const model::Profile& profile, int channel) {
  std::vector<int> channels{channel};
  const int pair = channel / 2;
  // The size test must stay ahead of the array read. A channel whose pair lies past the end of
  // bridgeOutputs is returned alone.
  if (pair >= 0 && pair < static_cast<int>(std::size(profile.bridgeOutputs)) &&
      profile.bridgeOutputs[pair] != 0) {
    channels.push_back(channel ^ 1);
  }
  return channels;
}

// Routes a notification by type. Clicks are not dispatched here, as OnClick runs Dispatch for
// them; the other types are dispatched here, then may move the focus and redraw the chart header.
// Except for the minimise button, everything ends in the base class's Notify.
void CMainWnd::Notify(kit::TNotifyUI& msg) {
  LogPrint("Notify %s\n", msg.sType);
  // The code below reads the sender's name and user data, so a notification without a sender goes
  // straight to the base class.
  if (!msg.pSender) {
    WindowImplBase::Notify(msg);
    return;
  }
  const std::string& name = msg.pSender->GetName();
  if (name == "minbtn" && msg.sType == "click") {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE);
    return;
  }
  if (msg.sType == "click") {
    if (kit::EqualsIgnoreCase(name, "web_btn_1")) {
      // The address comes from the control's user data; its visible text serves when that is
      // empty.
      const std::string& data = msg.pSender->GetUserData();
      OpenWebAddress(data.empty() ? msg.pSender->GetText() : data);
    }
  } else {
    if (msg.sType == "selectchanged") {
      LogPrint("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n", name,
               UserDataIndex(msg.pSender->GetUserData()));
    } else if (msg.sType == "dbclick") {
      LogPrint("on %s dbclick\n", name);
    }
    // Dispatch comes first because MoveFocus reads the current channel's band count afresh and so
    // sees a channel the handler has just selected. MoveFocus also reads msg.pSender again, so a
    // handler reached from here must not destroy the sending control.
    Dispatch(msg);
    MoveFocus(msg);
    // Whatever the handler changed (channel, mute, bypass, type) shows on
    // the chart's header.
    ShowChartHeader();
  }
  WindowImplBase::Notify(msg);
}

void CMainWnd::OnClick(kit::TNotifyUI& msg) {
  if (msg.pSender && msg.pSender->GetName() == "closebtn") {
    // Posted rather than sent, so this click has finished being handled before the close command
    // is processed.
    PostMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
    return;
  }
  Dispatch(msg);
}

// Looks up the handlers for the notification's type, sender, model and context, and runs them in
// the order they are returned. The lookup is made once, before the first handler runs, so a
// handler that switches channel does not change the context the others were matched with.
void CMainWnd::Dispatch(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender->GetName();
  DispatchContext context;
  context.current_channel = manager_->profile().currOutChannel;
  context.index = UserDataIndex(msg.pSender->GetUserData());
  for (const MainPageHandler& handler :
       MatchMainPageHandlers(msg.sType, name, model::CurrentModel(), context)) {
    if (const auto* window = std::get_if<WindowHandler>(&handler)) {
      // The variant holds a pointer to a member function and get_if returns a pointer to that,
      // hence the double star in the call: one reads the member pointer, the other calls through
      // it.
      MainWindowHandlers handlers(*this, msg, context.index);
      (handlers.**window)();
    } else {
      // The scope object must stay a named local: it ties the sender's name to the edit controls
      // until the handler below has returned. std::get throws for a third kind of handler, so
      // adding one to the variant needs its own branch.
      const KitEditControls::SenderScope sender(*edit_controls_, name);
      RunChannelEditingHandler(*manager_, std::get<EditingHandler>(handler), msg, context.index);
    }
  }
  // A handler may change the current channel, a mute (of linked channels
  // too) or the chart's band: the marks follow.
  RefreshPageMarks();
}

void CMainWnd::RunAutoCal() {
  // Any result but 1 leaves the connection as it is. On 1 the old session is dropped before the
  // new one starts, so the data is read from the unit again.
  if (ShowAutoCalDialog(GetHWND(), *manager_) != 1) return;
  LogPrint("Auto cal finished, need to sync data from dsp again!\n");
  manager_->DisconectDSP(true, false);
  manager_->ConnectDSP(false);
}

// Picks the next field for the left and right arrow notifications and for Enter. Other types leave
// the target empty and the focus where it is.
void CMainWnd::MoveFocus(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender->GetName();
  const int idx = UserDataIndex(msg.pSender->GetUserData());
  const int bands = manager_->profile().GetEqSize(manager_->profile().currOutChannel);
  std::optional<std::string> target;
  const bool left = msg.sType == "valuechangedleft";
  if (left || msg.sType == "valuechangedright") {
    if (left) {
      LogPrint("on edit %s DUI_MSGTYPE_VALUECHANGED_LEFT\n", name);
    } else {
      LogPrint("on edit %s DUI_MSGTYPE_VALUECHANGED_RIGHT\n", name);
    }
    FocusControls controls;
    controls.exists = [this](std::string_view n) { return HasControl(n); };
    // A control that is missing, or sits in the hidden container for other models, counts as
    // disabled here and as invisible below, so the arrow search can pass over it.
    controls.enabled = [this](std::string_view n) {
      const kit::CControlUI* c = Find(n);
      return c && !IsModelExtraControl(c) && c->IsEnabled();
    };
    controls.visible = [this](std::string_view n) {
      const kit::CControlUI* c = Find(n);
      return c && !IsModelExtraControl(c) && c->IsVisible();
    };
    // The third argument is the direction: true for right, false for left.
    target = ArrowFocusTarget(name, idx, !left, model::CurrentModel(), bands,
                              model::CurrentModel().mOUT_CHANNEL_NUMBER, controls);
  } else if (msg.sType == "return") {
    // Enter's search gets no control callbacks, so the visibility test before SetFocus is what
    // keeps it off a hidden field.
    target = EnterFocusTarget(name, idx, bands);
  }
  if (!target) return;
  // A ring may name a field this skin lacks: the focus then stays.
  if (kit::CControlUI* control = Find(*target); control && control->IsVisible()) {
    control->SetFocus();
  }
}

void CMainWnd::ShowAdvanceMenu(std::string_view anchor) {
  const model::ModelConfig& model = model::CurrentModel();
  control::MenuRequest request;
  request.skin_file = "xml/advance_menu.xml";
  // Right edge under the button's right edge, as the other toolbar menus.
  request.alignment = kit::CMenuWnd::kAlignRight | kit::CMenuWnd::kAlignTop;
  // An item whose feature is off is still put in the request, marked invisible, rather than left
  // out.
  const auto gate = [&](const char* item, bool on) {
    control::MenuEntry entry;
    entry.name = item;
    entry.visible = on;
    request.entries.push_back(entry);
  };
  gate("advance_item_autocal", model.mENABLE_AUTO_CALIBRATION);
  gate("advance_item_mixer", model.mENABLE_INPUT_MIXER || model.mENABLE_MIXER_BUTTON);
  gate("advance_item_noise_threshold", model.mENABLE_NOISE_THRESHOLD);
  gate("advance_item_poweroff_delay", model.mENABLE_POWEROFF_DELAY);
  gate("advance_item_ktv", model.mENABLE_KTV);
  gate("advance_item_compressor",
       model.mENABLE_COMPRESSOR || model.mENABLE_COMPRESSOR2 || model.mENABLE_COMPRESSOR_ON);
  gate("advance_item_cs_auto", model.mENABLE_CS_AUTO);
  ShowMenu(anchor, request);
}

// The first matching prefix decides the branch, and a name that matches none does nothing beyond
// entering the typed text. "delay_link_group_" cannot fall into the "link_group_" branch, since
// the match is anchored at the start.
void CMainWnd::OnMenuItem(const std::string& name, const std::string& user_data, int channel) {
  // A menu's act counts as a click elsewhere: what was typed in the panel
  // goes to its channel before a load, a reset or a link group changes what
  // the panel stands for.
  manager_->EnterPanelTyping();
  const model::ModelConfig& model = model::CurrentModel();
  // The meaning of this index depends on the branch: SetModel takes it as the model, while the
  // channel-editing items receive it beside their name.
  const int n = UserDataIndex(user_data);
  if (StartsWith(name, "output_menu") || StartsWith(name, "output_item")) {
    // The channel list is a copy made before the first call, so an item that alters the bridging
    // still reaches both channels. With 2 and 3 bridged, a choice on 2 runs for 2, then for 3.
    for (int ch : OutputItemChannels(manager_->profile(), channel)) {
      RunChannelEditingMenuItem(*manager_, name, n, ch);
    }
  } else if (StartsWith(name, "link_group_")) {
    LogPrint("%d: %s\n", channel, name);
    RunChannelEditingMenuItem(*manager_, name, n, channel);
  } else if (StartsWith(name, "delay_link_group_")) {
    LogPrint("%d: %s\n", channel, name);
    RunChannelEditingMenuItem(*manager_, name, n, channel);
  } else if (StartsWith(name, "option_item_firmware_upgrade")) {
    RunWithFwProbePaused(*manager_,
                         [&] { return ShowUpdateFwDialog(GetHWND(), manager_->link(), ""); });
  } else if (StartsWith(name, "option_item_a2b_dl")) {
    RunWithFwProbePaused(
        *manager_, [&] { return ShowA2BDownloadDialog(GetHWND(), manager_->link(), *manager_); });
  } else if (StartsWith(name, "option_item_reset_default")) {
    manager_->ResetMcuFactoryDefault();
  } else if (StartsWith(name, "option_item_preference")) {
    ShowPreferenceDialog(GetHWND(), *manager_);
  } else if (StartsWith(name, "option_item_about")) {
    ShowAboutDialog(GetHWND(), manager_->profile());
  } else if (kit::EqualsIgnoreCase(name.substr(0, std::strlen("option_item_language")),
                                   "option_item_language")) {
    const std::string current = kit::CResourceManager::GetInstance().GetCurrentLanguage();
    // No target means no language change. Unlike the other branches, this one matches its prefix
    // without regard to case.
    if (auto target = LanguageMenuTarget(name, current))
      ChangeLanguage(target->name, target->index);
  } else if (StartsWith(name, "scene_item_")) {
    using Manager = control::EqualizerManager;
    // Two tables are needed because the file actions take no argument and the unit actions take an
    // int. Names are compared whole, so an unlisted "scene_item_" name does nothing.
    static constexpr std::pair<const char*, void (Manager::*)()> kFileScenes[] = {
        {"scene_item_load_file", &Manager::LoadSenceConfigFromFile},
        {"scene_item_save_file", &Manager::SaveSenceConfigToFile},
        {"scene_item_load_whole", &Manager::LoadWholeConfigFromFile},
        {"scene_item_save_whole", &Manager::SaveWholeConfigToFile}};
    static constexpr std::pair<const char*, void (Manager::*)(int)> kUnitScenes[] = {
        {"scene_item_load_scene", &Manager::LoadSenceConfigFromDSP},
        {"scene_item_saveas_scene", &Manager::SaveSenceConfigToDSP},
        {"scene_item_delete_scene", &Manager::DeleteDSPSenceConfig}};
    for (const auto& [scene, action] : kFileScenes) {
      // unique_ptr has no ->* operator, so the call goes through the raw pointer.
      if (name == scene) (manager_.get()->*action)();
    }
    for (const auto& [scene, action] : kUnitScenes) {
      // The unit actions are passed 0, not the index from the menu item.
      if (name == scene) (manager_.get()->*action)(0);
    }
  } else if (StartsWith(name, "advance_item_")) {
    using Launcher = kit::UINT (*)(HWND, control::EqualizerManager&);
    struct Advanced {
      const char* name;
      bool gate;
      Launcher launcher;
    };
    // Built on each call because some gates read the current model. Those rows refuse to launch
    // when the feature is off, even if the item's name arrives; rows marked true are not checked
    // here.
    const Advanced items[] = {
        {"advance_item_mixer", true, &ShowMixerDialog},
        {"advance_item_noise_threshold", true, &ShowNoiseThresholdDialog},
        {"advance_item_compressors_on", true, &ShowCompressorsOnDialog},
        {"advance_item_poweron_delay", true, &ShowPowerOnDelayDialog},
        {"advance_item_poweroff_delay", model.mENABLE_POWEROFF_DELAY, &ShowPowerOffDelayDialog},
        {"advance_item_ktv", model.mENABLE_KTV, &ShowKtvDialog},
        {"advance_item_cs_auto", model.mENABLE_CS_AUTO, &ShowCSAutoDialog},
    };
    // Kept out of the table because RunAutoCal must act on the dialog's result, whereas the loop
    // below discards what a launcher returns.
    if (name == "advance_item_autocal") {
      if (model.mENABLE_AUTO_CALIBRATION) RunAutoCal();
    }
    for (const Advanced& item : items) {
      if (name == item.name && item.gate) item.launcher(GetHWND(), *manager_);
    }
  } else if (StartsWith(name, "model_item_")) {
    manager_->SetModel(n);
  } else if (StartsWith(name, "source_item_")) {
    LogPrint("source:%d\n", n);
    RunChannelEditingMenuItem(*manager_, name, n, channel);
  }
}

}  // namespace velmox::ui
