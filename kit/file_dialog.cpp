// The file-dialog provider registry.
#include "kit/file_dialog.h"

#include "kit/resource_manager.h"
#include "kit/window.h"

namespace velmox::kit {

namespace {
// Completes a caller's dialog options with the program's colours, the owner's font and scale and
// the current language's texts, then hands them to the one installed provider. The provider and
// the colours are globals without a lock, read afresh for each dialog.
FileDialogProvider* g_provider = nullptr;
FileDialogColours g_colours;

}  // namespace

void SetFileDialogProvider(FileDialogProvider* provider) {
  g_provider = provider;
}

void SetFileDialogColours(const FileDialogColours& colours) {
  g_colours = colours;
}

std::optional<std::filesystem::path> ShowFileDialog(const FileDialogOptions& options) {
  if (!g_provider) return std::nullopt;
  FileDialogOptions dressed = options;
  dressed.colours = g_colours;
  // An owner that is no WindowImplBase leaves the caller's font and scale as they came.
  if (auto* owner = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(options.owner))) {
    dressed.font = owner->GetPaintManager().GetFont(0);
    dressed.scale = owner->GetPaintManager().GetScale();
  }
  const CResourceManager& texts = CResourceManager::GetInstance();
  dressed.title = texts.ResolveText(options.title);
  for (auto& [description, patterns] : dressed.filters) {
    description = texts.ResolveText(description);
  }
  dressed.locale = texts.GetText("locale");
  dressed.folder_kind = texts.GetText("file_dialog_folder");
  dressed.home_place = texts.GetText("file_dialog_home");
  dressed.replace_act = texts.GetText("file_dialog_replace");
  auto path = g_provider->Run(dressed);
  // With "spf", "scene" becomes "scene.spf", while "scene.old" keeps its own extension.
  if (path && options.save && !options.default_extension.empty() && !path->has_extension()) {
    *path += "." + options.default_extension;
  }
  return path;
}

}  // namespace velmox::kit
