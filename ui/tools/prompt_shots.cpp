// Screenshots of every message box the program can show, the other prompt
// windows (the name prompt also telling why it refused a character), the
// channel-link selection window and the scene file dialogs:
// every one in English and Chinese at 100 % and 150 %,
// written as PNG files into the folder given as the first argument. Run by
// scripts/prompt-screenshots.sh under the offscreen platform, and once more
// with "--file-dialogs-only <tag>" on an X display under a window manager
// for the file dialogs alone (ui/tools/file_dialog_shot.h).
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/scene_files.h"
#include "control/settings_notice.h"
#include "kit/button.h"
#include "kit/file_dialog.h"
#include "kit/qt/qt_backend.h"
#include "kit/resource_manager.h"
#include "model/profile.h"
#include "model/profile_codec.h"
#include "model/text_punctuation.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "ui/file_dialog_look.h"
#include "ui/language_text.h"
#include "ui/loading_wnd.h"
#include "ui/msg_checkbox_wnd.h"
#include "ui/msg_link_sel_wnd.h"
#include "ui/msg_wnd.h"
#include "ui/name_msg_wnd.h"
#include "ui/screen_dpi.h"
#include "ui/tools/button_room.h"
#include "ui/tools/file_dialog_shot.h"
#include "ui/tools/shot_startup.h"

using namespace velmox;

namespace {

// The scene-file dialogs as the program opens them over a box (titled by
// their act, their filters in `language`, "en" or "cn") in `folder`: one
// opening a scene file with a file selected and its file-type list dropped
// down, one saving over a file and the question it then asks. Each
// picture's window name ends in `tag`; `suffix` ends its file name.
bool FileDialogShots(const std::string& language, const std::filesystem::path& folder,
                     const std::filesystem::path& out, const std::string& tag,
                     const std::string& suffix) {
  ui::CMsgWnd owner;
  if (!owner.Open({})) return false;
  const auto show = [&](bool save) {
    return [&, save] {
      kit::FileDialogOptions options{owner.GetHWND()};
      options.save = save;
      options.title = save ? "${file_dialog_save_scene}" : "${file_dialog_open_scene}";
      for (const auto& filter : control::SceneFileFilter(language == "cn" ? 1 : 0)) {
        options.filters.emplace_back(filter.description, filter.pattern);
      }
      options.initial_dir = folder;
      options.default_extension = save ? "spf" : "";
      kit::ShowFileDialog(options);
    };
  };
  const QString chosen = QStringLiteral("Evening.spf");
  // Its buttons keep room around their words, as the boxes' do.
  const auto roomy = [](const std::string& name) {
    return [name](QFileDialog& dialog) {
      const std::vector<std::string> cramped = ui::shots::CrampedPushButtons(dialog);
      for (const std::string& button : cramped) {
        std::fprintf(stderr, "%s: button %s\n", name.c_str(), button.c_str());
      }
      return cramped.empty();
    };
  };
  const bool opened =
      ui::shots::FileDialogShot(show(false), {.dialog = out / ("file_dialog" + tag + suffix),
                                              .list = out / ("file_types" + tag + suffix),
                                              .select = chosen,
                                              .check = roomy("file_dialog" + tag + suffix)});
  const bool saved = ui::shots::FileDialogShot(
      show(true), {.dialog = out / ("file_dialog_save" + tag + suffix),
                   .select = chosen,
                   .question = out / ("file_dialog_replace" + tag + suffix),
                   .check = roomy("file_dialog_save" + tag + suffix)});
  owner.DestroyWindow();
  return opened && saved;
}

// A folder of scene files as an installer keeps them, with a folder of
// older ones and a note beside them.
std::optional<platform::TempDir> SceneFolder() {
  auto folder = platform::TempDir::Create("scene-files");
  if (!folder) return folder;
  std::filesystem::create_directories(folder->path() / "Older scenes");
  // As large as a scene file is.
  const std::string scene(23 * 1024, ' ');
  for (const char* name : {"Evening.spf", "Night drive.spf", "Summer 2026.spf", "Notes.txt"}) {
    std::ofstream(folder->path() / name) << "{" << scene << "}\n";
  }
  return folder;
}

// Whether every push button of `prompt` keeps room around its words (said
// on stderr, under the picture's `name`, when one does not).
bool ButtonsKeepRoom(ui::DialogBase& prompt, const std::string& name) {
  const std::vector<std::string> cramped = ui::shots::CrampedButtons(prompt.GetPaintManager());
  for (const std::string& button : cramped) {
    std::fprintf(stderr, "%s: button %s\n", name.c_str(), button.c_str());
  }
  return cramped.empty();
}

// A prompt as it opens, the keyboard on its first button (its focus ring
// shown), its buttons' room checked, written to `file`, then destroyed.
bool SaveOpenedShot(ui::DialogBase& prompt, const std::filesystem::path& file) {
  prompt.ShowWindow(true, true);
  const bool roomy = ButtonsKeepRoom(prompt, file.stem().string());
  return ui::shots::SaveDialogShot(prompt, file) && roomy;
}

// A prompt's picture as it stands, its buttons' room checked.
bool SaveCheckedShot(ui::DialogBase& prompt, const std::filesystem::path& file) {
  const bool roomy = ButtonsKeepRoom(prompt, file.stem().string());
  return ui::shots::SaveDialogShot(prompt, file) && roomy;
}

// The looks of a message box (ui/msg_wnd.h).
enum class BoxLook { kNotice, kWarning, kFailure };

// One box as the program shows it: its picture's name, its title, its text
// (in the language in use), its buttons (a count of 0 keeps the skin's OK
// and Cancel) and its look.
struct BoxShot {
  std::string name;
  std::string title;
  std::string text;
  ui::ButtonTexts buttons;
  int count;
  BoxLook look;
  int confirm_width = 0;
};

std::string Text(std::string_view key) {
  return kit::CResourceManager::GetInstance().GetText(key);
}

// A sign-in text's key without its "auth_": the end of its picture's name.
std::string Short(std::string_view key) {
  return std::string(key.starts_with("auth_") ? key.substr(5) : key);
}

// Every message box the program can show, in the language in use: the main
// window's news and questions, the scene window's, the scene and whole-unit
// files', the dialogs', the service windows' and the measurement windows'.
std::vector<BoxShot> ProgramBoxes() {
  const ui::ButtonTexts ok{"${confirm}", "", ""};
  const auto notice = [&](std::string name, std::string title, std::string text) {
    return BoxShot{std::move(name), std::move(title), std::move(text), ok, 1, BoxLook::kNotice};
  };
  // A question, its accept button named by its act.
  const auto question = [](std::string name, std::string title, std::string text,
                           std::string_view act) {
    return BoxShot{std::move(name), std::move(title), std::move(text), {act, "${cancel}", ""}, 2,
                   BoxLook::kNotice};
  };
  const auto warning = [](std::string name, std::string title, std::string text,
                          std::string_view act) {
    return BoxShot{std::move(name),  std::move(title), std::move(text), {act, "${cancel}", ""}, 2,
                   BoxLook::kWarning};
  };
  const auto failure = [&](std::string name, std::string title, std::string text) {
    return BoxShot{std::move(name), std::move(title), std::move(text), ok, 1, BoxLook::kFailure};
  };
  // The once-per-run notice of a settings file that cannot be written, as
  // the main window shows it.
  control::ForgetSettingsWriteNotice();
  const auto settings = control::SettingsWriteNotice(
      "/home/installer/.config/velmoxtune/velmox.ini", platform::SettingsWriteProblem::kHardLinks);

  std::vector<BoxShot> boxes = {
      // The main window: news of the amplifier and of the program.
      notice("program_running", "${program_title}", "${mutex_tips}"),
      notice("amp_not_normal", "${amp}", "${device_status_unnormal}"),
      notice("amp_restarting", "${amp}", "${device_reboot}"),
      notice("amp_connect_failed", "${amp}", "${device_connect_fail}"),
      notice("amp_password_refused", "${amp}", "${device_auth_failure}"),
      notice("amp_newer_firmware", "${amp}",
             ui::LanguageTextWithNumbers("${dsp_fw_new_tips}", {1, 9, 1, 4})),
      notice("amp_dsp_off", "${amp}", "${dsp_is_off}"),
      notice("amp_unplugged", "${amp}", "${device_plugout}"),
      notice("amp_other_model", "${amp}", model::Labelled(Text("${device_not_match}"), "183")),
      failure("amp_silent", "${amp}", "${device_no_answer}"),
      failure("amp_whole_read_failed", "${amp}", "${whole_save_read_failed}"),
      failure("autosave_failure", "${auto_save}", "${autosave_not_writable}"),
      failure("settings_notice", std::string(control::kSettingsNoticeTitle), settings.value_or("")),
      // The main page's questions.
      question("output_lock", "${output_lock_title}", "${lock_output_tips}", "${lock}"),
      question("output_unlock", "${output_lock_title}", "${unlock_output_tips}", "${unlock}"),
      notice("not_linkable", "${link_sel_title}", "${not_linkable_tips}"),
      question("eq_bypass_question", "${eq_bypass_title}", "${bypass_all_eq_tips}", "${bypass}"),
      question("eq_restore_question", "${eq_bypass_title}", "${restore_all_eq_tips}", "${restore}"),
      question("eq_mode_graphic", "${eq_mode_title}", "${geq_mode_tips}", "${switch}"),
      question("eq_mode_parametric", "${eq_mode_title}", "${peq_mode_tips}", "${switch}"),
      warning("eq_reset", "${reset_eq}", "${reset_all_eq_tips}", "${reset}"),
      {"msg3",
       "${reset_output}",
       "${empty_output_tips}",
       {"${default}", "${cancel}", "${emptied}"},
       3,
       BoxLook::kWarning},
      warning("warning", "${factory_reset_title}", "${factory_default_tips}", "${reset}"),
      // The scene window.
      warning("scene_load", "${load_scene_title}",
              ui::FillNumbersAndNames(Text("${load_scene_tips1}"), {3}, {"Club"}), "${load}"),
      warning("scene_load_unnamed", "${load_scene_title}",
              ui::FillNumbersAndNames(Text("${load_scene_tips2}"), {3}, {}), "${load}"),
      warning("scene_overwrite", "${save_as_scene}",
              ui::FillNumbersAndNames(Text("${save_scene_overwrite}"), {4}, {}), "${overwrite}"),
      notice("scene_name_used", "${save_as_scene}",
             ui::FillNumbersAndNames(Text("${same_name_tips}"), {1}, {"Day", "Day"})),
      notice("scene_saved", "${save_as_scene}", "${save_scene_ok}"),
      failure("scene_not_saved", "${save_as_scene}",
              ui::LanguageTextWithNumbers("${save_scene_not_saved}", {10})),
      failure("scene_not_loaded", "${load_scene_title}",
              ui::LanguageTextWithNumbers("${load_scene_not_loaded}", {3})),
      failure("scene_not_deleted", "${delete_scene_title}",
              ui::LanguageTextWithNumbers("${delete_scene_not_deleted}", {6})),
      // The dialogs.
      warning("mixer_reset", "${reset_mixer}", "${reset_input_mixer_confirm}", "${reset}"),
      warning("mixer_reset_a2b", "${reset_mixer}", "${a2b_reset_mixer_confirm}", "${reset}"),
      warning("custom_eq_reset", "${custom_eq}", "${reset_all_eq_tips}", "${reset}"),
      warning("custom_eq_restore", "${custom_eq}", "${restore_all_factory_eq_tips}", "${restore}"),
      warning("cs_auto_restore", "${cs_auto}", "${restore_cs_auto}", "${restore}"),
      failure("web_failure", "${web}", "${web_open_failed}{\\n}https://velmoxtune.example/"),
      // The service windows.
      question("login_no_password", "${auth_info}", "${auth_confirm_no_password}", "${continue}"),
      question("login_change_unit", "${auth_change_password}", "${auth_confirm_change_device}",
               "${auth_change_password}"),
      question("login_change_here", "${auth_change_password}", "${auth_confirm_change_local}",
               "${auth_change_password}"),
      warning("warning_password", "${auth_password}", "${auth_confirm_forget_device}",
              "${auth_forget_password}"),
      warning("warning_password_here", "${auth_password}", "${auth_confirm_forget_local}",
              "${auth_forget_local}"),
      notice("console_not_connected", "${mcu_cmd_debug_title}", "${mcu_cmd_debug_not_connected}"),
      warning("console_danger", "${mcu_cmd_debug_title}", "${mcu_cmd_debug_danger}",
              "${mcu_cmd_debug_send}"),
      warning("msg", "${fw_force_title}",
              ui::LanguageTextWithNumbers("${update_tips}", {1, 2, 1, 4}), "${fw_update_btn}"),
      notice("force_prepare_error", "${fw_force_title}", "File prepare error. error code 0x1"),
      failure("force_tool_unavailable", "${fw_force_title}", "${fw_tool_unavailable}"),
      {"a2b_switch",
       "${a2b_switch_confirm_title}",
       "${a2b_switch_confirm_target}${a2b_model_custom}{\\n}${a2b_switch_confirm_body}",
       {"${a2b_upgrade_and_load_default}", "${cancel}", ""},
       2,
       BoxLook::kWarning,
       150},
      // The measurement windows.
      notice("auto_cal_nothing_chosen", "${auto_cal}", "${irc_option_warning_tips}"),
      warning("auto_cal_loud", "${auto_cal}", "${irc_warning_tips}", "${irc_start_test}"),
      {"auto_cal_keep",
       "${auto_cal}",
       "${irc_apply_tips}",
       {"${irc_keep}", "${irc_discard}", ""},
       2,
       BoxLook::kNotice},
  };
  // A scene file's and a whole-unit file's news.
  const std::pair<const char*, const char*> files[] = {{"scene_file", model::kTitleSceneFile},
                                                       {"whole_file", model::kTitleWholeFile}};
  const std::pair<const char*, const char*> file_texts[] = {
      {"saved", model::kTextSaveOk},
      {"unreadable", model::kTextLoadError},
      {"not_created", model::kTextCreateError},
      {"other_model", model::kTextModelMismatch},
      {"read_only", model::kTextSaveReadOnly},
      {"hard_links", model::kTextSaveHardLinks},
      {"not_regular", model::kTextSaveNotRegular}};
  for (const auto& [kind, title] : files) {
    for (const auto& [what, text] : file_texts) {
      boxes.push_back(notice(std::string(kind) + "_" + what, title, text));
    }
  }
  // The sign-in window's news, titled as the window is in each mode.
  for (const char* key : {"auth_username_empty", "auth_password_invalid", "auth_device_timeout",
                          "device_connect_fail", "device_auth_failure", "device_status_unnormal"}) {
    boxes.push_back(notice("login_" + Short(key), "${auth_info}", "${" + std::string(key) + "}"));
  }
  for (const char* key :
       {"auth_password_mismatch", "auth_device_handshake_required", "auth_device_hash_mismatch",
        "auth_device_unsupported", "auth_device_no_password", "auth_device_storage_error",
        "auth_device_busy", "auth_device_operation_failed"}) {
    boxes.push_back(notice("login_change_" + Short(key), "${auth_change_password}",
                           "${" + std::string(key) + "}"));
  }
  for (const char* key :
       {"auth_password_empty", "auth_old_password_missing", "auth_cache_save_failed"}) {
    for (const char* title : {"${auth_info}", "${auth_change_password}"}) {
      const bool change = std::string_view(title) == "${auth_change_password}";
      boxes.push_back(notice((change ? "login_change_" : "login_") + Short(key), title,
                             "${" + std::string(key) + "}"));
    }
  }
  // The automatic EQ's and the filter import's news.
  for (const char* key :
       {"auto_eq_parse_error", "auto_eq_file_open_error", "auto_eq_format_error",
        "auto_eq_corrupted_error", "auto_eq_no_measurement", "auto_eq_unsupported_error",
        "auto_eq_smooth_error", "auto_eq_target_invalid", "auto_eq_fit_error",
        "auto_eq_duplicate_mapping", "auto_eq_no_mapping"}) {
    boxes.push_back(notice(key, "${auto_eq}", "${" + std::string(key) + "}"));
  }
  for (const char* key : {"filter_setting_file_open_error", "filter_setting_corrupted_error",
                          "filter_setting_no_filter", "filter_setting_unsupported_error",
                          "filter_setting_format_error", "filter_setting_channel_error",
                          "filter_setting_no_band_slot"}) {
    boxes.push_back(notice(key, "${filter_setting_title}", "${" + std::string(key) + "}"));
  }
  return boxes;
}

// The accept button's text of `box` when it offers a choice (its Cancel
// shown) and its accept button says nothing but the plain OK of the language
// in use; empty otherwise.
std::string PlainAcceptOfAChoice(ui::CMsgWnd& box) {
  kit::CPaintManagerUI& pm = box.GetPaintManager();
  const kit::CControlUI* accept = pm.FindControl("confirm_btn");
  const kit::CControlUI* cancel = pm.FindControl("cancel_btn");
  if (!accept || !cancel || !cancel->IsVisible()) return {};
  const std::string said = accept->GetDisplayText();
  return said == Text("${confirm}") ? said : std::string();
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
  const auto scenes = SceneFolder();
  if (!scenes) return 1;
  // Asked to, the file dialogs alone (on a display of a desktop's).
  const std::string only = ui::shots::FileDialogsOnlyTag(argc, argv);
  int failures = 0;
  for (const char* language : {"en", "cn"}) {
    rm.SelectLanguage(language);
    for (int dpi : {96, 144}) {
      ui::ScopedScreenFitDpi use([dpi] { return dpi; });
      const std::string suffix = ui::shots::ShotSuffix(language, dpi);
      if (!only.empty()) {
        failures += !FileDialogShots(language, scenes->path(), out, only, suffix);
        continue;
      }
      // Every box the program shows, as it shows it.
      for (const BoxShot& shot : ProgramBoxes()) {
        ui::CMsgWnd box;
        if (!ui::OpenMsgBox(box, {}, shot.title, shot.text, shot.buttons, shot.count,
                            shot.confirm_width)) {
          std::fprintf(stderr, "box %s does not open\n", shot.name.c_str());
          ++failures;
          continue;
        }
        // A statement has its one OK; a box that offers a choice (Cancel
        // beside its accept button) names on that button the act it
        // accepts, never a plain OK, so the answer says what it does.
        if (const std::string accept = PlainAcceptOfAChoice(box); !accept.empty()) {
          std::fprintf(stderr, "box %s accepts its choice with a plain \"%s\"\n", shot.name.c_str(),
                       accept.c_str());
          ++failures;
        }
        if (shot.look == BoxLook::kWarning) box.ShowAsWarning();
        if (shot.look == BoxLook::kFailure) box.ShowAsFailure();
        failures += !SaveOpenedShot(box, out / (shot.name + suffix));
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
          failures += !SaveCheckedShot(box, out / ("states" + suffix));
        }
      }
      {
        ui::CLoadingWnd loading;
        if (loading.Open({})) failures += !SaveCheckedShot(loading, out / ("loading" + suffix));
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
          failures += !SaveCheckedShot(link, out / ("linksel_one" + suffix));
        }
      }
      {
        char16_t name[8] = u"Scene1";
        ui::CNameMsgWnd prompt;
        prompt.SetNameBuffer(name);
        if (prompt.Open({})) {
          prompt.FocusNameEdit();
          failures += !SaveCheckedShot(prompt, out / ("name" + suffix));
        }
      }
      {
        // A name already seven characters long, and one more typed: the
        // edit says why it did not take it.
        char16_t name[8] = u"Evening";
        ui::CNameMsgWnd prompt;
        prompt.SetNameBuffer(name);
        if (prompt.Open({})) {
          prompt.FocusNameEdit();
          if (kit::CEditUI* edit = prompt.NameEdit()) edit->TellRefusal(kit::EditRefusal::kTooLong);
          failures += !SaveCheckedShot(prompt, out / ("name_refused" + suffix));
        }
      }
      failures += !FileDialogShots(language, scenes->path(), out, "", suffix);
    }
  }
  return failures == 0 ? 0 : 1;
}
