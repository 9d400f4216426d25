// Screenshots of the prompt windows, the channel-link selection window and
// the scene file dialog: every one in English and Chinese at 100 % and 150 %,
// written as PNG files into the folder given as the first argument. Run by
// scripts/prompt-screenshots.sh under the offscreen platform.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/scene_files.h"
#include "control/settings_notice.h"
#include "kit/button.h"
#include "kit/file_dialog.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/profile.h"
#include "platform/messages.h"
#include "ui/file_dialog_look.h"
#include "ui/language_text.h"
#include "ui/loading_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_link_sel_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/tools/shot_startup.h"

using namespace velmox;

namespace {

// The scene-file dialog over `owner` as the program opens it, written to
// `file` once it has listed its folder, its file-type list dropped down to
// `list`, then cancelled.
bool FileDialogShot(ui::DialogBase& owner, int language, const std::filesystem::path& file,
                    const std::filesystem::path& list) {
  bool saved = false;
  int seen = 0;
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || ++seen < 6) continue;
      saved = dialog->grab().save(QString::fromStdString(file.string()), "PNG");
      if (!saved) std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
      // The file-type list dropped down: a window of its own.
      if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
        types->showPopup();
        saved =
            types->view()->window()->grab().save(QString::fromStdString(list.string()), "PNG") &&
            saved;
        types->hidePopup();
      }
      dialog->reject();
    }
  });
  look.start();
  kit::FileDialogOptions options{owner.GetHWND()};
  for (const auto& filter : control::SceneFileFilter(language)) {
    options.filters.emplace_back(filter.description, filter.pattern);
  }
  options.initial_dir = VELMOX_SOURCE_DIR "/skin";
  kit::ShowFileDialog(options);
  return saved;
}

// A prompt as it opens, the keyboard on its first button (its focus ring
// shown), written to `file`, then destroyed.
bool SaveOpenedShot(ui::DialogBase& prompt, const std::filesystem::path& file) {
  prompt.ShowWindow(true, true);
  return ui::shots::SaveDialogShot(prompt, file);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = ui::shots::OutputFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& out = *folder;
  kit::qt::QtBackend backend(argc, argv);
  if (!ui::shots::LoadSkin()) return 1;
  const ui::shots::SkinServices services;  // the notice's texts
  ui::UseSkinColoursForFileDialogs();
  auto& rm = kit::CResourceManager::GetInstance();
  if (!ui::shots::LoadLanguages()) return 1;
  // Four left/right pairs, the second one linked already.
  model::Profile linked;
  std::fill(std::begin(linked.outputs), std::end(linked.outputs), 0);
  const int types[] = {1, 7, 2, 8, 3, 9, 6, 12};
  std::copy(std::begin(types), std::end(types), std::begin(linked.outputs));
  linked.linkMode = 1;
  linked.linkOutputs[2] = 3;
  linked.linkOutputs[3] = 2;
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      {
        // The forced update's question: the firmware is replaced.
        ui::CMsgWnd box;
        if (ui::OpenMsgBox(box, {}, "${fw_force_title}",
                           ui::LanguageTextWithNumbers("${update_tips}", {1, 2, 1, 4}),
                           {"${fw_update_btn}", "${cancel}", ""}, 2, 0)) {
          box.ShowAsWarning();
          failures += !SaveOpenedShot(box, out / ("msg" + suffix));
        }
      }
      {
        ui::CMsgWnd box;
        if (box.Open({})) {
          box.SetMessageTitle("${reset_output}");
          box.SetMessageText("${empty_output_tips}");
          box.SetButtons({"${default}", "${cancel}", "${emptied}"}, 3);
          box.ShowAsWarning();  // resetting the outputs cannot be undone
          failures += !SaveOpenedShot(box, out / ("msg3" + suffix));
        }
      }
      {
        // The once-per-run notice of a settings file that cannot be written,
        // as the main window shows it.
        control::ForgetSettingsWriteNotice();
        const auto notice =
            control::SettingsWriteNotice("/home/installer/.config/velmoxtune/velmox.ini",
                                         platform::SettingsWriteProblem::kHardLinks);
        ui::CMsgWnd box;
        if (notice && ui::OpenMsgBox(box, {}, control::kSettingsNoticeTitle, *notice,
                                     {"${confirm}", "", ""}, 1, 0)) {
          box.ShowAsFailure();
          failures += !SaveOpenedShot(box, out / ("settings_notice" + suffix));
        }
      }
      {
        // A scene save the unit refused or never finished: a failure, titled
        // by its subject.
        ui::CMsgWnd box;
        if (ui::OpenMsgBox(box, {}, "${scene}",
                           ui::LanguageTextWithNumbers("${save_scene_not_saved}", {10}),
                           {"${confirm}", "", ""}, 1, 0)) {
          box.ShowAsFailure();
          failures += !SaveOpenedShot(box, out / ("scene_not_saved" + suffix));
        }
      }
      {
        // No browser could open the website: a failure, the address shown.
        ui::CMsgWnd box;
        if (ui::OpenMsgBox(box, {}, "${web}", "${web_open_failed}{\\n}https://velmoxtune.example/",
                           {"${confirm}", "", ""}, 1, 0)) {
          box.ShowAsFailure();
          failures += !SaveOpenedShot(box, out / ("web_failure" + suffix));
        }
      }
      {
        // A destructive confirmation: the warning look, its button named.
        ui::CMsgWnd box;
        if (box.Open({})) {
          box.SetMessageTitle("${factory_reset_title}");
          box.SetMessageText("${factory_default_tips}");
          box.SetButtons({"${reset}", "${cancel}", ""}, 2);
          box.ShowAsWarning();
          failures += !SaveOpenedShot(box, out / ("warning" + suffix));
        }
      }
      {
        // Removing the password: the warning look, the button naming the act.
        ui::CMsgWnd box;
        if (ui::OpenMsgBox(box, {}, "${auth_password}", "${auth_confirm_forget_device}",
                           {"${auth_forget_password}", "${cancel}", ""}, 2, 0)) {
          box.ShowAsWarning();
          failures += !SaveOpenedShot(box, out / ("warning_password" + suffix));
        }
      }
      {
        // The A2B update's question: the vehicle on a line of its own, the
        // long confirm button.
        ui::CMsgWnd box;
        if (ui::OpenMsgBox(
                box, {}, "${a2b_switch_confirm_title}",
                "${a2b_switch_confirm_target}${a2b_model_custom}{\\n}${a2b_switch_confirm_body}",
                {"${a2b_upgrade_and_load_default}", "${cancel}", ""}, 2, 150)) {
          box.ShowAsWarning();  // the module's firmware and the settings are replaced
          failures += !SaveOpenedShot(box, out / ("a2b_switch" + suffix));
        }
      }
      {
        // Control states: third disabled, cancel under the mouse.
        ui::CMsgWnd box;
        if (box.Open({})) {
          box.SetMessageTitle("${reset_output}");
          box.SetMessageText("${empty_output_tips}");
          box.SetButtons({"${default}", "${cancel}", "${emptied}"}, 3);
          auto& pm = box.GetPaintManager();
          pm.UpdateLayout();
          const auto centre = [&](const char* name) {
            const kit::Rect r = pm.FindControl(name)->GetPos();
            return kit::MakeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          };
          pm.FindControl("third_btn")->SetEnabled(false);
          box.SendMessage(kit::WM_MOUSEMOVE, 0, centre("cancel_btn"));
          failures += !ui::shots::SaveDialogShot(box, out / ("states" + suffix));
        }
      }
      {
        ui::CLoadingWnd loading;
        if (loading.Open({}))
          failures += !ui::shots::SaveDialogShot(loading, out / ("loading" + suffix));
      }
      {
        ui::CMsgCheckBoxWnd check;
        if (check.Open({})) {
          check.SetMessageTitle("${link_sel_title}");
          check.SetMessageText("${link_tips}");
          check.SetCheckBoxTexts({"${copy_left_to_right}", "${copy_right_to_left}"});
          // The selected state beside the normal one.
          if (auto* first = check.GetPaintManager().FindControlAs<kit::COptionUI>("check_box_0")) {
            first->Selected(true, false);
          }
          failures += !SaveOpenedShot(check, out / ("checkbox" + suffix));
        }
      }
      {
        ui::CMsgLinkSelWnd link;
        link.SetProfile(&linked);
        if (link.Open({})) failures += !SaveOpenedShot(link, out / ("linksel" + suffix));
      }
      {
        // One pair offered, right to left: the unused boxes are hidden.
        model::Profile one;
        std::fill(std::begin(one.outputs), std::end(one.outputs), 0);
        one.outputs[4] = 13;
        one.outputs[5] = 16;
        ui::CMsgLinkSelWnd link;
        link.SetProfile(&one);
        if (link.Open({})) {
          auto& pm = link.GetPaintManager();
          pm.UpdateLayout();
          if (kit::CControlUI* right = pm.FindControl("check_box_right")) {
            const kit::Rect r = right->GetPos();
            const kit::LPARAM at = kit::MakeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            link.SendMessage(kit::WM_LBUTTONDOWN, 0, at);
            link.SendMessage(kit::WM_LBUTTONUP, 0, at);
          }
          failures += !ui::shots::SaveDialogShot(link, out / ("linksel_one" + suffix));
        }
      }
      {
        char16_t name[8] = u"Scene1";
        ui::CNameMsgWnd prompt;
        prompt.SetNameBuffer(name);
        if (prompt.Open({})) {
          prompt.FocusNameEdit();
          failures += !ui::shots::SaveDialogShot(prompt, out / ("name" + suffix));
        }
      }
      {
        ui::CMsgWnd owner;
        if (owner.Open({})) {
          failures +=
              !FileDialogShot(owner, language[0] == 'c' ? 1 : 0, out / ("file_dialog" + suffix),
                              out / ("file_types" + suffix));
          owner.DestroyWindow();
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
