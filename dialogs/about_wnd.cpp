// The About window.
#include "dialogs/about_wnd.h"

#include <memory>

#include "kit/label.h"
#include "kit/resource_manager.h"
#include "kit/text_util.h"
#include "model/shell_services.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/text.h"

namespace velmox::dialogs {

namespace {

// Formats the version lines of a modal window and fills its controls from the current model and a
// profile. AboutTexts builds the strings, and CAboutWnd puts them into the controls it finds by
// name. The Bluetooth row has two sources, the profile when the controls are set up and
// WM_BT_FW_VERSION later, and both go through UpdateBtFwVersion. The profile is borrowed, so it
// must be set before InitControls runs and outlive the window.
std::string Text(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

std::string ShowName(const model::ModelConfig& model) {
  return platform::Utf16ToUtf8(model.mShowName);
}

}  // namespace

std::string AboutTexts::Firmware(const model::Profile& profile, const model::ModelConfig& model,
                                 bool& visible) {
  const std::string name = ShowName(model);
  // The prefix brings its own trailing space, so the format below has none after it: a model named
  // A with version word "version" and firmware 1.2 gives "A version v1.2", and a nameless model
  // starts at the version word.
  const std::string prefix = name.empty() ? std::string() : name + " ";
  if (profile.fwModelId == -1) {
    // With neither a unit's answer nor a model name there is nothing to show, so the row is to be
    // hidden.
    visible = !name.empty();
    return prefix;
  }
  visible = true;
  return platform::Format("%s%s v%d.%d", prefix, Text("version"), profile.fwMainVer,
                          profile.fwSlaveVer);
}

std::string AboutTexts::Software() {
  return platform::Format("%s %s", Text("soft_version"), kSoftVersion);
}

std::string AboutTexts::InnerFirmware(const model::ModelConfig& model) {
  // Named as the program's own, apart from the unit's line above it.
  return platform::Format("%s v%d.%d", Text("about_program_fw"), model.mINNER_FW_MAIN_VER,
                          model.mINNER_FW_SLAVE_VER);
}

std::string AboutTexts::Bluetooth(bool valid, int kind, int major, int minor) {
  if (valid && kind == kBluetoothKind)
    return platform::Format("%s v%d.%d", Text("bt_fw_version"), major, minor);
  return platform::Format("%s N/A", Text("bt_fw_version"));
}

void CAboutWnd::InitControls() {
  const model::ModelConfig& model = model::CurrentModel();
  // Registers the handle under which the window can be reached for a pushed Bluetooth version;
  // OnFinalMessage takes it back.
  ui::SetAboutWindowHandle(GetHWND());
  if (profile_) {
    // Shows the report already stored in the profile; btVer holds kind, major and minor in that
    // order.
    UpdateBtFwVersion(profile_->btVerValid != 0, profile_->btVer[0], profile_->btVer[1],
                      profile_->btVer[2]);
  }
  kit::CControlUI* company = Find("company_title");
  // The same setting that hides the title here lets Notify act on the web buttons.
  if (company && model.mCOMPANY_URL != 0) company->SetVisible(false);
  if (auto* fw = Find("fw_version"); fw && profile_) {
    bool visible = true;
    fw->SetText(AboutTexts::Firmware(*profile_, model, visible));
    fw->SetVisible(visible);
  }
  SetTextOf("soft_version", AboutTexts::Software());
  // Without mENABLE_FORCE_UPDATE the row is left untouched, so the skin decides whether it shows.
  if (auto* inner = Find("inner_fw_version"); inner && model.mENABLE_FORCE_UPDATE) {
    inner->SetText(AboutTexts::InnerFirmware(model));
    inner->SetVisible(true);
  }
  if (company) company->SetText(platform::Utf16ToUtf8(model.mProgramTitle));
  FillModelList(model);
}

void CAboutWnd::FillModelList(const model::ModelConfig& model) {
  (void)model;
  auto* list = Find<kit::CContainerUI>("model_list");
  if (!list) return;
  // Emptied first, so that filling the list again does not double its rows.
  list->RemoveAll();
  if (!model::IsMultiModelEnabled()) {
    list->SetVisible(false);
    return;
  }
  const int count = model::GetModelCount();
  const auto table = model::ModelTable();
  for (int i = 0; i < count; ++i) {
    const model::ModelConfig& m = table[static_cast<std::size_t>(i)];
    auto label = std::make_unique<kit::CLabelUI>();
    label->SetText(
        platform::Format("%s v%d.%d", ShowName(m), m.mINNER_FW_MAIN_VER, m.mINNER_FW_SLAVE_VER));
    // The skin's text colour: the window is dark.
    label->SetTextColor(0xFFE6E9ED);
    label->SetFont(0);
    label->SetFixedHeight(16);
    label->SetTextStyle(kit::TextFlags::kSingleLine | kit::TextFlags::kVCenter);
    list->Add(std::move(label));
  }
  list->SetVisible(true);
  if (auto* title = Find("model_list_title")) title->SetVisible(true);
  const kit::Rect rc = GetWindowRect();
  // Room for the rows at the 16 units of height set above plus 20 more, scaled by percent: 5
  // models at 150 give (80 + 20) * 150 / 100 = 150. It is added to the window's present size, so
  // each further call would grow the window again.
  const int extra = (16 * count + 20) * m_pm.GetScale() / 100;
  ResizeClient(rc.right - rc.left, rc.bottom - rc.top + extra);
}

void CAboutWnd::UpdateBtFwVersion(bool valid, int kind, int major, int minor) {
  kit::CControlUI* row = Find("bt_fw_version");
  if (!row) return;
  // The model decides before the report does: on another model the row stays hidden even for a
  // valid version.
  if (model::CurrentModel().mSwModelID != kBluetoothModelId) {
    row->SetVisible(false);
    return;
  }
  row->SetVisible(true);
  row->SetText(AboutTexts::Bluetooth(valid, kind, major, minor));
}

void CAboutWnd::OnButton(std::string_view name) {
  if (name == "cancel_btn") {
    Close(0);
  } else if (name == "confirm_btn") {
    Close(1);
  } else if (name == "third_btn") {
    Close(2);
  }
}

void CAboutWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.sType == "click" && msg.pSender && msg.pSender->GetName().starts_with("web_btn") &&
      model::CurrentModel().mCOMPANY_URL != 0) {
    // The company's web address is a language text; the button shows a
    // short caption and the address as its tooltip.
    const std::string address = Text("company_web");
    if (!ui::OpenWebAddress(address)) {
      // No browser could be started: a failure, the address shown to be typed.
      model::CurrentMsgBoxService().ShowFailure(GetHWND(), "${web}",
                                                "${web_open_failed}{\\n}" + address);
    }
  }
  DialogBase::Notify(msg);  // logs "Notify %s"
}

LRESULT CAboutWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  bHandled = false;
  if (uMsg != ui::WM_BT_FW_VERSION) return 0;
  const auto w = static_cast<std::uint32_t>(wParam);
  const auto l = static_cast<std::uint32_t>(lParam);
  // wParam carries the valid flag in its low word and the kind in its high word, lParam the major
  // and minor likewise: 0x00060001 with 0x00030002 reads as valid, kind 6, v2.3.
  UpdateBtFwVersion((w & 0xFFFF) != 0, static_cast<int>(w >> 16), static_cast<int>(l & 0xFFFF),
                    static_cast<int>(l >> 16));
  bHandled = true;
  return 0;
}

void CAboutWnd::OnFinalMessage(HWND hwnd) {
  ui::ClearAboutWindowHandle(hwnd);
  DialogBase::OnFinalMessage(hwnd);
}

UINT ShowAboutWindow(HWND parent, const model::Profile& profile) {
  CAboutWnd wnd;
  wnd.SetProfile(&profile);
  // The window holds only a pointer to the caller's profile, which must stay alive until the modal
  // run returns.
  return wnd.RunModal(parent);
}

UINT OpenAboutWindow(const ui::LaunchContext& ctx) {
  // Without a profile no window opens, and the result is 0, the code cancel_btn passes to Close.
  return ctx.profile ? ShowAboutWindow(ctx.parent, *ctx.profile) : 0;
}

}  // namespace velmox::dialogs
