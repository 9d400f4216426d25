// The main window's side of the forced firmware update (see main_wnd_force_update.h).
#include "ui/main_wnd_force_update.h"

#include <fstream>
#include <string>

#include "control/equalizer_manager.h"
#include "control/force_update.h"
#include "device/forced_update.h"
#include "kit/embedded_resource.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "model/shell_services.h"
#include "model/skin_data.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/launchers.h"
#include "ui/msg_wnd.h"

namespace velmox::ui {

namespace {

// Gives the forced-update procedure its window side: the texts, the message boxes, the files it
// needs on disk and the update dialog. RunForcedUpdate puts the adapter on its stack and hands it
// to StartForceUpdate, whose result it returns unchanged. The adapter therefore lives just for
// that call, and so does the temporary folder object it holds for the dumped skin archive. The
// tool archive's path is only composed from the skin data root, without a test that the file
// exists.
std::filesystem::path ToolArchivePath() {
  return model::CurrentSkinData().GetSkinDataRoot() / "tool" / "isd_download.zip";
}

class MainForceUpdateUi : public control::ForceUpdateUi {
 public:
  MainForceUpdateUi(kit::HWND main, control::EqualizerManager& manager)
      : main_(main), manager_(manager) {}

  std::string UpdateTipsText() override {
    return kit::CResourceManager::GetInstance().GetText("${update_tips}");
  }
  int ShowMsgBox(const std::string& text) override {
    // Updating replaces the unit's firmware: the warning look, titled and
    // the button named by the act.
    return model::CurrentMsgBoxService().ShowWarningChoice(
        main_, "${fw_force_title}", text, {"${fw_update_btn}", "${cancel}", ""}, 2);
  }
  void ShowMsgBoxChoice(const std::string& text) override {
    // The ui:: prefix is needed: inside the class the plain name finds this one-argument member,
    // which hides the free function.
    ui::ShowMsgBoxChoice(main_, "${fw_force_title}", text, {"${confirm}", "", ""}, 1);
  }
  std::optional<std::filesystem::path> DumpSkinArchive() override {
    const model::ModelConfig& m = model::CurrentModel();
    const std::string name = platform::Utf16ToUtf8(std::u16string_view(m.mSkinZipIDR));
    const auto bytes = kit::FindResource(name, "ZIPRES");
    if (!bytes) return std::nullopt;
    // Held in a member, not a local, so the folder object outlives this call while the caller uses
    // the returned path.
    dump_ = platform::TempDir::Create(device::kSkinArchiveFolderPurpose);
    if (!dump_) return std::nullopt;
    const auto path = dump_->path() / "skin.zip";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    // A stream that failed to open stays failed through the write, so this test catches that case
    // too.
    if (!out) return std::nullopt;
    return path;
  }
  std::filesystem::path ToolArchive() override { return ToolArchivePath(); }
  bool ToolRunnable(const std::filesystem::path& batch) override {
    return device::IsRunnableTool(batch);
  }
  void ShowToolUnavailable() override {
    model::CurrentMsgBoxService().ShowFailure(main_, "${fw_force_title}", "${fw_tool_unavailable}");
  }
  int ShowForceUpdateWnd(const device::ForcedUpdateFiles& files) override {
    // Declared before the dialog call so that it lasts until the dialog has returned.
    control::ScopedShownForcedUpdateFiles shown(files);
    return static_cast<int>(ShowForceUpdateDialog(main_, manager_));
  }

 private:
  kit::HWND main_;
  control::EqualizerManager& manager_;
  std::optional<platform::TempDir> dump_;
};

}  // namespace

int RunForcedUpdate(kit::HWND main_window, control::EqualizerManager& manager) {
  MainForceUpdateUi ui(main_window, manager);
  return control::StartForceUpdate(manager, ui);
}

}  // namespace velmox::ui
