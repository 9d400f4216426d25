// What start-up hands the device layer from the layers above it.
#pragma once

namespace velmox::app {

// Installs the kit's zip reader as the device layer's archive extractor (the
// firmware tool folder and the forced update's images are zip archives).
void InstallDeviceServices();

}  // namespace velmox::app
