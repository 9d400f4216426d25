// Screenshots of the firmware windows — update, forced update and A2B
// download — before, during, after a success and after a failure (then with
// the longest failure texts), and the file dialogs they open, in English and
// Chinese at 100 % and 150 %, against an emulated unit with its loader.
// Run by scripts/firmware-screenshots.sh under the offscreen platform, and
// once more with "--file-dialogs-only <tag>" on an X display under a window
// manager for the file dialogs alone (ui/tools/file_dialog_shot.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/upgrade_loader.h"
#include "kit/file_dialog.h"
#include "kit/notify.h"
#include "kit/qt/qt_backend.h"
#include "kit/qt/qt_file_dialog.h"
#include "kit/resource_manager.h"
#include "kit_test_support.h"
#include "model/model_config.h"
#include "model/skin_data.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/a2b_dl_wnd.h"
#include "service/force_update_wnd.h"
#include "service/update_fw_wnd.h"
#include "tests/device/firmware_fixtures.h"
#include "ui/file_dialog_look.h"
#include "ui/screen_dpi.h"
#include "ui/tools/file_dialog_shot.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;
namespace fs = std::filesystem;

bool Save(ui::DialogBase& wnd, const fs::path& file) {
  return ui::shots::WriteShot(wnd, file);
}

// The window once more with a longer failure in its status line (the
// failure just shown keeps its colour and icon).
bool SaveWithStatus(ui::DialogBase& wnd, std::string_view key, const fs::path& file) {
  if (kit::CControlUI* line = wnd.GetPaintManager().FindControl("update_tips")) {
    line->SetText(key);
  }
  return Save(wnd, file);
}

void Click(ui::DialogBase& w, std::string_view name) {
  if (kit::CControlUI* c = w.GetPaintManager().FindControl(name)) {
    kit::testing::Click(w, kit::testing::Centre(*c));
  }
}

// Pumps until `done` (at most 10 s).
void PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) {
    platform::MessageLoop::ForCurrentThread().RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
}

// The file dialog answers `file` while this lives.
class ChosenFile : public kit::FileDialogProvider {
 public:
  explicit ChosenFile(fs::path file) : file_(std::move(file)) { kit::SetFileDialogProvider(this); }
  ~ChosenFile() override { kit::SetFileDialogProvider(nullptr); }
  std::optional<fs::path> Run(const kit::FileDialogOptions&) override { return file_; }

 private:
  fs::path file_;
};

int Bar(ui::DialogBase& w, std::string_view name) {
  auto* bar = w.GetPaintManager().FindControlAs<kit::CProgressUI>(name);
  return bar ? bar->GetValue() : 0;
}

void CopyWide(char16_t* to, std::size_t size, std::u16string_view text) {
  std::fill(to, to + size, u'\0');
  std::copy_n(text.begin(), std::min(text.size(), size - 1), to);
}

struct Unit {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& amp = bus.Add();
  emulator::EmulatedLoader loader{amp};
  emulator::EmulatorBackend backend{bus};
  device::DeviceProtocol link{backend};
  Unit() {
    link.SetModelParams(89, 8, 6, 0, 1, 0);
    link.OpenUSBHIDDevice(bus.PathOf(amp));
    link.HandshakeConnect(0);
  }
  // Each data acknowledgement a little late, so a transfer can be caught midway.
  void Slow() { amp.AddFault({.match = {3, 162}, .times = -1, .delay = platform::Millis(15)}); }
  // The acknowledgement of the data block after the first `blocks` held back
  // for a while (before Slow(), whose rule would answer it first), so that
  // a picture taken meanwhile shows the same progress on any machine.
  void HoldAfter(int blocks) {
    amp.AddFault({.match = {3, 162}, .times = 1, .delay = platform::Millis(3000), .after = blocks});
  }
  // Data blocks received so far.
  int DataBlocks() {
    const auto frames = amp.Recorder().Received();
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const auto& f) {
      return f.group == 3 && f.command == 162;
    }));
  }
};

device::UpgradeTimings Quick() {
  device::UpgradeTimings t;
  t.reenumerate_sleep = platform::Millis(50);
  t.ack_wait = platform::Millis(500);
  return t;
}

// The vehicles' names, as a skin's language files give its catalog's name
// keys (the program's own skin has no vehicles).
class VehicleNames : public kit::IQueryControlText {
 public:
  std::optional<std::string> QueryControlText(std::string_view key, std::string_view) override {
    const bool chinese = kit::CResourceManager::GetInstance().GetCurrentLanguage() == "cn";
    if (key == "veh_sedan") return chinese ? "示例轿车 2024" : "Sample sedan 2024";
    if (key == "veh_estate") return chinese ? "示例旅行车 2022" : "Sample estate 2022";
    return std::nullopt;
  }
};

// The file dialogs the firmware windows open, as they open them, in the
// working folder: the update window's for the unit's images (model record
// 0) and for the download tool's package (record 1), and the A2B window's.
// Each picture's window name ends in `tag`; `suffix` ends its file name.
bool FileDialogShots(model::A2BPresetCatalog& catalog, const fs::path& out, const std::string& tag,
                     const std::string& suffix) {
  kit::qt::QtFileDialogProvider dialogs;
  kit::SetFileDialogProvider(&dialogs);
  const QString image = QStringLiteral("KORVANTE-6.8_MCU_UPG.bin");
  // Each name listed can be read whole (in the list or its tooltip), and
  // the file a window is for reads whole in the list.
  const auto readable = [](const std::string& name, const QString& whole) {
    return [name, whole](QFileDialog& dialog) {
      const std::vector<std::string> unreadable = ui::shots::UnreadableNames(dialog, whole);
      for (const std::string& what : unreadable) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
      }
      return unreadable.empty();
    };
  };
  bool ok = true;
  for (const auto& [record, name] :
       {std::pair{0, "update_file_dialog"}, std::pair{1, "package_file_dialog"}}) {
    model::SetCurrentModelIndex(record);
    Unit unit;
    service::CUpdateFwWnd w;
    w.SetDevice(&unit.link);
    if (!w.Open({})) return false;
    w.ShowWindow(true, true);
    const std::string picture = name + tag + suffix;
    ok = ui::shots::FileDialogShot(
             [&] { Click(w, "file_btn"); },
             {.dialog = out / picture, .select = image, .check = readable(picture, image)}) &&
         ok;
    w.DestroyWindow();
  }
  model::SetCurrentModelIndex(0);
  {
    Unit unit;
    service::CA2BDlWnd w;
    w.SetDevice(&unit.link);
    w.SetCatalog(&catalog);
    if (!w.Open({})) return false;
    w.ShowWindow(true, true);
    const std::string picture = "a2b_file_dialog" + tag + suffix;
    const QString a2b_image = QStringLiteral("KORVANTE-6.8_MCU2_UPG.bin");
    ok = ui::shots::FileDialogShot([&] { Click(w, "file_btn"); },
                                   {.dialog = out / picture,
                                    .select = a2b_image,
                                    .check = readable(picture, a2b_image)}) &&
         ok;
    w.DestroyWindow();
  }
  kit::SetFileDialogProvider(nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using device::testing::MakeMcu2Image;
  using device::testing::MakeMcuImage;
  using device::testing::Pattern;
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const fs::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::shots::LoadLanguages()) return 1;
  ui::UseSkinColoursForFileDialogs();
  model::ModelConfig m = model::CompiledInModel();
  m.mJIELI_PLATFORM = 0;
  m.mFwModelID = 89;
  m.mCheckID = true;
  m.mA2B_INPUT_CHANNEL_NUMBER = 8;
  CopyWide(m.mMCU_FILE, 128, u"KORVANTE-6.8_MCU_UPG.bin");
  CopyWide(m.mFLASH_FILE, 128, u"KORVANTE-6.8_FLASH_UPG.bin");
  // The same model updated through the vendor's download tool.
  model::ModelConfig tool_route = m;
  tool_route.mJIELI_PLATFORM = 1;
  model::ScopedModelTableForTest table({m, tool_route});
  auto files = platform::TempDir::Create("firmware-shots");
  if (!files) return 1;
  const fs::path dir = files->path();
  std::filesystem::create_directories(dir / "vehicle");
  std::ofstream(dir / "vehicle" / "a2b_vehicles.json")
      << R"({"vehicles":[{"id":"sedan","name_key":"veh_sedan","subtype":5,"fw_file":"vehicle/sedan_MCU2_UPG.bin"},)"
         R"({"id":"estate","name_key":"veh_estate","subtype":6,"fw_file":"vehicle/estate_MCU2_UPG.bin"}]})";
  VehicleNames vehicle_names;
  rm.SetTextQueryInterface(&vehicle_names);
  device::testing::WriteBytes(dir / "vehicle" / "sedan_MCU2_UPG.bin",
                              MakeMcu2Image({.payload = Pattern(6000, 5)}));
  model::FolderSkinData skin(dir);
  model::A2BPresetCatalog catalog(&skin);
  // An installer's download folder: a path longer than the file edit.
  const fs::path downloads = dir / "Installer downloads" / "KORVANTE 6.8 firmware 2026-11";
  std::filesystem::create_directories(downloads);
  const fs::path bl = downloads / "KORVANTE-6.8_BL_UPG.bin";
  const fs::path mcu = dir / "KORVANTE-6.8_MCU_UPG.bin";
  const fs::path flash = dir / "KORVANTE-6.8_FLASH_UPG.bin";
  // The file dialogs start in the working folder: the firmware's, as an
  // installer who unpacked it there runs the program.
  device::testing::WriteBytes(mcu, MakeMcuImage({.payload = Pattern(3000)}));
  device::testing::WriteBytes(flash, MakeMcuImage({.part = 2, .payload = Pattern(3000)}));
  device::testing::WriteBytes(dir / "KORVANTE-6.8_MCU2_UPG.bin",
                              MakeMcu2Image({.payload = Pattern(3000, 5)}));
  // A release an installer keeps beside it under a longer name, longer
  // than the list's name column.
  device::testing::WriteBytes(dir / "KORVANTE-6.8_2026-12-01_release_candidate_3_MCU2_UPG.bin",
                              MakeMcu2Image({.payload = Pattern(3000, 6)}));
  std::error_code cwd_error;
  const fs::path started_in = fs::current_path(cwd_error);
  fs::current_path(dir, cwd_error);
  // Asked to, the file dialogs alone (on a display of a desktop's).
  const std::string only = ui::shots::FileDialogsOnlyTag(argc, argv);
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      failures += !FileDialogShots(catalog, out, only, suffix);
      if (!only.empty()) continue;
      // ---- the update window: before, during, success, failure.
      {
        Unit unit;
        constexpr int kBlocksBeforeThePicture = 84;  // a bar a little under half full
        unit.HoldAfter(kBlocksBeforeThePicture);
        unit.Slow();
        device::testing::WriteBytes(bl, MakeMcuImage({.payload = Pattern(6000)}));
        service::CUpdateFwWnd w;
        w.SetDevice(&unit.link);
        w.SetPresetPath(bl);
        device::UpgradeTimings timings = Quick();
        timings.ack_wait = platform::Millis(10000);  // outlasts the held acknowledgement
        w.SetTimings(timings);
        if (w.Open({})) {
          failures += !Save(w, out / ("update_before" + suffix));
          Click(w, "update_btn");
          // Once the held block has arrived, the transfer waits for its
          // acknowledgement: the bar takes the progress posted with it and
          // stays put while the picture is taken.
          PumpUntil([&] { return unit.DataBlocks() > kBlocksBeforeThePicture; });
          const auto posted = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
          PumpUntil([&] { return std::chrono::steady_clock::now() >= posted; });
          failures += !Save(w, out / ("update_during" + suffix));
          w.JoinWorker();
          failures += !Save(w, out / ("update_success" + suffix));
          unit.amp.ClearFaults();
          unit.amp.AddFault({.match = {3, 162}, .times = 1, .vanish = true, .after = 3});
          device::testing::WriteBytes(bl, MakeMcuImage({.payload = Pattern(6000)}));
          {
            // After a success the file is chosen again for the next run.
            ChosenFile choose(bl);
            Click(w, "file_btn");
          }
          Click(w, "update_btn");
          w.JoinWorker();
          failures += !Save(w, out / ("update_failure" + suffix));
          failures += !SaveWithStatus(w, "${fw_outcome_9}", out / ("update_no_lock" + suffix));
          failures += !SaveWithStatus(w, "${fw_package_refused}",
                                      out / ("update_package_refused" + suffix));
          failures += !SaveWithStatus(w, service::ToolNoSpaceText(device::kMaxFirmwarePackageBytes),
                                      out / ("update_tool_no_space" + suffix));
          failures += !SaveWithStatus(w, "${fw_temp_no_files}", out / ("update_no_files" + suffix));
          w.DestroyWindow();
        }
      }
      // ---- the forced update window.
      {
        Unit unit;
        device::testing::WriteBytes(mcu, MakeMcuImage({.payload = Pattern(3000)}));
        device::testing::WriteBytes(flash, MakeMcuImage({.part = 2, .payload = Pattern(3000)}));
        unit.amp.AddFault({.match = {3, 3}, .times = -1, .delay = platform::Millis(15)});
        service::CForceUpdateWnd w;
        w.SetDevice(&unit.link);
        w.SetFiles(mcu.filename().string(), mcu, flash);
        w.SetTimings(Quick());
        w.SetKeySource([] { return std::string("VX89-000001"); });
        if (w.Open({})) {
          failures += !Save(w, out / ("force_before" + suffix));
          Click(w, "update_btn");
          PumpUntil([&] { return Bar(w, "mcu_progress") >= 45; });
          failures += !Save(w, out / ("force_during" + suffix));
          for (int i = 0; i < 2; ++i) {
            w.JoinWorker();
            PumpUntil([&] { return w.stage() != 1; });
          }
          w.JoinWorker();
          PumpUntil([&] { return w.stage() == 0; });
          failures += !Save(w, out / ("force_success" + suffix));
          w.DestroyWindow();
        }
      }
      {
        Unit unit;
        device::testing::WriteBytes(mcu, MakeMcuImage({.payload = Pattern(3000)}));
        unit.amp.AddFault({.match = {3, 3}, .times = 1, .ack_status = 0x33, .after = 2});
        service::CForceUpdateWnd w;
        w.SetDevice(&unit.link);
        w.SetFiles(mcu.filename().string(), mcu, {});
        w.SetTimings(Quick());
        if (w.Open({})) {
          Click(w, "update_btn");
          w.JoinWorker();
          PumpUntil([&] { return w.stage() == 0; });
          failures += !Save(w, out / ("force_failure" + suffix));
          failures +=
              !SaveWithStatus(w, "${fw_refused_in_loader}", out / ("force_in_loader" + suffix));
          w.DestroyWindow();
        }
      }
      // ---- the A2B download window.
      {
        Unit unit;
        unit.amp.AddFault({.match = {3, 169}, .times = -1, .delay = platform::Millis(15)});
        service::CA2BDlWnd w;
        w.SetDevice(&unit.link);
        w.SetCatalog(&catalog);
        w.SetTimings(Quick());
        w.SetConfirm([](const std::string&) { return true; });
        if (w.Open({})) {
          if (auto* combo = w.GetPaintManager().FindControlAs<kit::CComboUI>("vehicle_combo")) {
            combo->SelectItem(0, true);
          }
          failures += !Save(w, out / ("a2b_before" + suffix));
          Click(w, "update_btn");
          PumpUntil([&] { return Bar(w, "progress") >= 45; });
          failures += !Save(w, out / ("a2b_during" + suffix));
          w.JoinWorker();
          failures += !Save(w, out / ("a2b_success" + suffix));
          unit.amp.ClearFaults();
          unit.amp.AddFault({.match = {3, 169}, .times = 1, .vanish = true, .after = 2});
          if (auto* combo = w.GetPaintManager().FindControlAs<kit::CComboUI>("vehicle_combo")) {
            // The vehicle picked again for the next run.
            combo->SelectItem(1, true);
            combo->SelectItem(0, true);
          }
          Click(w, "update_btn");
          w.JoinWorker();
          failures += !Save(w, out / ("a2b_failure" + suffix));
          failures += !SaveWithStatus(w, "${fw_outcome_9}", out / ("a2b_no_lock" + suffix));
          w.DestroyWindow();
        }
      }
    }
  }
  rm.SetTextQueryInterface(nullptr);
  if (!started_in.empty()) fs::current_path(started_in, cwd_error);
  return failures == 0 ? 0 : 1;
}
