// The windows of the dialogs layer, one registration line each.
#include "dialogs/register_dialogs.h"

#include "dialogs/mixer_wnd.h"
#include "dialogs/effect_windows.h"
#include "dialogs/about_wnd.h"
#include "dialogs/model_select_wnd.h"
#include "dialogs/noise_threshold_wnd.h"
#include "dialogs/preference_wnd.h"
#include "dialogs/scene_wnd.h"
#include "ui/launchers.h"
#include "ui/msg_link_sel_wnd.h"

namespace velmox::dialogs {

// Each call passes an id and the address of the function that opens its window, so no window is
// built here. An opener takes a LaunchContext and returns a UINT.
void RegisterDialogWindows() {
  using ui::DialogId;
  using ui::RegisterDialog;
  // Window registrations, one line each (kept in any order).
  RegisterDialog(DialogId::kMixer, &OpenMixerWindow);
  RegisterDialog(DialogId::kKtv, &OpenKtvWindow);
  RegisterDialog(DialogId::kCompressorsOn, &OpenCompressorsOnWindow);
  RegisterDialog(DialogId::kCompressor, &OpenCompressorWindow);
  RegisterDialog(DialogId::kCSAuto, &OpenCsAutoWindow);
  RegisterDialog(DialogId::kNoiseGate, &OpenNoiseGateWindow);
  RegisterDialog(DialogId::kPowerOnDelay, &OpenPowerOnDelayWindow);
  RegisterDialog(DialogId::kPowerOffDelay, &OpenPowerOffDelayWindow);
  RegisterDialog(DialogId::kCustomEq, &OpenCustomEqWindow);
  // This opener belongs to the ui namespace, hence the qualifier; the others are found in this
  // one.
  RegisterDialog(DialogId::kLinkSel, &ui::OpenLinkSelWindow);
  // One entry serves loading, saving and deleting: OpenSceneWindow takes the act from the
  // context's mode and returns 0 for a mode outside those three.
  RegisterDialog(DialogId::kScene, &OpenSceneWindow);
  RegisterDialog(DialogId::kNoiseThreshold, &OpenNoiseThresholdWindow);
  RegisterDialog(DialogId::kModelSelect, &OpenModelSelectWindow);
  RegisterDialog(DialogId::kPreference, &OpenPreferenceWindow);
  RegisterDialog(DialogId::kAbout, &OpenAboutWindow);
}

}  // namespace velmox::dialogs
