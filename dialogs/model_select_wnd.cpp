// The model selection window.
#include "dialogs/model_select_wnd.h"

#include <memory>

#include "kit/container.h"
#include "model/model_config.h"
#include "platform/text.h"
#include "ui/languages.h"

namespace velmox::dialogs {

std::vector<int> ModelChoices::For(int fw) {
  std::vector<int> indexes;
  model::CollectModelIndexesForFw(fw, indexes);
  return indexes;
}

int ModelChoices::Confirmed(const std::vector<int>& indexes, const std::vector<bool>& selected) {
  for (std::size_t i = 0; i < indexes.size() && i < selected.size(); ++i) {
    if (selected[i]) return indexes[i];
  }
  return indexes.empty() ? -1 : indexes.front();
}

std::string ModelChoices::Title(int language_index) {
  switch (language_index) {
    case 1:
      return "请选择机型";
    case 2:
      return "Выберите модель";
    case 3:
      return "Modell auswaehlen";
    case 4:
      return "Seleccione modelo";
    default:
      return "Select Model";
  }
}

// The layout of the dialog frame in the program's look, with the embedded
// fonts (Inter, with the embedded CJK face for Chinese) and the close button
// every dialog has (a close chooses no model). The images come from the skin
// package when one is loaded; without it the button still closes.
const std::string& ModelSelectLayout() {
  static const std::string layout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,140" caption="0,0,0,32">
  <Font id="0" name="Velmox Inter" size="13"/>
  <Font id="1" name="Velmox Inter" size="13"/>
  <Font id="2" name="Velmox Inter" size="15" bold="true"/>
  <Font id="3" name="Velmox Inter" size="13" bold="true"/>
  <VerticalLayout bkcolor="#FF16191D" bordercolor="#FF343A41" bordersize="1">
    <HorizontalLayout name="appbar" height="32" inset="6,0,0,0" bkcolor="#FF1F2328">
      <Label name="MessageTitle" font="2" textcolor="#FFE6E9ED" textpadding="10,0,0,0" valign="vcenter"/>
      <Button name="closebtn" width="32" height="32" tooltip="${close}" normalimage="file='close_normal.png' dest='0,0,32,32'" hotimage="file='close_hot.png' dest='0,0,32,32'" pushedimage="file='close_pushed.png' dest='0,0,32,32'"/>
    </HorizontalLayout>
    <VerticalLayout inset="20,10,20,10">
      <VerticalLayout name="model_list"/>
    </VerticalLayout>
    <HorizontalLayout height="46" inset="5,8,5,8" childpadding="10">
      <Control/>
      <Button name="cancel_btn" width="88" height="30" text="${cancel}" font="0" textcolor="#FFE6E9ED" bkcolor="#FF2A3036" hotbkcolor="#FF3A424B" hottextcolor="#FFFFFFFF" pushedbkcolor="#FF22272C" bordercolor="#FF3A4149" focusbordercolor="#FF38B2A3" bordersize="1" align="center" valign="vcenter"/>
      <Button name="confirm_btn" width="88" height="30" text="${confirm}" font="3" textcolor="#FF0C1716" bkcolor="#FF38B2A3" hotbkcolor="#FF4CC6B7" pushedbkcolor="#FF2B8F83" focusbordercolor="#FFE6E9ED" align="center" valign="vcenter"/>
      <Control width="10"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";
  return layout;
}

void CModelSelectWnd::InitControls() {
  // In the language the window's buttons speak, whatever the settings file
  // holds (a language switch it could not store, a model that forces English).
  SetTextOf("MessageTitle", ModelChoices::Title(ui::CurrentLanguageIndex()));
  indexes_ = ModelChoices::For(fw_);
  auto* list = Find<kit::CContainerUI>("model_list");
  if (list) {
    const auto table = model::ModelTable();
    for (int index : indexes_) {
      auto option = std::make_unique<kit::COptionUI>();
      option->SetGroup("model_radio");
      option->SetFixedHeight(30);
      option->SetFixedWidth(250);
      const std::pair<const char*, const char*> attributes[] = {
          {"font", "1"},
          {"textcolor", "#FFE6E9ED"},
          {"hottextcolor", "#FFFFFFFF"},
          {"selectedtextcolor", "#FF38B2A3"},
          {"hotbkcolor", "#FF262B31"},
          {"textpadding", "26,0,6,0"},
          {"align", "left"},
          {"valign", "vcenter"},
          {"normalimage", "file='radio_off.png' dest='0,7,16,23'"},
          {"hotimage", "file='radio_hot.png' dest='0,7,16,23'"},
          {"selectedimage", "file='radio_on.png' dest='0,7,16,23'"},
          {"cursor", "hand"}};
      for (const auto& [name, value] : attributes) option->SetAttribute(name, value);
      option->SetText(platform::Utf16ToUtf8(table[static_cast<std::size_t>(index)].mShowName));
      options_.push_back(option.get());
      list->Add(std::move(option));
    }
    if (!options_.empty()) options_.front()->Selected(true, false);
  }
  const int scale = m_pm.GetScale();
  const int n = static_cast<int>(indexes_.size());
  ResizeClient(scale * 300 / 100, scale * (n * 30 + 98) / 100);
  CenterWindow();
}

void CModelSelectWnd::OnButton(std::string_view name) {
  if (name == "confirm_btn") {
    std::vector<bool> selected;
    for (const kit::COptionUI* option : options_) selected.push_back(option->IsSelected());
    chosen_ = ModelChoices::Confirmed(indexes_, selected);
    Close(static_cast<UINT>(chosen_));
  } else if (name == "cancel_btn") {
    Close(static_cast<UINT>(-1));
  }
}

int ShowModelSelectWindow(HWND parent, int fw_model_id) {
  CModelSelectWnd wnd(fw_model_id);
  if (!wnd.Open(parent)) return -1;
  // The modal result of a close that is not a confirm says nothing (the
  // window manager's close ends it with 0, a model of another firmware).
  wnd.ShowModal();
  return wnd.chosen();
}

UINT OpenModelSelectWindow(const ui::LaunchContext& ctx) {
  return static_cast<UINT>(ShowModelSelectWindow(ctx.parent, ctx.fw_model_id));
}

}  // namespace velmox::dialogs
