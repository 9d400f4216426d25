// The file-dialog provider registry.
#include "kit/file_dialog.h"

namespace velmox::kit {

namespace {
FileDialogProvider* g_provider = nullptr;
}

void SetFileDialogProvider(FileDialogProvider* provider) {
  g_provider = provider;
}

std::optional<std::filesystem::path> ShowFileDialog(const FileDialogOptions& options) {
  if (!g_provider) return std::nullopt;
  auto path = g_provider->Run(options);
  if (path && options.save && !options.default_extension.empty() && !path->has_extension()) {
    *path += "." + options.default_extension;
  }
  return path;
}

}  // namespace velmox::kit
