// Screenshots of the main page in the states an installer meets while
// editing channels, connected to the emulated amplifier: a linked pair
// selected, a bridged pair, the EQ bypassed, the phase curve shown and the
// speaker row of eight output types (also at 150 %); and the page right after
// the unit's values were read next to the page after the same values were
// typed, which must read alike.
// Run by scripts/edit-screenshots.sh under the offscreen platform:
//   velmox_edit_shots <output folder>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "control/session_state.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/shell_services.h"
#include "platform/messages.h"
#include "ui/language_text.h"
#include "ui/main_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/skin_fonts.h"
#include "ui/skin_package.h"
#include "ui/tools/edit_shot_unit.h"
#include "ui/tools/fresh_unit.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;
using ui::shots::FreshUnit;
using ui::shots::PumpFor;
using ui::shots::WaitConnected;

bool Save(ui::CMainWnd& wnd, const std::filesystem::path& file) {
  wnd.GetPaintManager().NeedUpdate();
  PumpFor(std::chrono::milliseconds(300));
  std::string error;
  if (!kit::qt::SaveWindowScreenshot(wnd.GetHWND(), file, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// Some audible EQ on the first four channels, so curves and bands show.
void ShapeEq(control::EqualizerManager& m) {
  model::Profile& p = m.profile();
  for (int ch = 0; ch < 4; ++ch) {
    model::EqBand* bands = p.GetChannelEqBands(ch);
    p.outChannels[ch].bypass = 0;
    p.showOutChEqualizer[ch] = 1;
    bands[4].gain = 4.0f + ch;
    bands[12].gain = -5.0f;
    bands[20].gain = 3.0f - ch;
  }
}

// Types `text` into a field and commits it, as the user does.
void Type(ui::CMainWnd& wnd, const char* field, const char* text) {
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  kit::CControlUI* control = pm.FindControl(field);
  if (!control) {
    std::fprintf(stderr, "no field %s\n", field);
    return;
  }
  control->SetText(text);
  pm.SendNotify(control, "return");
  PumpFor(std::chrono::milliseconds(20));
}

// Every channel with an output type and a delay (the widest speaker row);
// channel 2 current, so its speaker is selected.
void SetSpeakers(control::EqualizerManager& m) {
  const char* types[] = {"output_menu_front_left_high_freq", "output_menu_front_right_high_freq",
                         "output_menu_front_left_low_freq",  "output_menu_front_right_low_freq",
                         "output_menu_center_all_freq",      "output_menu_subwoof_low",
                         "output_menu_rear_left_all_freq",   "output_menu_rear_right_all_freq"};
  const float delays[] = {1.25f, 0.5f, 2.75f, 0.0f, 3.1f, 14.985f, 6.5f, 6.25f};
  for (int ch = 0; ch < 8; ++ch) {
    m.SetOutputValue(ch, types[ch], false);
    m.ApplyChDelay(ch, delays[ch], false);
  }
  m.SetCurChannelChange(2);
}

// A unit holding the values the "after a read" picture shows, and the main
// window connected to it in `language` ("en", "cn_zh"), as the option menu
// switches it (so texts the window resolves itself, the login button's,
// follow too). Every language's pictures start from such a window.
class EditWindow {
 public:
  explicit EditWindow(const char* language) {
    ui::shots::HoldReadValues(unit_.unit);
    if (!ui::shots::CreateMainWindow(wnd_)) return;
    ok_ = WaitConnected(wnd_);
    PumpFor(std::chrono::milliseconds(500));
    wnd_.ChangeLanguage(language, language[0] == 'e' ? 0 : 1);
  }
  ~EditWindow() {
    kit::CResourceManager::GetInstance().SelectLanguage("en");
    if (wnd_.GetHWND()) wnd_.DestroyWindow();
    PumpFor(std::chrono::milliseconds(50));
  }
  // Open and connected.
  bool ok() const { return ok_; }
  ui::CMainWnd& wnd() { return wnd_; }

 private:
  FreshUnit unit_;
  control::SessionGlobals session_;
  ui::CMainWnd wnd_{unit_.hid, session_};
  bool ok_ = false;
};

// The end of a picture's name in `language` ("en", "cn_zh") at 100 % or 150 %.
std::string Suffix(const char* language, int dpi) {
  return ui::shots::ShotSuffix(language[0] == 'e' ? "en" : "cn", dpi);
}

// The speaker row at 150 %, English and Chinese, each in a window of its own.
int SpeakerShotsAt150(const std::filesystem::path& out) {
  ui::ScopedScreenFitDpi use([] { return 144; });
  int failures = 0;
  for (const char* language : {"en", "cn_zh"}) {
    EditWindow edit(language);
    failures += edit.ok() ? 0 : 1;
    SetSpeakers(edit.wnd().manager());
    failures += !Save(edit.wnd(), out / ("edit_speakers" + Suffix(language, 144)));
  }
  return failures;
}

// The editing states in `language`, in a window of its own.
int EditStates(const char* language, const std::filesystem::path& out) {
  EditWindow edit(language);
  int failures = edit.ok() ? 0 : 1;
  ui::CMainWnd& wnd = edit.wnd();
  control::EqualizerManager& m = wnd.manager();
  ShapeEq(m);
  const std::string suffix = Suffix(language, 96);

  // Channels 0 and 1 in link group 1, channel 0 current.
  m.SetLinkGroup(0, 1);
  m.SetLinkGroup(1, 1);
  m.SetCurChannelChange(0);
  failures += !Save(wnd, out / ("edit_linked_pair" + suffix));
  m.ResetAllLinks();

  // Pair 1 (channels 2 and 3) bridged, channel 2 current.
  m.SetChBridge(1, true, false, false);  // as the unit reports it: both controls shown
  m.ApplyBridgeChange(1, true);
  m.SetCurChannelChange(2);
  failures += !Save(wnd, out / ("edit_bridged_pair" + suffix));
  m.SetChBridge(1, false, true, false);
  ShapeEq(m);

  // Channel 1's EQ bypassed: flat bands, the restore text.
  m.SetCurChannelChange(1);
  m.profile().outChannels[1].bypass = 1;
  m.RefreshChEqControls(1, false);
  m.RefreshBypassButton(1);
  m.UpdateEqualizer(-1);
  failures += !Save(wnd, out / ("edit_eq_bypassed" + suffix));
  m.profile().outChannels[1].bypass = 0;

  // The phase curve shown for channel 0.
  m.SetCurChannelChange(0);
  if (auto* phase =
          dynamic_cast<kit::COptionUI*>(wnd.GetPaintManager().FindControl("phaseCurveBtn")))
    phase->Selected(true, false);
  m.OnPhaseCurveButton();
  failures += !Save(wnd, out / ("edit_phase_curve" + suffix));
  if (auto* phase =
          dynamic_cast<kit::COptionUI*>(wnd.GetPaintManager().FindControl("phaseCurveBtn")))
    phase->Selected(false, false);
  m.OnPhaseCurveButton();

  // The speaker row: eight output types, in ms, then in centimetres.
  SetSpeakers(m);
  failures += !Save(wnd, out / ("edit_speakers" + suffix));
  // Channel 4's delay field focused: its delay slider shows until another
  // control takes the focus.
  kit::CPaintManagerUI& pm = wnd.GetPaintManager();
  if (kit::CControlUI* delay = pm.FindControl("edit_ch_delay_4")) pm.SetFocus(delay);
  failures += !Save(wnd, out / ("edit_delay_slider" + suffix));
  if (kit::CControlUI* other = pm.FindControl("hp_freq")) pm.SetFocus(other);
  failures += !Save(wnd, out / ("edit_delay_slider_hidden" + suffix));
  if (auto* unit = dynamic_cast<kit::CComboUI*>(pm.FindControl("comb_ch_unit")))
    unit->SelectItem(1, false);
  m.SetChUnit();
  failures += !Save(wnd, out / ("edit_speakers_cm" + suffix));
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  const ui::shots::SkinServices services;
  ui::CMainWnd::SetRestartOnDisplayChange(false);

  int failures = 0;
  {
    EditWindow edit("en");
    failures += edit.ok() ? 0 : 1;
    failures += !Save(edit.wnd(), out / ("edit_after_read" + Suffix("en", 96)));
    // Other values typed first, then the values the unit reported.
    for (const auto& f : ui::shots::TypedFields()) Type(edit.wnd(), f.field, f.other);
    for (const auto& f : ui::shots::TypedFields()) Type(edit.wnd(), f.field, f.same);
    failures += !Save(edit.wnd(), out / ("edit_after_edits" + Suffix("en", 96)));
  }
  for (const char* language : {"en", "cn_zh"}) failures += EditStates(language, out);
  failures += SpeakerShotsAt150(out);
  return failures == 0 ? 0 : 1;
}
