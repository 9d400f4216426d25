// The scene menu's actions: the scene window for the unit's store, and
// loading and saving one scene or the whole unit as a file. Files are read
// and written on the UI thread by the codec (which reads into scratch records
// and writes through a temporary file); the unit is brought in line by a
// worker afterwards.
#include <memory>
#include <vector>

#include "control/equalizer_manager.h"
#include "device/device_log.h"
#include "model/profile_codec.h"

namespace velmox::control {

using device::DeviceLog;

void EqualizerManager::LoadSenceConfigFromDSP(int) {
  DeviceLog("EqualizerManager::LoadSenceConfigFromDSP\n");
  if (view_) view_->RunSceneWindow(SceneWindowMode::kLoad);
}

void EqualizerManager::SaveSenceConfigToDSP(int) {
  DeviceLog("EqualizerManager::SaveSenceConfigToDSP\n");
  if (view_) view_->RunSceneWindow(SceneWindowMode::kSaveAs);
}

void EqualizerManager::DeleteDSPSenceConfig(int) {
  DeviceLog("EqualizerManager::DeleteDSPSenceConfig\n");
  if (view_) view_->RunSceneWindow(SceneWindowMode::kDelete);
}

void EqualizerManager::LoadSenceConfigFromFile() {
  constexpr const char* kName = "EqualizerManager::LoadSenceConfigFromFile";
  DeviceLog(">%s\n", kName);
  const auto path = view_ ? view_->ChooseFile(FileDialogKind::kOpen, "${file_dialog_open_scene}",
                                              SceneFileFilter(language_index), "")
                          : std::nullopt;
  if (!path) {
    DeviceLog("<%s\n", kName);
    return;
  }
  DeviceLog("GetOpenFileName %s ok\n", path->c_str());
  // A file the codec refuses leaves the current settings as they were.
  const bool loaded = model::ProfileCodec(main_window()).LoadSceneProfile(*path, profile_, true);
  profile_.mix2monitorChIdxs();
  if (loaded) {
    PostToMain(WM_SHOW_LOADING, 0, 0);
    StartEpochWorkerThread(&EqualizerManager::SetCurSceneThread);
  }
  DeviceLog("<%s\n", kName);
}

void EqualizerManager::SaveSenceConfigToFile() {
  DeviceLog("EqualizerManager::SaveSenceConfigToFile\n");
  const auto path = view_ ? view_->ChooseFile(FileDialogKind::kSave, "${file_dialog_save_scene}",
                                              SceneFileFilter(language_index), "spf")
                          : std::nullopt;
  if (!path) return;
  DeviceLog("GetSaveFileName %s ok\n", path->c_str());
  model::ProfileCodec(main_window()).SaveSceneProfile(profile_, *path, true);
}

void EqualizerManager::LoadWholeConfigFromFile() {
  DeviceLog("EqualizerManager::LoadWholeConfigFromFile\n");
  whole_device_path.clear();
  const auto path = view_ ? view_->ChooseFile(FileDialogKind::kOpen, "${file_dialog_open_whole}",
                                              WholeFileFilter(language_index), "")
                          : std::nullopt;
  if (!path) return;
  whole_device_path = *path;
  DeviceLog("GetOpenFileName %s ok\n", path->c_str());
  std::array<model::SceneNameSlot, kSceneCount> names{};
  for (std::size_t s = 0; s < kSceneCount; ++s) names[s] = SceneNameToSlot(scene_names_[s]);
  // The codec replaces the records only when the whole file read.
  const bool loaded = model::ProfileCodec(main_window())
                          .LoadMachineProfile(*path, profile_, scene_profiles_, names);
  if (loaded) {
    for (std::size_t s = 0; s < kSceneCount; ++s) scene_names_[s] = SceneNameFromSlot(names[s]);
  }
  profile_.mix2monitorChIdxs();
  if (loaded) {
    PostToMain(WM_SHOW_LOADING, 0, 0);
    StartEpochWorkerThread(&EqualizerManager::SetWholeProfileThread);
  }
}

void EqualizerManager::SaveWholeConfigToFile() {
  DeviceLog("EqualizerManager::SaveWholeConfigToFile\n");
  whole_device_path.clear();
  const auto path = view_ ? view_->ChooseFile(FileDialogKind::kSave, "${file_dialog_save_whole}",
                                              WholeFileFilter(language_index), "wpf")
                          : std::nullopt;
  if (!path) return;
  whole_device_path = *path;
  DeviceLog("GetSaveFileName %s ok\n", path->c_str());
  PostToMain(WM_SHOW_LOADING, 0, 0);
  StartEpochWorkerThread(&EqualizerManager::SaveWholeSceneThread);
}

}  // namespace velmox::control
