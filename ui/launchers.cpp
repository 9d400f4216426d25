// The registry of the program's windows.
#include "ui/launchers.h"

#include <array>
#include <string>

#include "control/equalizer_manager.h"
#include "platform/log.h"

namespace velmox::ui {

namespace {
std::array<DialogOpener, static_cast<std::size_t>(DialogId::kCount)>& Openers() {
  static std::array<DialogOpener, static_cast<std::size_t>(DialogId::kCount)> openers;
  return openers;
}
}  // namespace

void RegisterDialog(DialogId id, DialogOpener opener) {
  Openers()[static_cast<std::size_t>(id)] = std::move(opener);
}

bool IsDialogRegistered(DialogId id) {
  return static_cast<bool>(Openers()[static_cast<std::size_t>(id)]);
}

kit::UINT LaunchDialog(DialogId id, const LaunchContext& ctx, std::string_view launcher) {
  const DialogOpener& opener = Openers()[static_cast<std::size_t>(id)];
  if (!opener) {
    const std::string name(launcher);
    platform::LogPrint("%s: not available in this version yet\n", name.c_str());
    return 0;
  }
  return opener(ctx);
}

void ClearDialogRegistry() {
  for (auto& opener : Openers()) opener = nullptr;
}

namespace {
LaunchContext ContextOf(kit::HWND parent, control::EqualizerManager& manager) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.manager = &manager;
  ctx.device = &manager.link();
  ctx.profile = &manager.profile();
  return ctx;
}
}  // namespace

#define VELMOX_MANAGER_LAUNCHER(function, id)                                \
  kit::UINT function(kit::HWND parent, control::EqualizerManager& manager) { \
    return LaunchDialog(id, ContextOf(parent, manager), #function);          \
  }
VELMOX_MANAGER_LAUNCHER(ShowAutoCalDialog, DialogId::kAutoCal)
VELMOX_MANAGER_LAUNCHER(ShowAutoEqWindow, DialogId::kAutoEq)
VELMOX_MANAGER_LAUNCHER(ShowCompressorDialog, DialogId::kCompressor)
VELMOX_MANAGER_LAUNCHER(ShowCompressorsOnDialog, DialogId::kCompressorsOn)
VELMOX_MANAGER_LAUNCHER(ShowCustomEqDialog, DialogId::kCustomEq)
VELMOX_MANAGER_LAUNCHER(ShowFilterImportDialog, DialogId::kFilterImport)
VELMOX_MANAGER_LAUNCHER(ShowForceUpdateDialog, DialogId::kForceUpdate)
VELMOX_MANAGER_LAUNCHER(ShowKtvDialog, DialogId::kKtv)
VELMOX_MANAGER_LAUNCHER(ShowMcuCmdDebugDialog, DialogId::kMcuCmdDebug)
VELMOX_MANAGER_LAUNCHER(ShowMemWrDialog, DialogId::kMemWr)
VELMOX_MANAGER_LAUNCHER(ShowMixerDialog, DialogId::kMixer)
VELMOX_MANAGER_LAUNCHER(ShowModelSelectDialog, DialogId::kModelSelect)
VELMOX_MANAGER_LAUNCHER(ShowNoiseGateDialog, DialogId::kNoiseGate)
VELMOX_MANAGER_LAUNCHER(ShowNoiseThresholdDialog, DialogId::kNoiseThreshold)
VELMOX_MANAGER_LAUNCHER(ShowPowerOffDelayDialog, DialogId::kPowerOffDelay)
VELMOX_MANAGER_LAUNCHER(ShowPowerOnDelayDialog, DialogId::kPowerOnDelay)
VELMOX_MANAGER_LAUNCHER(ShowPreferenceDialog, DialogId::kPreference)
VELMOX_MANAGER_LAUNCHER(ShowCSAutoDialog, DialogId::kCSAuto)
VELMOX_MANAGER_LAUNCHER(ShowSceneDialog, DialogId::kScene)
#undef VELMOX_MANAGER_LAUNCHER

kit::UINT ShowA2BDownloadDialog(kit::HWND parent, device::DeviceProtocol& device,
                                control::EqualizerManager& manager) {
  LaunchContext ctx = ContextOf(parent, manager);
  ctx.device = &device;
  return LaunchDialog(DialogId::kA2BDownload, ctx, "ShowA2BDownloadDialog");
}

kit::UINT ShowAboutDialog(kit::HWND parent, model::Profile& profile) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.profile = &profile;
  return LaunchDialog(DialogId::kAbout, ctx, "ShowAboutDialog");
}

kit::UINT ShowLoginDialog(kit::HWND parent, device::DeviceProtocol& device) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.device = &device;
  return LaunchDialog(DialogId::kLogin, ctx, "ShowLoginDialog");
}

kit::UINT ShowUpdateFwDialog(kit::HWND parent, device::DeviceProtocol& device,
                             const std::string& preset_path) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.device = &device;
  ctx.path = preset_path;
  return LaunchDialog(DialogId::kUpdateFw, ctx, "ShowUpdateFwDialog");
}

}  // namespace velmox::ui
