// Open and save file dialogs. The backend installs a provider (the Qt one
// uses its file dialog); without one every dialog counts as cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/win_defs.h"

namespace velmox::kit {

struct FileDialogOptions {
  HWND owner;
  bool save = false;
  std::string title;
  // (description, patterns separated by ';'), e.g. {"Scene files", "*.spf"}.
  std::vector<std::pair<std::string, std::string>> filters;
  std::filesystem::path initial_dir;
  std::string default_name;
  std::string default_extension;  // appended on save when the name has none ("spf")
  bool confirm_overwrite = true;
};

class FileDialogProvider {
 public:
  virtual ~FileDialogProvider() = default;
  // Runs the dialog modally; nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> Run(const FileDialogOptions& options) = 0;
};

// UI thread. nullptr removes the provider.
void SetFileDialogProvider(FileDialogProvider* provider);

// Shows the dialog; nullopt when cancelled or no provider is installed. On
// save a missing default extension is appended.
std::optional<std::filesystem::path> ShowFileDialog(const FileDialogOptions& options);

}  // namespace velmox::kit
