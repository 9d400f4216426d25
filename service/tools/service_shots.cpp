// Screenshots of the login window (sign-in, with the keyboard on
// "Remember", with password management, and changing the password), the DSP
// memory console and the raw command console with trace rows (and scrolled
// to its last bytes): each in English and Chinese at 100 % and 150 %,
// written as PNG files into the folder given as the first argument. Run by
// scripts/service-screenshots.sh under the offscreen platform.
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/auth_cache.h"
#include "control/auth_key_store.h"
#include "device/hid_trace.h"
#include "kit/button.h"
#include "kit/edit.h"
#include "kit/list.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/model_config.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "service/login_wnd.h"
#include "service/mcu_cmd_debug_wnd.h"
#include "service/mem_wr_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

namespace {

using namespace velmox;

// Builds one already parsed trace record for the console to show. The header values go into fields
// of their own and `bytes` is copied as given, neither derived from the other, so a caller has to
// repeat group, command and op inside the bytes. The copy has no bounds check: the list must fit
// in `r.bytes`.
device::TraceRecord Frame(std::uint8_t direction, std::uint8_t group, std::uint8_t command,
                          std::uint8_t op, std::initializer_list<std::uint8_t> bytes, int ms) {
  device::TraceRecord r;
  // A fixed time in which only the last part varies, so every run draws the same stamps.
  r.time = {2026, 12, 1, 14, 21, 7, 3, static_cast<std::uint16_t>(ms)};
  r.direction = direction;
  r.parsed = 1;
  r.group = group;
  r.command = command;
  r.op = op;
  r.length = static_cast<std::uint16_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // No usable folder ends with 2; failed preparation or a picture that could not be saved ends
  // with 1.
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::shots::LoadLanguages()) return 1;
  auto temp = platform::TempDir::Create("service-shots");
  if (!temp) return 1;
  const std::filesystem::path settings = temp->path() / "settings.ini";
  control::KeyFileStore keys(temp->path() / "keys");
  // Declared after `keys`, whose address it takes, so it is destroyed first. It must be in place
  // before the login is saved below, and its constant clock keeps the result independent of the
  // day of the run.
  control::ScopedAuthOverrides overrides(&keys, {'s', 'h', 'o', 't'},
                                         [] { return std::uint64_t{1'800'000'000}; });
  control::SaveAuthCache(settings, u"installer", u"secret");

  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    // 96 dpi is 100 %, and 144 / 96 = 1.5 gives 150 %.
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      {
        // Nothing here writes this file, so these two windows find no saved login, unlike those
        // given `settings`.
        const std::filesystem::path empty = temp->path() / "empty.ini";
        service::CLoginWnd login;
        login.SetSettingsFile(empty);
        if (login.Open({})) failures += !ui::shots::SaveDialogShot(login, out / ("login" + suffix));
        // The keyboard on "Remember": its focus mark.
        service::CLoginWnd remember;
        remember.SetSettingsFile(empty);
        if (remember.Open({})) {
          // Without such a control the picture is still taken, just with no focus mark.
          if (kit::CControlUI* option = remember.GetPaintManager().FindControl("remember_opt"))
            option->SetFocus();
          failures += !ui::shots::SaveDialogShot(remember, out / ("login_remember" + suffix));
        }
      }
      {
        // The model with password management, a login remembered.
        model::ModelConfig managed = model::CompiledInModel();
        managed.mSwModelID = 167;
        // Holds for this block only, so it covers both windows below and is gone before the
        // consoles open.
        model::ScopedModelTableForTest table({managed});
        service::CLoginWnd login;
        login.SetSettingsFile(settings);
        if (login.Open({}))
          failures += !ui::shots::SaveDialogShot(login, out / ("login_managed" + suffix));
        service::CLoginWnd change;
        change.SetSettingsFile(settings);
        if (change.Open({})) {
          change.SetMode(1);
          failures += !ui::shots::SaveDialogShot(change, out / ("login_change" + suffix));
        }
      }
      {
        service::CMemWrWnd memory;
        memory.SetSettingsFile(settings);
        if (memory.Open({})) {
          // Set after Open, which loads the stored words, so these are the ones pictured. Setting
          // also stores them as signed decimals: 0x00012F40 goes into the settings file as 77632.
          memory.SetAddress(0x00012F40);
          memory.SetData(0x3F800000);
          failures += !ui::shots::SaveDialogShot(memory, out / ("memory" + suffix));
        }
      }
      {
        service::CMcuCmdDebugWnd console;
        console.SetSettingsFile(settings);
        if (console.Open({})) {
          auto& pm = console.GetPaintManager();
          if (auto* edit = pm.FindControlAs<kit::CEditUI>("edit_payload")) {
            edit->SetText("00 01 02 3F");
          }
          // The rows form two exchanges: direction 1, then direction 0 with the same group and
          // command 4 ms later (8 and 12, 40 and 44).
          console.AppendTraceRow(Frame(1, 3, 8, 0xBB, {0xAA, 0x55, 3, 8, 0xBB, 0, 0, 0, 0, 0}, 8));
          console.AppendTraceRow(
              Frame(0, 3, 8, 0xDD, {0xAA, 0x55, 3, 8, 0xDD, 0xF1, 89, 1, 47}, 12));
          console.AppendTraceRow(Frame(1, 1, 26, 0x66, {0xAA, 0x55, 1, 26, 0x66, 0}, 40));
          console.AppendTraceRow(
              Frame(0, 1, 26, 0xDD, {0xAA, 0x55, 1, 26, 0xDD, 'V', 'X', '-', '8', '9'}, 44));
          // A full report: its bytes run past the list's right edge.
          device::TraceRecord report = Frame(0, 1, 26, 0xDD, {0xAA, 0x55, 1, 26, 0xDD}, 52);
          report.length = 64;
          // Starts at 5 to keep the header bytes. The cast wraps at 256: i = 36 gives 252, i = 37
          // gives 259 - 256 = 3.
          for (std::size_t i = 5; i < 64; ++i) report.bytes[i] = static_cast<std::uint8_t>(i * 7);
          console.AppendTraceRow(report);
          failures += !ui::shots::WriteShot(console, out / ("console" + suffix));
          // Scrolled to the right end: the last bytes under their header.
          if (auto* list = pm.FindControlAs<kit::CListUI>("list_trace")) {
            // The range's width is the furthest sideways position; it reaches the last bytes
            // because trace rows are as wide as all columns together. The 0 keeps the list at its
            // top row.
            list->SetScrollPos({list->GetScrollRange().cx, 0});
          }
          failures += !ui::shots::SaveDialogShot(console, out / ("console_end" + suffix));
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
