// The forced update start on the session's side (see force_update.h).
#include "control/force_update.h"

#include "control/equalizer_manager.h"
#include "control/session_messages.h"
#include "model/model_config.h"
#include "platform/text.h"

namespace velmox::control {
namespace {

// The view finds its length by looking for the terminating zero, so the pointer must be non-null
// and the text terminated.
std::string Text(const char16_t* wide) {
  return platform::Utf16ToUtf8(std::u16string_view(wide));
}

// Copies the needed fields into a struct with its own UTF-8 strings, so the device layer does not
// depend on the model configuration or its wide text.
device::ForcedUpdateModel ModelFields(const model::ModelConfig& m) {
  return device::ForcedUpdateModel{.enable_force_update = m.mENABLE_FORCE_UPDATE,
                                   .external_tool = m.mJIELI_PLATFORM != 0,
                                   .mcu_file = Text(m.mMCU_FILE),
                                   .flash_file = Text(m.mFLASH_FILE),
                                   .a2b_inputs = m.mA2B_INPUT_CHANNEL_NUMBER,
                                   .inner_main_version = m.mINNER_FW_MAIN_VER,
                                   .inner_slave_version = m.mINNER_FW_SLAVE_VER};
}

// Lets the device layer's update sequence reach the session and the windows: questions and files
// go to ui_, flags, the probe and the fresh read go to manager_. It owns neither, and both must
// outlive it.
class ManagerHost : public device::ForcedUpdateHost {
 public:
  ManagerHost(EqualizerManager& manager, ForceUpdateUi& ui) : manager_(manager), ui_(ui) {}

  std::string UpdateTipsTemplate() override { return ui_.UpdateTipsText(); }
  int AskUser(const std::string& text) override { return ui_.ShowMsgBox(text); }
  void ShowPrepareError(const std::string& text) override { ui_.ShowMsgBoxChoice(text); }
  std::optional<std::filesystem::path> SkinArchive() override { return ui_.DumpSkinArchive(); }
  std::filesystem::path ToolArchive() override { return ui_.ToolArchive(); }
  bool ToolRunnable(const std::filesystem::path& batch) override { return ui_.ToolRunnable(batch); }
  // Told once for the session's lifetime, so no connect asks again.
  bool ToolUnavailableTold() const override { return manager_.tool_unavailable_told.load() != 0; }
  void TellToolUnavailable() override {
    // Stored before the message is shown, so a connect handled while the message is up already
    // finds it told.
    manager_.tool_unavailable_told.store(1);
    ui_.ShowToolUnavailable();
  }
  void SetForceUpdatePending(bool pending) override {
    manager_.force_update_pending.store(pending ? 1 : 0);
  }
  void CancelFwProbeAndWait() override { manager_.CancelFwProbeAndWait(); }
  void StartFwProbe() override { manager_.StartFwProbe(); }
  int ShowForceUpdateWindow(const device::ForcedUpdateFiles& files) override {
    return ui_.ShowForceUpdateWnd(files);
  }
  void ReadUpdatedDevice() override {
    // Command control is stopped before the read thread starts, and the loading message is queued
    // ahead of anything that thread posts.
    manager_.link().DisableCmdCtrlAndWait();
    manager_.PostToMain(WM_SHOW_LOADING, 0, 0);
    manager_.StartReadMcuValueThread();
  }

 private:
  EqualizerManager& manager_;
  ForceUpdateUi& ui_;
};

}  // namespace

// The host lives on this stack frame, so it is valid just for the length of the device layer's
// call, whose result is returned unchanged.
int StartForceUpdate(EqualizerManager& manager, ForceUpdateUi& ui) {
  ManagerHost host(manager, ui);
  const model::Profile& profile = manager.profile();
  return device::StartForceUpdate(ModelFields(model::CurrentModel()), profile.fwMainVer,
                                  profile.fwSlaveVer, host);
}

namespace {
// A plain pointer without a lock, which holds because it is set and read on the UI thread. It does
// not own the files.
const device::ForcedUpdateFiles* g_shown_files = nullptr;
}  // namespace

const device::ForcedUpdateFiles* ShownForcedUpdateFiles() {
  return g_shown_files;
}

// The old pointer is saved in the initializer list, before the body replaces it. The files must
// outlive this object, since only their address is kept.
ScopedShownForcedUpdateFiles::ScopedShownForcedUpdateFiles(const device::ForcedUpdateFiles& files)
    : previous_(g_shown_files) {
  g_shown_files = &files;
}

ScopedShownForcedUpdateFiles::~ScopedShownForcedUpdateFiles() {
  // Restores the earlier value rather than nullptr, so scopes can nest: after an inner one for B
  // ends, the outer one's A is shown again.
  g_shown_files = previous_;
}

}  // namespace velmox::control
