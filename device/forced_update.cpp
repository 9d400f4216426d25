// The start of a forced firmware update (see forced_update.h).
#include "device/forced_update.h"

#include <cctype>
#include <cstdio>

#include "device/device_log.h"
#include "platform/files.h"

namespace velmox::device {
namespace {

// Decides whether a forced firmware update is offered, prepares its files and runs the update
// window. StartForceUpdate is the entry: it passes the model's checks, asks the user with the text
// from FormatUpdateTips, then has PrepareForcedUpdate extract the images and, for external-tool
// models, compose the tool folder. The resulting ForcedUpdateFiles owns the temporary folders and
// stays alive across the window call, so the paths in it remain usable there. Preparation failures
// come back as codes, while an offer that is skipped or declined counts as kPrepareOk.
bool IsFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// "fw/*.bin", letter case ignored.
bool IsFirmwareMember(const std::string& name) {
  // The shortest name that can match has eight characters, such as "fw/a.bin"; "fw/.bin" passes
  // this test but fails below because nothing precedes its extension.
  if (name.size() < 7) return false;
  std::string lower;
  for (char c : name)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower.rfind("fw/", 0) != 0 && lower.rfind("fw\\", 0) != 0) return false;
  const std::string rest = lower.substr(3);
  // A further '/' means a subfolder, so "fw/old/a.bin" is not taken.
  return rest.find('/') == std::string::npos && rest.size() > 4 &&
         rest.compare(rest.size() - 4, 4, ".bin") == 0;
}

}  // namespace

bool ForcedUpdateHost::NoForceUpdateMarker() const {
  return platform::FileExistsInCurrentDir("noForceUpdate.ini");
}

// Copies the template and fills in the numbers by hand. With versions 1.2 and 1.5, "Unit %d.%d,
// program %d.%d" becomes "Unit 1.2, program 1.5".
std::string FormatUpdateTips(const std::string& tips_template, int device_major, int device_minor,
                             int model_major, int model_minor) {
  const int values[4] = {device_major, device_minor, model_major, model_minor};
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < tips_template.size(); ++i) {
    if (tips_template[i] != '%') {
      out.push_back(tips_template[i]);
      continue;
    }
    if (i + 1 < tips_template.size() && tips_template[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (i + 1 < tips_template.size() && tips_template[i + 1] == 'd' && used < 4) {
      out += std::to_string(values[used++]);
      ++i;
      continue;
    }
    // Reached by a lone '%', another conversion or a fifth "%d". The value -1 can't equal 4, so
    // the fallback is used even if four numbers were already placed.
    used = -1;
    break;
  }
  if (used != 4) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The unit runs firmware %d.%d; this program expects %d.%d. Update it now?",
                  device_major, device_minor, model_major, model_minor);
    return text;
  }
  return out.substr(0, 1024);
}

int PrepareForcedUpdate(const ForcedUpdateModel& model, const std::filesystem::path& skin_archive,
                        const std::string& skin_password, const std::filesystem::path& tool_archive,
                        const std::string& tool_password, ForcedUpdateFiles& out) {
  out = ForcedUpdateFiles{};
  DeviceLog("unzip skin!\n");
  // The folder stays in this local until the end, so each early return destroys its owner.
  auto folder = platform::TempDir::Create(kSkinFolderPurpose);
  if (!folder || !ExtractZip(skin_archive, skin_password, folder->path(), IsFirmwareMember, true) ||
      !platform::PathExists(folder->path())) {
    return kPrepareNoExtractFolder;
  }
  const std::filesystem::path dir = folder->path();
  DeviceLog("mSkinUnzipDirPath: %s\n", dir.string());
  // Only the file name is kept, so an image listed with a directory is still looked for directly
  // in the extraction folder.
  const std::filesystem::path mcu = dir / std::filesystem::path(model.mcu_file).filename();
  if (model.external_tool) {
    DeviceLog("mMcuZipPath: %s\n", mcu.string());
    if (model.mcu_file.empty() || !IsFile(mcu)) return kPrepareNoFirmwarePackage;
    DeviceLog("ComposeUpgradeFolder!\n");
    ComposedToolFolder tool;
    const int composed = ComposeUpgradeFolder(tool_archive, mcu, tool_password, tool);
    // The compose result is added to the base, so a failure result of 2 is reported as 0x42.
    if (composed != kComposeReady) return kPrepareComposeBase + composed;
    DeviceLog("mMcuUnzipDirPath: %s\n", tool.folder->path().string());
    out.mcu_shown = mcu;
    // The batch path has to be copied before the tool is moved on the next line.
    out.run_path = tool.batch;
    out.tool = std::move(tool);
  } else {
    DeviceLog("mMcuPath: %s\n", mcu.string());
    if (model.mcu_file.empty() || !IsFile(mcu)) return kPrepareNoMcuImage;
    out.mcu_shown = mcu;
    out.run_path = mcu;
    if (model.a2b_inputs > 0) {
      DeviceLog("A2B model: skip flash upgrade\n");
    } else {
      const std::filesystem::path flash = dir / std::filesystem::path(model.flash_file).filename();
      DeviceLog("mFlashPath: %s\n", flash.string());
      if (model.flash_file.empty() || !IsFile(flash)) {
        // The MCU paths were already filled in; resetting keeps the caller from seeing paths into
        // a folder that is about to go.
        out = ForcedUpdateFiles{};
        return kPrepareNoFlashImage;
      }
      out.flash_path = flash;
    }
  }
  // Ownership passes to the caller only now, when nothing can fail any more; the image paths set
  // above point into this folder.
  out.skin_folder = std::move(folder);
  return kPrepareOk;
}

int StartForceUpdate(const ForcedUpdateModel& model, int device_major, int device_minor,
                     ForcedUpdateHost& host) {
  if (!model.enable_force_update) return kPrepareOk;
  if (host.NoForceUpdateMarker()) return kPrepareOk;
  // Returns kPrepareOk so that a tool that can't run here is not reported as a preparation error.
  auto tool_unavailable = [&](const char* why) {
    DeviceLog("forced update not offered: %s; the download tool cannot run on this system\n", why);
    host.TellToolUnavailable();
    return kPrepareOk;
  };
  if (model.external_tool) {
    // Tested before the prompt, so the user is not asked about an update that can't be carried
    // out.
    if (host.ToolUnavailableTold()) {
      DeviceLog("forced update not offered: the download tool cannot run on this system\n");
      return kPrepareOk;
    }
    if (!IsFile(host.ToolArchive())) return tool_unavailable("no tool archive");
  }
  const std::string text = FormatUpdateTips(host.UpdateTipsTemplate(), device_major, device_minor,
                                            model.inner_main_version, model.inner_slave_version);
  if (host.AskUser(text) != 1) return kPrepareOk;
  DeviceLog("Start force update!\n");
  DeviceLog("dump skin!\n");
  ForcedUpdateFiles files;
  int error = kPrepareOk;
  const auto skin = host.SkinArchive();
  DeviceLog("DumpFile ZIPRES=>%s return %d\n", skin ? skin->string() : std::string("-"),
            skin ? 0 : 1);
  if (!skin) {
    error = kPrepareSkinArchiveFailed;
  } else {
    error = PrepareForcedUpdate(model, *skin, host.SkinPassword(), host.ToolArchive(),
                                host.ToolPassword(), files);
  }
  if (error != kPrepareOk) {
    // Whatever was extracted went with the private folders.
    DeviceLog("clean mSkinZipPath\n");
    DeviceLog("clean mSkinUnzipDirPath\n");
    char line[64];
    std::snprintf(line, sizeof line, "File prepare error. error code 0x%x", error);
    host.ShowPrepareError(line);
    return error;
  }
  // The batch is known only after composing, so this check has to follow the preparation;
  // returning here also drops the extracted files.
  if (model.external_tool && !host.ToolRunnable(files.run_path)) {
    return tool_unavailable("the tool's batch is no program of this system");
  }
  host.SetForceUpdatePending(true);
  // The probe opens its own handle to a unit, so it has to be finished before the update window
  // starts working.
  host.CancelFwProbeAndWait();
  const int result = host.ShowForceUpdateWindow(files);
  // The flag is cleared and the probe restarted for every window result, including a plain close.
  host.SetForceUpdatePending(false);
  host.StartFwProbe();
  if (result == kForceUpdateRecovered) {
    DeviceLog("[factory-reset] force update window recovery completed by shared state machine\n");
  } else if (result == kForceUpdateCompleted) {
    host.ReadUpdatedDevice();
  }
  return kPrepareOk;  // the images leave with `files`
}

}  // namespace velmox::device
