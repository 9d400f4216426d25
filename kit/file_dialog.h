// Open and save file dialogs. The backend installs a provider (the Qt one
// uses its file dialog); without one every dialog counts as cancelled.
//
// A dialog looks and speaks like the program: the colours the shell set with
// SetFileDialogColours, the owner window's body text (its font 0, at its
// scale), and the current language, which names itself for the toolkit in
// its text "locale" (for example "zh_CN"), so the toolkit's own words in the
// dialog (buttons, columns, questions) follow it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/canvas.h"
#include "kit/geometry.h"
#include "kit/win_defs.h"

namespace velmox::kit {

// The program's colours for a dialog drawn by the toolkit. 0 keeps the
// toolkit's own colour for that role.
struct FileDialogColours {
  ARGB window = 0;          // the dialog's background
  ARGB field = 0;           // lists and edits
  ARGB alternate = 0;       // every other row of a list
  ARGB text = 0;            // text on the background, in fields and on buttons
  ARGB caption_text = 0;    // hints, placeholder text
  ARGB disabled_text = 0;   // any disabled control
  ARGB button = 0;          // button fill
  ARGB border = 0;          // control borders
  ARGB accent = 0;          // selection, focus
  ARGB text_on_accent = 0;  // text on the accent
  ARGB hover = 0;           // a drop-down list's row under the mouse or the arrow keys
  friend bool operator==(const FileDialogColours&, const FileDialogColours&) = default;
};

struct FileDialogOptions {
  HWND owner;
  bool save = false;
  // The dialog's title, naming its act ("Open scene file"). The title and
  // the filters' descriptions may be language texts ("${key}"): the
  // provider gets them in the current language.
  std::string title;
  // (description, patterns separated by ';'), e.g. {"Scene files", "*.spf"}.
  // A description may already end in its patterns ("Scene files (*.spf)").
  std::vector<std::pair<std::string, std::string>> filters;
  std::filesystem::path initial_dir;
  std::string default_name;
  std::string default_extension;  // appended on save when the name has none ("spf")
  bool confirm_overwrite = true;

  // Filled in by ShowFileDialog for the provider.
  FileDialogColours colours;
  std::optional<FontSpec> font;  // the owner's body text; none without an owner
  int scale = 100;               // the owner's scale in percent
  std::string locale;            // the current language's "locale" text; empty: none
  // The dialog's words the toolkit's own translations lack, in the current
  // language (its texts "file_dialog_folder", "file_dialog_home" and
  // "file_dialog_replace"); empty keeps the toolkit's.
  std::string folder_kind;  // the kind of a folder in the file list ("Folder")
  std::string home_place;   // the user's home folder in the places list ("Home")
  // The act of the question before saving over a file ("Replace", its text
  // "file_dialog_replace"), beside the toolkit's Cancel.
  std::string replace_act;
};

class FileDialogProvider {
 public:
  virtual ~FileDialogProvider() = default;
  // Runs the dialog modally; nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> Run(const FileDialogOptions& options) = 0;
};

// UI thread. nullptr removes the provider.
void SetFileDialogProvider(FileDialogProvider* provider);

// The colours every later dialog takes. UI thread.
void SetFileDialogColours(const FileDialogColours& colours);

// Shows the dialog; nullopt when cancelled or no provider is installed. On
// save a missing default extension is appended.
std::optional<std::filesystem::path> ShowFileDialog(const FileDialogOptions& options);

}  // namespace velmox::kit
