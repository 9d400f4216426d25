// The command queue's storage: readerwriterqueue's single-producer,
// single-consumer queue, created for 256 commands and growing by blocks. Both
// ends are used only under the link's queue lock, so any thread may enqueue.
#pragma once

#include <readerwriterqueue/readerwriterqueue.h>

#include "device/device_protocol.h"

namespace velmox::device {

struct DeviceProtocol::CommandQueueImpl {
  moodycamel::ReaderWriterQueue<DeviceCommand> queue{256};
};

}  // namespace velmox::device
