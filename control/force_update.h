// The forced update start on the session's side: the main window calls
// StartForceUpdate when WM_NEED_FORCE_UPDATE arrives (and its epoch is
// current). The preparation itself (images out of the skin archive, the
// tool folder, the error codes) is the device layer's
// (device/forced_update.h); the message boxes, the language text, the skin
// archive and the forced update window are the window layer's, reached
// through ForceUpdateUi.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "device/forced_update.h"

namespace velmox::control {

class EqualizerManager;

// What the forced update needs of the window layer (UI thread).
class ForceUpdateUi {
 public:
  virtual ~ForceUpdateUi() = default;
  // The current language's text of "${update_tips}".
  virtual std::string UpdateTipsText() = 0;
  // The question before the update (main window, "${fw_force_title}",
  // text): 1 when the user confirmed.
  virtual int ShowMsgBox(const std::string& text) = 0;
  // ShowMsgBoxChoice (main window, "${fw_force_title}", text, "${confirm}").
  virtual void ShowMsgBoxChoice(const std::string& text) = 0;
  // The model's skin archive written out (nullopt when that failed).
  virtual std::optional<std::filesystem::path> DumpSkinArchive() = 0;
  // The download tool's archive (external-tool models).
  virtual std::filesystem::path ToolArchive() = 0;
  // Whether the download tool's batch runs on this system.
  virtual bool ToolRunnable(const std::filesystem::path& batch) = 0;
  // Says plainly that the unit's update needs the vendor's download tool,
  // which cannot run on this system.
  virtual void ShowToolUnavailable() = 0;
  // ShowForceUpdateWnd: 2 recovery completed, 1 update completed, else the
  // window's close value.
  virtual int ShowForceUpdateWnd(const device::ForcedUpdateFiles& files) = 0;
};

// Offers the forced update of the current model and runs it: the prompt,
// the preparation (its error code is returned and shown), the window with
// the firmware probe paused and the pending flag set, and, after a
// completed update, command control off, WM_SHOW_LOADING to the main window
// and a fresh read of the unit.
int StartForceUpdate(EqualizerManager& manager, ForceUpdateUi& ui);

// The files of the forced update whose window is being opened (UI thread):
// set by ScopedShownForcedUpdateFiles around the window's modal run, read by
// the window's opener; nullptr otherwise.
const device::ForcedUpdateFiles* ShownForcedUpdateFiles();
class ScopedShownForcedUpdateFiles {
 public:
  explicit ScopedShownForcedUpdateFiles(const device::ForcedUpdateFiles& files);
  ~ScopedShownForcedUpdateFiles();
  ScopedShownForcedUpdateFiles(const ScopedShownForcedUpdateFiles&) = delete;
  ScopedShownForcedUpdateFiles& operator=(const ScopedShownForcedUpdateFiles&) = delete;

 private:
  const device::ForcedUpdateFiles* previous_;
};

}  // namespace velmox::control
