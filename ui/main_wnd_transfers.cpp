// The main window's side of the scene transfers, the autosave and the
// factory reset: the file dialogs, the autosave slot labels and the confirm
// box.
#include <filesystem>
#include <system_error>

#include "kit/file_dialog.h"
#include "model/shell_services.h"
#include "platform/format.h"
#include "platform/log.h"
#include "ui/launchers.h"
#include "ui/main_wnd.h"

namespace velmox::ui {

using platform::LogPrint;

// Turns requests for a file, a scene window, a slot label or a confirmation into calls on the
// dialogs and the message box service, with this window as the parent. A file dialog that yields
// no path becomes nullopt, and a confirm box counts as agreed on result 1 alone. Slot labels need
// no dialog: they are written straight to this window's controls.
std::optional<std::string> CMainWnd::ChooseFile(control::FileDialogKind kind,
                                                std::string_view title,
                                                const std::vector<control::FileFilter>& filters,
                                                std::string_view default_extension) {
  kit::FileDialogOptions options{GetHWND()};
  options.save = kind == control::FileDialogKind::kSave;
  options.title = title;
  for (const control::FileFilter& filter : filters) {
    options.filters.emplace_back(filter.description, filter.pattern);
  }
  std::error_code error;
  // The overload with an error code does not throw: if the working directory cannot be read, the
  // initial folder is just left empty.
  options.initial_dir = std::filesystem::current_path(error);
  options.default_extension = default_extension;
  options.confirm_overwrite = true;
  const auto path = kit::ShowFileDialog(options);
  if (!path) return std::nullopt;
  return path->string();
}

void CMainWnd::RunSceneWindow(control::SceneWindowMode mode) {
  // Indexed by the mode's number, 0 for "load" up to 2 for "delete". The order must follow
  // SceneWindowMode, and a further mode needs an entry here, or the log line reads past the array.
  const char* names[] = {"load", "save as", "delete"};
  LogPrint("scene window (%s)\n", names[static_cast<int>(mode)]);
  ShowSceneDialog(GetHWND(), *manager_, static_cast<int>(mode));
}

void CMainWnd::SetAutoSaveLabel(int slot, std::string_view text) {
  // Slot 3 looks up "autoSave3"; when the window has no such control, the call does nothing.
  kit::CControlUI* label = Find(platform::Format("autoSave%d", slot));
  if (!label) return;
  label->SetText(text);
  // A slot shows once it holds a save, so there is something to click.
  label->SetVisible(true);
}

bool CMainWnd::Confirm(std::string_view title, std::string_view text, std::string_view action) {
  return model::CurrentMsgBoxService().ShowMsgBoxChoice(GetHWND(), title, text,
                                                        {action, "${cancel}", ""}, 2, 0) == 1;
}

bool CMainWnd::ConfirmWarning(std::string_view title, std::string_view text,
                              std::string_view action) {
  return model::CurrentMsgBoxService().ShowWarningChoice(GetHWND(), title, text,
                                                         {action, "${cancel}", ""}, 2) == 1;
}

}  // namespace velmox::ui
