// What start-up hands the device layer from the layers above it.
#include "app/device_services.h"

#include "device/download_tool.h"
#include "kit/archive_members.h"

namespace velmox::app {

void InstallDeviceServices() {
  device::SetArchiveExtractor(kit::ExtractArchiveMembers);
}

}  // namespace velmox::app
