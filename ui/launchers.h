// The dialog launchers: one registry of the program's windows, and the
// launcher family the main window calls (ShowAboutDialog, ShowKtvDialog, ...).
//
// A window joins the registry with one line in its layer's registration file
// (dialogs/register_dialogs.cpp, measurement/register_windows.cpp,
// service/register_windows.cpp):
//
//   RegisterDialog(DialogId::kAbout, &OpenAboutWindow);
//
// where the opener constructs the window, hands it what the context carries,
// runs it modally over ctx.parent and returns the value the window passed to
// Close. A launcher whose window is not registered logs
// "<launcher>: not available in this version yet" and returns 0; it never
// crashes. All of this runs on the UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kit/window.h"

namespace velmox::control {
class EqualizerManager;
}
namespace velmox::device {
class DeviceProtocol;
}
namespace velmox::model {
class Profile;
}

namespace velmox::ui {

// Every window a launcher can open.
enum class DialogId {
  kA2BDownload,     // CA2BDlWnd
  kAbout,           // CAboutWnd
  kAutoCal,         // CAutoCalWnd
  kAutoEq,          // CAutoEqMainWnd
  kCompressor,      // CCompressorWnd
  kCompressorsOn,   // CCompressorsOnWnd
  kCSAuto,          // CSAutoWnd
  kCustomEq,        // CCustomEqWnd
  kFilterImport,    // CFilterSettingImportWnd
  kForceUpdate,     // CForceUpdateWnd
  kKtv,             // CKtvWnd
  kLinkSel,         // CMsgLinkSelWnd
  kLogin,           // CLoginWnd
  kMcuCmdDebug,     // CMcuCmdDebugWnd
  kMemWr,           // CMemWrWnd
  kMixer,           // CMixerWnd
  kModelSelect,     // CModelSelectWnd
  kNoiseGate,       // CNoiseGateWnd
  kNoiseThreshold,  // CNoiseThresholdWnd
  kPowerOffDelay,   // CPowerOffDelayWnd
  kPowerOnDelay,    // CPowerOnDelayWnd
  kPreference,      // CPreferenceWnd
  kScene,           // CSceneWnd
  kUpdateFw,        // CUpdateFwWnd
  kCount
};

// What a launcher hands to its window. Pointers are non-owning and stay valid
// for the modal loop; any of them may be null where the launcher has none.
// `device` is always the session's open link (the one the main window uses),
// never a link of the window's own.
struct LaunchContext {
  kit::HWND parent{};
  control::EqualizerManager* manager = nullptr;
  device::DeviceProtocol* device = nullptr;
  model::Profile* profile = nullptr;
  std::string path;  // the preset firmware file of ShowUpdateFwDialog
};

using DialogOpener = std::function<kit::UINT(const LaunchContext&)>;

// Registers (or replaces) the opener of `id`. An empty opener unregisters.
void RegisterDialog(DialogId id, DialogOpener opener);
bool IsDialogRegistered(DialogId id);
// Runs the opener of `id`; when none is registered logs
// "<launcher>: not available in this version yet" and returns 0.
kit::UINT LaunchDialog(DialogId id, const LaunchContext& ctx, std::string_view launcher);
// Forgets every opener (tests).
void ClearDialogRegistry();

// The launchers. Each opens its window modally over `parent` through the
// registry and returns the window's result (0 when it is not available).
// They hand the window the session's open link and current Profile of
// `manager`. Gates (model switches, connection and busy state, the firmware
// probe pause) and the process-wide window slots are applied here, once.
kit::UINT ShowA2BDownloadDialog(kit::HWND parent, device::DeviceProtocol& device,
                                control::EqualizerManager& manager);
kit::UINT ShowAboutDialog(kit::HWND parent, model::Profile& profile);
kit::UINT ShowAutoCalDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowAutoEqWindow(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowCompressorDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowCompressorsOnDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowCustomEqDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowFilterImportDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowForceUpdateDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowKtvDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowLoginDialog(kit::HWND parent, device::DeviceProtocol& device);
kit::UINT ShowMcuCmdDebugDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowMemWrDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowMixerDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowModelSelectDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowNoiseGateDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowNoiseThresholdDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowPowerOffDelayDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowPowerOnDelayDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowPreferenceDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowCSAutoDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowSceneDialog(kit::HWND parent, control::EqualizerManager& manager);
kit::UINT ShowUpdateFwDialog(kit::HWND parent, device::DeviceProtocol& device,
                             const std::string& preset_path);

}  // namespace velmox::ui
