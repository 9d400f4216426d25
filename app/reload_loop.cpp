// The reload loop.
#include "app/reload_loop.h"

#include "device/device_registry.h"
#include "kit/paint_manager.h"
#include "model/model_config.h"
#include "platform/log.h"

namespace velmox::app {

int RunReloadLoop(const WindowPass& pass) {
  for (;;) {
    platform::LogPrint("loading... modelIndex = %d\n", model::GetCurrentModelIndex());
    if (!pass()) return 0;
    // Images and fonts belong to the skin of the window that went; the
    // language texts stay.
    kit::CPaintManagerUI::ReleaseSharedResources();
    if (!device::ModelChangedFlag()) break;
    device::SetModelChangedFlag(false);
  }
  platform::LogPrint("Not reloading, quiting...\n");
  return 0;
}

}  // namespace velmox::app
