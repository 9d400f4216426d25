// The registry of the program's windows.
#include "ui/launchers.h"

#include <spawn.h>

#include <array>
#include <string>

#include "control/equalizer_manager.h"
#include "platform/child_process.h"
#include "platform/log.h"
#include "ui/window_table.h"

// Opens the program's modal windows through one table of openers, indexed by DialogId. A launcher
// packs its arguments into a LaunchContext and hands it to LaunchDialog, which runs the registered
// opener and passes back its result. Openers must be registered before their launcher is called,
// otherwise the launch only logs and returns 0. For four of the windows a slot records that the
// launch is running, which lets other code find or close the window meanwhile. The About window's
// handle is kept separately, and web links are started as a child process.
extern char** environ;

namespace velmox::ui {

namespace {
// The table is built on first use, so registering works even from another file's static
// initialisation. Its size is kCount, which makes kCount itself no valid id for the functions that
// index it.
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

namespace {

// The launchers whose open window other code reaches, and the window class
// each window is made with.
struct Slot {
  DialogId id;
  const char* class_type;  // the window table's row
  // True from just before the opener runs until it has returned, even while no window exists yet.
  bool open = false;
  // Stays null unless the window names itself through SetDialogWindow; DialogWindow then searches
  // by class.
  kit::HWND hwnd{};
};

std::array<Slot, 4>& Slots() {
  static std::array<Slot, 4> slots{{{DialogId::kA2BDownload, "CA2BDlWnd"},
                                    {DialogId::kUpdateFw, "CUpdateFwWnd"},
                                    {DialogId::kAutoCal, "CAutoCalWnd"},
                                    {DialogId::kMixer, "CMixerWnd"}}};
  return slots;
}

// Null means the dialog is not tracked. Callers treat that as an ordinary case, so launching or
// querying an untracked id such as kAbout works without a slot.
Slot* SlotOf(DialogId id) {
  for (Slot& slot : Slots()) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

// Clears a slot when the launcher returns, however it returns.
class SlotScope {
 public:
  // The old handle is dropped as the slot opens, so a handle from an earlier run cannot be taken
  // for the new window.
  explicit SlotScope(DialogId id) : slot_(SlotOf(id)) {
    if (slot_) {
      slot_->open = true;
      slot_->hwnd = {};
    }
  }
  ~SlotScope() {
    if (slot_) {
      slot_->open = false;
      slot_->hwnd = {};
    }
  }
  // A copy's destructor would mark the slot closed while the launch is still running.
  SlotScope(const SlotScope&) = delete;
  SlotScope& operator=(const SlotScope&) = delete;

 private:
  Slot* slot_;
};

}  // namespace

kit::UINT LaunchDialog(DialogId id, const LaunchContext& ctx, std::string_view launcher) {
  // A copy: an opener may replace the registry's entry while it runs.
  const DialogOpener opener = Openers()[static_cast<std::size_t>(id)];
  // Tested before the slot is taken, so a launch without an opener never shows up as open.
  if (!opener) {
    const std::string name(launcher);
    platform::LogPrint("%s: not available in this version yet\n", name.c_str());
    return 0;
  }
  // The scope must be a named local: it then lives until the opener has returned, while an unnamed
  // temporary would clear the slot at once.
  const SlotScope slot(id);
  return opener(ctx);
}

bool IsDialogOpen(DialogId id) {
  const Slot* slot = SlotOf(id);
  return slot && slot->open;
}

kit::HWND DialogWindow(DialogId id) {
  const Slot* slot = SlotOf(id);
  if (!slot || !slot->open) return {};
  // A stored handle counts only while its window still exists; otherwise the class search takes
  // over. The result can still be null while the slot is open, for instance before the window is
  // made.
  if (slot->hwnd && platform::IsWindow(slot->hwnd)) return slot->hwnd;
  return kit::FindWindowByClass(WindowClass(slot->class_type).class_name);
}

// Ignored unless the launcher is running, so a handle cannot be left behind in a closed slot.
void SetDialogWindow(DialogId id, kit::HWND hwnd) {
  if (Slot* slot = SlotOf(id); slot && slot->open) slot->hwnd = hwnd;
}

bool CloseDialogWindow(DialogId id, kit::UINT result) {
  const kit::HWND hwnd = DialogWindow(id);
  return hwnd && kit::EndDialog(hwnd, result);
}

// Windows that are not open need no check here: DialogWindow gives null for them and
// CloseDialogWindow returns false.
void CloseWindowsOnConnect() {
  CloseDialogWindow(DialogId::kUpdateFw, 1);
  CloseDialogWindow(DialogId::kMixer, 1);
}

void CloseWindowsOnDisconnect() {
  CloseDialogWindow(DialogId::kAutoCal, 1);
  CloseDialogWindow(DialogId::kMixer, 1);
}

// The flag goes up before the running probe is cancelled and comes down before a new one is
// started, so the whole dialog runs with the flag set.
kit::UINT RunWithFwProbePaused(control::EqualizerManager& manager,
                               const std::function<kit::UINT()>& dialog) {
  // No firmware probe may touch the unit while the window owns it.
  manager.update_active.store(1);
  manager.CancelFwProbeAndWait();
  const kit::UINT result = dialog();
  manager.update_active.store(0);
  manager.StartFwProbe();
  return result;
}

void ClearDialogRegistry() {
  for (auto& opener : Openers()) opener = nullptr;
}

namespace {
// Fills the fields that come from the manager; path, mode, fw_model_id and link_pairs keep their
// defaults. The pointers refer into the manager, which must outlive the modal run.
LaunchContext ContextOf(kit::HWND parent, control::EqualizerManager& manager) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.manager = &manager;
  ctx.device = &manager.link();
  ctx.profile = &manager.profile();
  return ctx;
}
}  // namespace

// For launchers that need nothing beyond parent and manager. #function turns the launcher's own
// name into the text LaunchDialog logs when no opener is registered.
#define VELMOX_MANAGER_LAUNCHER(function, id)                                \
  kit::UINT function(kit::HWND parent, control::EqualizerManager& manager) { \
    return LaunchDialog(id, ContextOf(parent, manager), #function);          \
  }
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
#undef VELMOX_MANAGER_LAUNCHER

kit::UINT ShowSceneDialog(kit::HWND parent, control::EqualizerManager& manager, int mode) {
  LaunchContext ctx = ContextOf(parent, manager);
  ctx.mode = mode;
  return LaunchDialog(DialogId::kScene, ctx, "ShowSceneDialog");
}

kit::UINT ShowAutoCalDialog(kit::HWND parent, control::EqualizerManager& manager) {
  // The calibration plays through the car: the main window steps aside
  // (minimised) while it runs and comes back when it closed.
  kit::CWindowWnd* main = kit::CWindowWnd::FromHandle(parent);
  if (main) main->SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE, 0);
  const kit::UINT result =
      LaunchDialog(DialogId::kAutoCal, ContextOf(parent, manager), "ShowAutoCalDialog");
  // Looked up again because the main window may have gone during the modal loop. The restore also
  // runs when no opener was registered, so the window does not stay minimised.
  main = kit::CWindowWnd::FromHandle(parent);
  if (main) main->SendMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE, 0);
  return result;
}

int ShowModelSelectWnd(kit::HWND parent, std::int32_t fw_model_id) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.fw_model_id = fw_model_id;
  // Checked here as well because LaunchDialog answers 0 for a missing window, which the caller
  // would take for model table index 0.
  if (!IsDialogRegistered(DialogId::kModelSelect)) {
    platform::LogPrint("ShowModelSelectWnd: not available in this version yet\n");
    return -1;
  }
  return static_cast<int>(LaunchDialog(DialogId::kModelSelect, ctx, "ShowModelSelectWnd"));
}

int ShowLinkSelDialog(kit::HWND parent, const model::Profile& profile,
                      std::vector<control::LinkPair>& pairs) {
  // Emptied before the launch so that old pairs never mix with the new choice, and again below for
  // any result but 1, in case the window had already filled in some.
  pairs.clear();
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.profile = const_cast<model::Profile*>(&profile);  // read only
  ctx.link_pairs = &pairs;
  const kit::UINT result = LaunchDialog(DialogId::kLinkSel, ctx, "ShowLinkSelDialog");
  if (result != 1) pairs.clear();
  return result == 1 ? 1 : 0;
}

bool ImportFilterSettings(kit::HWND parent, control::EqualizerManager* manager) {
  if (!manager) return false;
  return ShowFilterImportDialog(parent, *manager) == 1;
}

namespace {
kit::HWND& AboutHandle() {
  static kit::HWND handle{};
  return handle;
}
}  // namespace

kit::HWND AboutWindowHandle() {
  return AboutHandle();
}

void SetAboutWindowHandle(kit::HWND hwnd) {
  AboutHandle() = hwnd;
}

void ClearAboutWindowHandle(kit::HWND hwnd) {
  if (AboutHandle() == hwnd) AboutHandle() = {};
}

// Packs the values into the two message parameters. With valid true and kind 2, wParam is 1 | 2 <<
// 16 = 0x20001; major 1 and minor 5 give lParam 0x50001. The masks keep a negative or large value
// from spilling into the neighbouring field.
void SendAboutBtFwVersion(bool valid, int kind, int major, int minor) {
  const kit::HWND hwnd = AboutHandle();
  if (!hwnd || !platform::IsWindow(hwnd)) return;
  const auto wparam =
      static_cast<kit::WPARAM>((valid ? 1u : 0u) | (static_cast<unsigned>(kind) & 0xFFu) << 16);
  const auto lparam = static_cast<kit::LPARAM>((static_cast<unsigned>(major) & 0xFFFFu) |
                                               (static_cast<unsigned>(minor) & 0xFFFFu) << 16);
  platform::SendMessage(hwnd, WM_BT_FW_VERSION, wparam, lparam);
}

kit::UINT ShowA2BDownloadDialog(kit::HWND parent, device::DeviceProtocol& device,
                                control::EqualizerManager& manager) {
  LaunchContext ctx = ContextOf(parent, manager);
  // Replaces the manager's link with the device the caller passed.
  ctx.device = &device;
  return LaunchDialog(DialogId::kA2BDownload, ctx, "ShowA2BDownloadDialog");
}

kit::UINT ShowAboutDialog(kit::HWND parent, model::Profile& profile) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.profile = &profile;
  return LaunchDialog(DialogId::kAbout, ctx, "ShowAboutDialog");
}

kit::UINT ShowLoginDialog(kit::HWND parent, device::DeviceProtocol& device,
                          bool remembered_login_read) {
  LaunchContext ctx;
  ctx.parent = parent;
  ctx.device = &device;
  ctx.remembered_login_read = remembered_login_read;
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

namespace {
ProcessStarter& Starter() {
  static ProcessStarter starter;
  return starter;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  // posix_spawnp takes writable char pointers, so args points into this copy. The copy must stay
  // unchanged until the spawn call returns, and the list must end with a null pointer.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const platform::ChildSpawnAttributes attributes;
  pid_t pid = 0;
  // Looks the program up in PATH and does not wait for it. Zero means the child was started, not
  // that the address was opened.
  return ::posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ) == 0;
}
}  // namespace

void SetProcessStarterForTest(ProcessStarter starter) {
  Starter() = std::move(starter);
}

bool OpenWebAddress(const std::string& url) {
  const auto starts = [&](std::string_view prefix) {
    return url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0;
  };
  if (!starts("https://") && !starts("http://")) {
    platform::LogPrint("web link refused (not http or https): %s\n", url.c_str());
    return false;
  }
  const std::vector<std::string> argv{"xdg-open", url};
  const bool started = Starter() ? Starter()(argv) : SpawnDetached(argv);
  if (!started) platform::LogPrint("xdg-open could not be started\n");
  return started;
}

}  // namespace velmox::ui
