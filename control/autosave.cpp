// Autosave: while switched on, the current scene goes to a scene file every
// minute, into ten rotating slots the main page shows as time labels; a
// label loads its file back and sends it to the unit.
#include <system_error>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/conversions.h"
#include "model/profile_codec.h"
#include "platform/format.h"
#include "platform/log.h"

namespace velmox::control {

using device::DeviceLog;

namespace {

constexpr std::string_view kTextAutoSaveNotWritable = "${autosave_not_writable}";

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

void EqualizerManager::AutoSaveScene() {
  if (!autosave_enabled) return;
  autosave_slot = AutoSaveSlotToUse(autosave_slot);
  if (view_ && view_->HasControl(platform::Format("autoSave%d", autosave_slot))) {
    const std::tm now = local_time ? local_time() : LocalNow();
    std::error_code error;
    std::filesystem::create_directories(autosave_folder, error);
    const auto path = AutoSaveFilePath(autosave_folder, model::FormatAutoSaveStem(now));
    if (model::ProfileCodec(main_window()).SaveSceneProfile(profile_, path, false)) {
      DeviceLog("auto save scene to %s\n", path.c_str());
      view_->SetAutoSaveLabel(autosave_slot, model::FormatAutoSaveLabel(now));
      autosave_failure_reported = false;
    } else {
      DeviceLog("auto save scene to %s failed\n", path.c_str());
      if (!autosave_failure_reported) {
        // Said once (log and screen) until a save works again.
        autosave_failure_reported = true;
        std::error_code cwd_error;
        const auto cwd = std::filesystem::current_path(cwd_error);
        platform::LogPrint("autosave cannot write into \"%s\" under \"%s\"%s%s\n", autosave_folder,
                           cwd.string(), error ? ": " : "",
                           error ? error.message() : std::string());
        view_->ShowFailure("${auto_save}", kTextAutoSaveNotWritable);
      }
    }
  }
  ++autosave_slot;
}

void EqualizerManager::LoadSceneFromAutoSave(std::string_view label) {
  if (label == kEmptyAutoSaveLabel) return;
  const auto path = AutoSavePathForLabel(autosave_folder, label);
  // A file the codec refuses leaves the current settings as they were.
  const bool loaded = model::ProfileCodec(main_window()).LoadSceneProfile(path, profile_, true);
  profile_.mix2monitorChIdxs();
  if (!loaded) {
    DeviceLog("load scene from %s failed\n", path.c_str());
    return;
  }
  DeviceLog("load scene from %s\n", path.c_str());
  if (link_->IsDeviceOpen()) {
    PostToMain(WM_SHOW_LOADING, 0, 0);
    StartEpochWorkerThread(&EqualizerManager::SetCurSceneThread);
  }
}

}  // namespace velmox::control
