// Routes the device layer's log lines to the test sink and the diagnostic log.
#include "device/device_log.h"

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "device/hid_trace.h"
#include "device/link_locks.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

namespace velmox::device {
namespace {

RankedLock<std::mutex, LinkLockRank::kLogSink>& SinkMutex() {
  static RankedLock<std::mutex, LinkLockRank::kLogSink> mutex;
  return mutex;
}

std::shared_ptr<DeviceLogSink>& SinkSlot() {
  static std::shared_ptr<DeviceLogSink> sink;
  return sink;
}

// Mirrors whether SinkSlot is filled, so LogIsSilent can answer without taking the mutex.
std::atomic<bool> g_has_sink{false};

}  // namespace

// An empty sink removes the current one. The previous sink is returned so the caller can put it
// back; a line already being written may still reach it.
DeviceLogSink SetDeviceLogSink(DeviceLogSink sink) {
  std::lock_guard lock(SinkMutex());
  DeviceLogSink previous = SinkSlot() ? *SinkSlot() : DeviceLogSink{};
  SinkSlot() = sink ? std::make_shared<DeviceLogSink>(std::move(sink)) : nullptr;
  g_has_sink.store(SinkSlot() != nullptr);
  return previous;
}

// Does nothing unless savelog.ini is in the current directory. HID tracing is switched to match
// whether the log opened, and a failure is reported on error_stream if one is given.
bool StartDiagnosticLog(std::FILE* error_stream, platform::LogOpening opening) {
  if (!platform::FileExistsInCurrentDir("savelog.ini")) return false;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error) / "save.log";
  const int result = error ? -1 : platform::InitConsoleWindow(path, opening);
  const bool open = result == 0;
  SetHidTraceEnabled(open);
  if (result == platform::kLogHeldElsewhere && error_stream != nullptr) {
    std::fprintf(error_stream,
                 "velmoxtune: \"%s\" is in use by another running copy; "
                 "the diagnostic log is off for this run.\n",
                 path.c_str());
  } else if (!open && error_stream != nullptr) {
    std::fprintf(error_stream,
                 "velmoxtune: \"savelog.ini\" is present but \"%s\" cannot be written; "
                 "the diagnostic log is off for this run.\n",
                 path.c_str());
  }
  return open;
}

void StopDiagnosticLog() {
  SetHidTraceEnabled(false);
  platform::CloseConsoleWindow();
}

namespace detail {

bool LogIsSilent() {
  return !g_has_sink.load(std::memory_order_relaxed) && !platform::IsLogOpen();
}

void WriteLogLine(std::string_view line, bool time_prefix) {
  // The shared pointer keeps the sink alive after the lock is released. Calling it outside the
  // lock lets a sink log or replace itself without blocking on SinkMutex.
  std::shared_ptr<DeviceLogSink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = SinkSlot();
  }
  if (sink) (*sink)(line);
  if (!platform::IsLogOpen()) return;
  if (time_prefix) {
    platform::LogPrint("%s", line);
  } else {
    // Lives until the end of this branch, so it covers just the one print.
    platform::LogLineContinuation continuation;
    platform::LogPrint("%s", line);
  }
}

std::string FormatLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list copy;
  va_copy(copy, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (needed < 0) {
    va_end(copy);
    return out;
  }
  // needed excludes the terminating zero: 255 characters still fit in small, while 256 take the
  // second pass with a buffer of 257. A negative result, a formatting error, has already returned
  // an empty string.
  if (static_cast<std::size_t>(needed) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(needed));
  } else {
    std::vector<char> big(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    out.assign(big.data(), static_cast<std::size_t>(needed));
  }
  va_end(copy);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

}  // namespace detail
}  // namespace velmox::device
