// Background work that must not get in the UI thread's way.
#include "platform/batch_thread.h"

#include <pthread.h>
#include <sched.h>

namespace velmox::platform {

void MakeThisABatchThread() {
  sched_param batch{};
  (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
}

}  // namespace velmox::platform
