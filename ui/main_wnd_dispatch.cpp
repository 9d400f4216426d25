// The main window's notifications, clicks and menu items.
#include <spawn.h>

#include <cstdlib>
#include <cstring>

#include "kit/button.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "platform/format.h"
#include "platform/log.h"
#include "ui/languages.h"
#include "ui/main_wnd.h"

extern char** environ;

namespace velmox::ui {
namespace {

using platform::LogPrint;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The control's "userdata" read as leading decimal digits, 0 when none.
int UserIndex(const std::string& text) {
  return std::atoi(text.c_str());
}

// Opens a web page with the desktop's browser: only http(s) addresses, and
// the address is one argument of xdg-open, never shell text.
void OpenWebPage(const std::string& url) {
  if (!StartsWith(url, "https://") && !StartsWith(url, "http://")) {
    LogPrint("web link refused (not http or https): %s\n", url);
    return;
  }
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    LogPrint("xdg-open could not be started\n");
  }
}

}  // namespace

std::vector<int> OutputItemChannels(const model::Profile& profile, int channel) {
  std::vector<int> channels{channel};
  const int pair = channel / 2;
  if (pair >= 0 && pair < static_cast<int>(std::size(profile.bridgeOutputs)) &&
      profile.bridgeOutputs[pair] != 0) {
    channels.push_back(channel ^ 1);
  }
  return channels;
}

void CMainWnd::Notify(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender ? msg.pSender->GetName() : std::string();
  LogPrint("Notify %s\n", msg.sType);
  if (name == "minbtn" && msg.sType == "click") {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE);
    return;
  }
  if (msg.sType == "click" && kit::EqualsIgnoreCase(name, "web_btn_1") && msg.pSender) {
    const std::string& data = msg.pSender->GetUserData();
    OpenWebPage(data.empty() ? msg.pSender->GetText() : data);
  } else if (msg.sType == "dbclick") {
    LogPrint("on %s dbclick\n", name);
    if (name == "btn_devices") manager_->EditDeviceName();
  } else if (msg.sType == "selectchanged") {
    OnSelectChanged(msg);
  } else if (msg.sType == "itemselect") {
    OnItemSelect(msg);
  } else if (msg.sType == "return" || msg.sType == "killfocus") {
    if (name == "edit_device_name") {
      manager_->CommitDeviceName();
    } else if (msg.sType == "return" && msg.pSender) {
      NotAvailable(name);
    }
  }
  WindowImplBase::Notify(msg);
}

void CMainWnd::OnSelectChanged(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender->GetName();
  const int idx = UserIndex(msg.pSender->GetUserData());
  LogPrint("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n", name, idx);
  const model::ModelConfig& model = model::CurrentModel();
  if (StartsWith(name, "ch_synchronize_") || StartsWith(name, "delay_link_")) {
    if (!model.mHAS_LINK_SEL_CH_BUTTON) return;
    const bool link = StartsWith(name, "ch_synchronize_");
    menu_channel_ = idx;
    if (auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender)) option->Selected(false, false);
    control::MenuRequest request;
    request.skin_file = link ? "xml/link_group_menu.xml" : "xml/delay_link_group_menu.xml";
    // The channel strip sits at the bottom of the window: its menus open upward.
    request.alignment = kit::CMenuWnd::kAlignLeft | kit::CMenuWnd::kAlignBottom;
    request.anchor_left = true;
    ShowMenu(name, request);
    if (menu_) menu_->SetChannel(idx);
    return;
  }
  int input = 0;
  int output = 0;
  if (std::sscanf(name.c_str(), "option_ch_in%d_%d", &input, &output) == 2) {
    NotAvailable("SetInputIn");
    return;
  }
  NotAvailable(name);
}

void CMainWnd::OnItemSelect(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender->GetName();
  if (name == "btn_devices") {
    manager_->SetDevice();
  } else {
    NotAvailable(name);
  }
}

void CMainWnd::OnClick(kit::TNotifyUI& msg) {
  const std::string& name = msg.pSender->GetName();
  const int idx = UserIndex(msg.pSender->GetUserData());
  const model::ModelConfig& model = model::CurrentModel();
  if (name == "closebtn") {
    PostMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE);
  } else if (name == "btnDpi") {
    // No control gives this button a DPI value: the click changes nothing.
    LogPrint("btnDpi: no DPI source\n");
  } else if (StartsWith(name, "ch_output_btn")) {
    menu_channel_ = idx;
    control::MenuRequest request;
    request.skin_file = "xml/output_menu.xml";
    request.alignment = kit::CMenuWnd::kAlignLeft | kit::CMenuWnd::kAlignBottom;
    request.anchor_left = true;
    ShowMenu(name, request);
    if (menu_) menu_->SetChannel(idx);
  } else if (name == "btnConnect") {
    manager_->ConnectDSP(true);
  } else if (name == "enableAutoSave") {
    auto* option = dynamic_cast<kit::COptionUI*>(msg.pSender);
    if (option && option->IsSelected()) {
      NotAvailable("AutoSaveScene");
      platform::SetTimer(GetHWND(), AUTO_SAVE_TIMER, platform::Millis{60000});
    } else {
      platform::KillTimer(GetHWND(), AUTO_SAVE_TIMER);
    }
  } else if (name == "btn_option") {
    manager_->ShowOptionMenu(name);
  } else if (name == "modelbtn") {
    manager_->ShowModelMenu(name);
  } else if (name == "btn_scene") {
    manager_->ShowSceneMenu(name);
  } else if (name == "btn_source") {
    manager_->ShowSourceMenu(name);
  } else if (name == "btn_advance") {
    control::MenuRequest request;
    request.skin_file = "xml/advance_menu.xml";
    request.alignment = 6;
    request.anchor_left = true;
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
    ShowMenu(name, request);
  } else if (StartsWith(name, "ch_enable_")) {
    ShowChannel(idx);
  } else if (name == "btn_irc") {
    if (model.mENABLE_AUTO_CALIBRATION) NotAvailable("ShowAutoCalDialog");
  } else {
    NotAvailable(name);
  }
}

void CMainWnd::OnMenuItem(const std::string& name, const std::string& user_data, int channel) {
  const model::ModelConfig& model = model::CurrentModel();
  const int n = UserIndex(user_data);
  if (StartsWith(name, "output_menu") || StartsWith(name, "output_item")) {
    for (int ch : OutputItemChannels(manager_->profile(), channel)) {
      LogPrint("SetOutputValue %d %s: not available in this version yet\n", ch, name);
    }
  } else if (StartsWith(name, "link_group_")) {
    LogPrint("%d: %s\n", channel, name);
    NotAvailable("SetLinkGroup");
  } else if (StartsWith(name, "delay_link_group_")) {
    LogPrint("%d: %s\n", channel, name);
    NotAvailable("SetDelayLinkGroup");
  } else if (StartsWith(name, "option_item_firmware_upgrade") ||
             StartsWith(name, "option_item_a2b_dl")) {
    // No firmware probe may touch the unit while the update window owns it.
    manager_->update_active.store(1);
    manager_->CancelFwProbeAndWait();
    NotAvailable(StartsWith(name, "option_item_a2b_dl") ? "ShowA2BDownloadDialog"
                                                        : "ShowUpdateFwDialog");
    manager_->update_active.store(0);
    manager_->StartFwProbe();
  } else if (StartsWith(name, "option_item_reset_default")) {
    NotAvailable("ResetMcuFactoryDefault");
  } else if (StartsWith(name, "option_item_preference")) {
    NotAvailable("ShowPreferenceDialog");
  } else if (StartsWith(name, "option_item_about")) {
    NotAvailable("ShowAboutDialog");
  } else if (kit::EqualsIgnoreCase(name.substr(0, std::strlen("option_item_language")),
                                   "option_item_language")) {
    const std::string current = kit::CResourceManager::GetInstance().GetCurrentLanguage();
    if (auto target = LanguageMenuTarget(name, current))
      ChangeLanguage(target->name, target->index);
  } else if (StartsWith(name, "scene_item_")) {
    static constexpr const char* kScenes[] = {"scene_item_load_scene",   "scene_item_saveas_scene",
                                              "scene_item_delete_scene", "scene_item_load_file",
                                              "scene_item_save_file",    "scene_item_load_whole",
                                              "scene_item_save_whole"};
    for (const char* scene : kScenes) {
      if (name == scene) NotAvailable(name);
    }
  } else if (StartsWith(name, "advance_item_")) {
    struct Advanced {
      const char* name;
      bool gate;
      const char* launcher;
    };
    const Advanced items[] = {
        {"advance_item_autocal", model.mENABLE_AUTO_CALIBRATION, "ShowAutoCalDialog"},
        {"advance_item_mixer", true, "ShowMixer"},
        {"advance_item_noise_threshold", true, "ShowNoiseThresholdDialog"},
        {"advance_item_compressors_on", true, "ShowCompressorsOnDialog"},
        {"advance_item_poweron_delay", true, "ShowPowerOnDelayDialog"},
        {"advance_item_poweroff_delay", model.mENABLE_POWEROFF_DELAY, "ShowPowerOffDelayDialog"},
        {"advance_item_ktv", model.mENABLE_KTV, "ShowKtvDialog"},
        {"advance_item_cs_auto", model.mENABLE_CS_AUTO, "ShowCSAutoDialog"},
    };
    for (const Advanced& item : items) {
      if (name == item.name && item.gate) NotAvailable(item.launcher);
    }
  } else if (StartsWith(name, "model_item_")) {
    manager_->SetModel(n);
  } else if (StartsWith(name, "source_item_")) {
    LogPrint("source:%d\n", n);
    NotAvailable("SetInputSourceTo");
  }
}

}  // namespace velmox::ui
