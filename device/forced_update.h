// The start of a forced firmware update: when it is offered, how the
// firmware images are taken out of the skin archive's "fw/" folder (or, on
// external-tool models, how the tool folder is composed), the preparation's
// error codes, and what follows the forced update window. The session
// controller calls StartForceUpdate on the UI thread through a small host
// interface; the window itself is the host's.
//
// Everything is extracted into private folders (mode 0700, unique names)
// that are removed on every error and once the window has closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "device/download_tool.h"
#include "platform/files.h"

namespace velmox::device {

// Preparation error codes (shown in hexadecimal).
// The purposes in the names of the forced update's temporary folders (see
// platform::TempDir): the images extracted from the skin archive, and the
// skin archive written out of the program.
inline constexpr std::string_view kSkinFolderPurpose = "skin";
inline constexpr std::string_view kSkinArchiveFolderPurpose = "skin-archive";

inline constexpr int kPrepareOk = 0;
inline constexpr int kPrepareSkinArchiveFailed = 0x10;
inline constexpr int kPrepareNoExtractFolder = 0x20;
inline constexpr int kPrepareNoFirmwarePackage = 0x30;
inline constexpr int kPrepareComposeBase = 0x40;  // + ComposeUpgradeFolder's result
inline constexpr int kPrepareNoMcuImage = 0x50;
inline constexpr int kPrepareNoFlashImage = 0x60;

// The skin archive's password: a setting whose default is the shipped one.
inline constexpr const char* kDefaultSkinArchivePassword = "harvit-lune-cosmav";

// Window results of the forced update.
inline constexpr int kForceUpdateCompleted = 1;
inline constexpr int kForceUpdateRecovered = 2;  // the window ran a factory-reset recovery

// The model's fields the forced update reads.
struct ForcedUpdateModel {
  bool enable_force_update = false;  // mENABLE_FORCE_UPDATE
  bool external_tool = false;        // mJIELI_PLATFORM
  std::string mcu_file;              // mMCU_FILE
  std::string flash_file;            // mFLASH_FILE
  int a2b_inputs = 0;                // mA2B_INPUT_CHANNEL_NUMBER
  int inner_main_version = 0;        // mINNER_FW_MAIN_VER
  int inner_slave_version = 0;       // mINNER_FW_SLAVE_VER
};

// What the window is given. The folders go when this object goes.
struct ForcedUpdateFiles {
  std::optional<platform::TempDir> skin_folder;  // the extracted "fw/*.bin"
  ComposedToolFolder tool;                       // external-tool models
  std::filesystem::path mcu_shown;               // the MCU file the window shows
  std::filesystem::path run_path;                // the image it upgrades from, or the batch it runs
  std::filesystem::path flash_path;              // empty on A2B and external-tool models
};

// Takes the images out of the skin archive (or composes the tool folder).
// kPrepareOk and `out` filled, or an error code with nothing left behind.
int PrepareForcedUpdate(const ForcedUpdateModel& model, const std::filesystem::path& skin_archive,
                        const std::string& skin_password, const std::filesystem::path& tool_archive,
                        const std::string& tool_password, ForcedUpdateFiles& out);

// The prompt's text: "${update_tips}" with its four integers (device main
// and minor version, the model's expected main and minor version). The
// template comes from a language file, so it is never used as a format:
// each "%d" is replaced in order, and a template with any other "%"
// conversion, or not exactly four, gives a plain fallback text.
std::string FormatUpdateTips(const std::string& tips_template, int device_major, int device_minor,
                             int model_major, int model_minor);

// What StartForceUpdate needs of the program around it (UI thread).
class ForcedUpdateHost {
 public:
  virtual ~ForcedUpdateHost() = default;
  // The marker file "noForceUpdate.ini" in the working directory.
  virtual bool NoForceUpdateMarker() const;
  virtual std::string UpdateTipsTemplate() = 0;      // the language text of "${update_tips}"
  virtual int AskUser(const std::string& text) = 0;  // 1: confirmed
  virtual void ShowPrepareError(const std::string& text) = 0;
  // Writes the model's skin archive out; nullopt when that fails.
  virtual std::optional<std::filesystem::path> SkinArchive() = 0;
  virtual std::filesystem::path ToolArchive() = 0;
  virtual std::string SkinPassword() { return kDefaultSkinArchivePassword; }
  virtual std::string ToolPassword() { return kDefaultToolArchivePassword; }
  virtual void SetForceUpdatePending(bool pending) = 0;
  virtual void CancelFwProbeAndWait() = 0;
  virtual void StartFwProbe() = 0;
  // External-tool models: whether the composed folder's batch runs on this
  // system (the vendor's tool is Windows software).
  virtual bool ToolRunnable(const std::filesystem::path& batch) { return IsRunnableTool(batch); }
  // Whether the user was told, during this run of the program, that the
  // unit's tool cannot run here; then the forced update is not offered again.
  virtual bool ToolUnavailableTold() const = 0;
  // Tells the user so in plain words (and marks it told).
  virtual void TellToolUnavailable() = 0;
  // Opens the modal forced update window; 2, 1 or its close value.
  virtual int ShowForceUpdateWindow(const ForcedUpdateFiles& files) = 0;
  // After a completed update: command control off (waiting), the busy
  // window, and a fresh read of the unit.
  virtual void ReadUpdatedDevice() = 0;
};

// Returns the preparation error code (kPrepareOk also when nothing was
// offered or the user declined). On an external-tool model whose tool
// cannot run here (no tool archive, or a batch this system cannot run) the
// user is told so once a run of the program, and nothing is offered after.

int StartForceUpdate(const ForcedUpdateModel& model, int device_major, int device_minor,
                     ForcedUpdateHost& host);

}  // namespace velmox::device
