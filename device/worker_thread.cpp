// WorkerThread and WorkerEpoch.
#include "device/worker_thread.h"

#include <atomic>

#include "device/device_log.h"
#include "platform/worker_guard.h"

namespace velmox::device {
namespace {

// Runs device work on threads that are joined before their object goes, and keeps a process-wide
// epoch counter that marks results as stale. An epoch value is compared with the counter under
// WorkerEpochGuard's mutex, and InvalidateWorkerEpoch takes the same mutex, so no other thread can
// move the counter while a guard is held.
std::atomic<std::uint32_t> g_worker_epoch{1};

WorkerMutexType& WorkerMutex() {
  static WorkerMutexType mutex;
  return mutex;
}

}  // namespace

WorkerThread::WorkerThread(Callback callback, void* argument)
    : thread_([callback, argument] {
        platform::RunGuarded("a device worker", [callback, argument] { callback(argument); });
      }) {}

WorkerThread::WorkerThread(std::function<void()> body, std::function<void()> failed)
    : thread_([body = std::move(body), failed = std::move(failed)] {
        platform::RunGuarded("a device worker", body, failed);
      }) {}

WorkerThread::~WorkerThread() {
  Join();
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable calls std::terminate, so the old thread
    // is waited for first.
    Join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::uint32_t CurrentWorkerEpoch() {
  return g_worker_epoch.load();
}

bool IsWorkerEpochCurrent(std::uint32_t epoch) {
  return epoch == g_worker_epoch.load();
}

void InvalidateWorkerEpoch() {
  std::uint32_t now;
  {
    std::lock_guard lock(WorkerMutex());
    now = g_worker_epoch.fetch_add(1) + 1;
    // After 0xFFFFFFFF the counter wraps to 0, and this second step takes it to 1.
    if (now == 0) now = g_worker_epoch.fetch_add(1) + 1;  // 0 is never a current epoch
  }
  DeviceLog("InvalidateWorkerEpoch => %u\n", now);
}

WorkerEpochGuard::WorkerEpochGuard(std::uint32_t epoch)
    : lock_(WorkerMutex()), current_(epoch != 0 && epoch == g_worker_epoch.load()) {}

}  // namespace velmox::device
