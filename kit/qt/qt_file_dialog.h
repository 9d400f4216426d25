// Open and save dialogs on Qt's own (non-native) file dialog, run inside the
// kit's message loop so posted messages and timers keep flowing.
#pragma once

#include "kit/file_dialog.h"

namespace velmox::kit::qt {

class QtFileDialogProvider final : public FileDialogProvider {
 public:
  std::optional<std::filesystem::path> Run(const FileDialogOptions& options) override;
};

// Qt's name-filter strings for the kit's (description, "*.a;*.b") pairs.
std::vector<std::string> NameFilters(const FileDialogOptions& options);

}  // namespace velmox::kit::qt
