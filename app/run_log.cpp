// The diagnostic log as start-up opens it.
#include "app/run_log.h"

#include "device/device_log.h"
#include "platform/continued_run.h"

namespace velmox::app {

bool StartRunLog(std::FILE* error_stream) {
  const bool continued = platform::TakeContinuedRunMark();
  return device::StartDiagnosticLog(
      error_stream, continued ? platform::LogOpening::kContinue : platform::LogOpening::kFresh);
}

}  // namespace velmox::app
