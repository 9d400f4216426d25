// The registry of the program's windows.
#include "ui/launchers.h"

#include <array>
#include <string>

#include "platform/log.h"

namespace velmox::ui {

namespace {
std::array<DialogOpener, static_cast<std::size_t>(DialogId::kCount)>& Openers() {
  static std::array<DialogOpener, static_cast<std::size_t>(DialogId::kCount)> openers;
  return openers;
}
}  // namespace

void RegisterDialog(DialogId id, DialogOpener opener) {
  Openers()[static_cast<std::size_t>(id)] = std::move(opener);
}

bool IsDialogRegistered(DialogId id) {
  return static_cast<bool>(Openers()[static_cast<std::size_t>(id)]);
}

kit::UINT LaunchDialog(DialogId id, const LaunchContext& ctx, std::string_view launcher) {
  const DialogOpener& opener = Openers()[static_cast<std::size_t>(id)];
  if (!opener) {
    const std::string name(launcher);
    platform::LogPrint("%s: not available in this version yet\n", name.c_str());
    return 0;
  }
  return opener(ctx);
}

void ClearDialogRegistry() {
  for (auto& opener : Openers()) opener = nullptr;
}

}  // namespace velmox::ui
