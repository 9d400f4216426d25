// Screenshots of the measurement windows with real data: the calibration
// window part-way through a run (spectra and computed EQ of four channels,
// progress shown), the automatic EQ window with eight measured seats loaded,
// and the filter import window after an import; each in English and Chinese
// at 100 % and 150 %, written as PNG files into the folder given as the first
// argument. Run by scripts/measurement-screenshots.sh under the offscreen
// platform.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/equalizer_manager.h"
#include "device/device_messages.h"
#include "device/value_records.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "measurement/windows/auto_cal_wnd.h"
#include "measurement/windows/auto_eq_wnd.h"
#include "measurement/windows/filter_import.h"
#include "model/profile.h"
#include "platform/messages.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

bool Save(ui::DialogBase& wnd, const std::filesystem::path& file) {
  return ui::shots::SaveDialogShot(wnd, file, std::chrono::milliseconds(100));
}

template <class T>
void Post(ui::DialogBase& wnd, int code, T record) {
  platform::PostMessage(wnd.GetHWND(), device::WM_READ_IRC_VALUE, code, 0,
                        platform::MakeRecord(record));
}

// A unit's calibration of four channels, as its reports would bring it.
void FeedCalibration(ui::DialogBase& wnd) {
  for (int ch = 0; ch < 4; ++ch) {
    for (int p = 0; p < 121; ++p) {
      const double f = 20.0 * std::pow(1000.0, p / 120.0);
      const double level = 6.0 / (1.0 + std::pow(f / 80.0, 2.0)) -
                           4.0 / (1.0 + std::pow(std::log2(f / (600.0 + 300 * ch)) * 3, 2.0)) -
                           5.0 / (1.0 + std::pow(9000.0 / f, 3.0)) + 0.8 * std::sin(p * 0.7 + ch);
      Post(wnd, 26,
           device::IrcSpectrumRecord{ch, p, static_cast<float>(f), static_cast<float>(level)});
    }
    for (int b = 0; b <= 10; ++b) {
      const int f = model::DefaultEqFreq(31, b * 2 + 4);
      const float gain = static_cast<float>(-3.0 * std::sin(b * 0.9 + ch));
      Post(wnd, 22, device::IrcEqBandRecord{ch, b * 2 + 4, f, 2.5f, gain});
    }
    Post(wnd, 20, device::IrcDistanceRecord{ch, 0.62f + 0.31f * ch});
  }
  platform::PostMessage(wnd.GetHWND(), device::WM_READ_IRC_VALUE, 6, 72);
  platform::PostMessage(wnd.GetHWND(), measurement::WM_IRC_PROGRESS, 72);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  ui::shots::SkinServices services;
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::shots::LoadLanguages()) return 1;
  emulator::EmulatedBus bus;
  emulator::EmulatorBackend hid{bus};
  control::SessionGlobals session;
  control::EqualizerManager manager(hid, session);
  model::Profile& profile = manager.profile();
  const int types[] = {1, 7, 2, 8, 3, 9, 22, 0};
  for (int i = 0; i < 8; ++i) profile.outputs[i] = types[i];
  profile.currOutChannel = 0;
  const std::string data = std::string(VELMOX_SOURCE_DIR) + "/tests/measurement/data/";
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      {
        measurement::CAutoCalWnd cal;
        cal.SetProfile(&profile);
        if (cal.Open({})) {
          // A run going on, started as the user starts it (no unit answers
          // here: the reports come from FeedCalibration).
          auto& pm = cal.GetPaintManager();
          if (kit::CControlUI* start = pm.FindControl("start_auto_cal")) pm.SendNotify(start, "click");
          FeedCalibration(cal);
          ui::shots::PumpFor(std::chrono::milliseconds(100));
          failures += !Save(cal, out / ("auto_cal" + suffix));
        }
      }
      {
        measurement::CAutoEqMainWnd eq;
        eq.SetManager(&manager);
        if (eq.Open({})) {
          eq.LoadMdatFile(data + "cabin_eight.mdat");
          eq.SetMappingMode(1);
          failures += !Save(eq, out / ("auto_eq" + suffix));
        }
      }
      {
        measurement::CFilterSettingImportWnd import;
        import.SetManager(&manager);
        import.SetChannel(0);
        if (import.Open({})) {
          import.SelectAndParseFile(data + "filters_utf8.txt");
          failures += !Save(import, out / ("filter_import" + suffix));
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
