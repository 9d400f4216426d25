// The dialog launchers: one registry of the program's windows, and the
// launcher family the main window calls (ShowAboutDialog, ShowKtvDialog, ...).
//
// A window joins the registry with one line in its layer's registration file
// (dialogs/register_dialogs.cpp, measurement/windows/register_windows.cpp,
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

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/channel_editing.h"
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
  std::string path;               // the preset firmware file of ShowUpdateFwDialog
  int mode = 0;                   // the scene window's mode: 0 load, 1 save as, 2 delete
  std::int32_t fw_model_id = -1;  // the model selection's firmware model id
  // The link selection's result: the checked pairs of a confirmation.
  std::vector<control::LinkPair>* link_pairs = nullptr;
  // The login window: its caller has just read the remembered login and
  // found none to use, so the window does not read it again.
  bool remembered_login_read = false;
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
// `remembered_login_read`: the caller has just found no remembered login to
// use (LaunchContext).
kit::UINT ShowLoginDialog(kit::HWND parent, device::DeviceProtocol& device,
                          bool remembered_login_read = false);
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
// `mode`: 0 load, 1 save as, 2 delete (kSceneLoad...).
kit::UINT ShowSceneDialog(kit::HWND parent, control::EqualizerManager& manager, int mode = 0);
kit::UINT ShowUpdateFwDialog(kit::HWND parent, device::DeviceProtocol& device,
                             const std::string& preset_path);

inline constexpr int kSceneLoad = 0;
inline constexpr int kSceneSaveAs = 1;
inline constexpr int kSceneDelete = 2;

// The model selection for a firmware model id several models share: the
// chosen model table index, -1 when none was chosen or the window is absent.
int ShowModelSelectWnd(kit::HWND parent, std::int32_t fw_model_id);
// The channel-link selection: 1 when confirmed (the checked pairs in
// `pairs`, possibly none), 0 otherwise (`pairs` empty).
int ShowLinkSelDialog(kit::HWND parent, const model::Profile& profile,
                      std::vector<control::LinkPair>& pairs);
// The filter-settings import into the current channel ("btn_auto_eq_spl"):
// true when filters were placed. A null manager returns false at once.
bool ImportFilterSettings(kit::HWND parent, control::EqualizerManager* manager);

// ---- process-wide window slots ------------------------------------------------
// The A2B download, firmware update, automatic calibration and mixer windows
// are tracked while their launcher runs: from before the window is made
// until its modal loop returned. A window may name its handle with
// SetDialogWindow (in InitWindow); otherwise the slot finds the open window
// by its class name.
bool IsDialogOpen(DialogId id);
// The open window of a tracked launcher, null when none.
kit::HWND DialogWindow(DialogId id);
void SetDialogWindow(DialogId id, kit::HWND hwnd);
// Asks the open window of `id` to close with `result`; false when none.
bool CloseDialogWindow(DialogId id, kit::UINT result);
// After a successful device open: the firmware update and mixer windows
// close with 1. After a disconnect: the calibration and mixer windows.
void CloseWindowsOnConnect();
void CloseWindowsOnDisconnect();

// Runs `dialog` with the background firmware probe paused: the controller's
// update flag set and a running probe cancelled before, the flag cleared and
// the probe started again after. Returns the dialog's result.
kit::UINT RunWithFwProbePaused(control::EqualizerManager& manager,
                               const std::function<kit::UINT()>& dialog);

// ---- the About window's Bluetooth row -------------------------------------------
// WM_APP + 0x70: wParam (valid ? 1 : 0) | (kind & 0xFF) << 16, lParam
// (major & 0xFFFF) | (minor & 0xFFFF) << 16.
inline constexpr kit::UINT WM_BT_FW_VERSION = 32880;
// The open About window (set by the window itself), null when none.
kit::HWND AboutWindowHandle();
void SetAboutWindowHandle(kit::HWND hwnd);
// Clears the handle only when it still names `hwnd` (a late close of an
// older window leaves a newer one alone).
void ClearAboutWindowHandle(kit::HWND hwnd);
// Sends WM_BT_FW_VERSION to the open About window, synchronously; nothing
// when none is open.
void SendAboutBtFwVersion(bool valid, int kind, int major, int minor);

// ---- web addresses ------------------------------------------------------------------
// Opens `url` with the desktop's URL opener (xdg-open), the address as its
// one argument, never through a shell. Only http:// and https:// addresses
// are opened; false (and a log line) for anything else or when the opener
// cannot start.
bool OpenWebAddress(const std::string& url);
// Tests: what starts the opener (argv[0] is the program); null restores the
// real start.
using ProcessStarter = std::function<bool(const std::vector<std::string>& argv)>;
void SetProcessStarterForTest(ProcessStarter starter);

}  // namespace velmox::ui
