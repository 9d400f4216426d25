// The diagnostic log.
#include "platform/log.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"

namespace velmox::platform {

thread_local bool LogTimestampOn = true;

namespace {

// The message buffers of the original held 1024 units with the terminator.
constexpr std::size_t kMessageLimit = 1023;
// A thread that never ends its line still gets it written past this size.
constexpr std::size_t kPendingLimit = 16 * 1024;

struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;  // guarded by `mutex` and `file_busy`
  // Set while `file` is written, flushed or swapped. Threads take it under
  // `mutex`, so it only ever keeps out the signal handler, which cannot
  // take a mutex.
  std::atomic<bool> file_busy{false};
  std::atomic<bool> open{false};
  std::atomic<int> counter{0};               // calls since the last flush
  std::atomic<std::uint64_t> generation{0};  // bumped by every open
};

std::atomic<LogState*> g_state{nullptr};

// Never destroyed: threads may log while static objects are torn down.
LogState& State() {
  static auto* state = [] {
    auto* made = new LogState;
    g_state.store(made, std::memory_order_release);
    return made;
  }();
  return *state;
}

// Holds `file_busy` for a thread that holds the mutex. Should the signal
// handler hold it, the process is ending: the wait lasts until it does.
class FileAccess {
 public:
  explicit FileAccess(LogState& state) : state_(state) {
    while (state_.file_busy.exchange(true, std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~FileAccess() { state_.file_busy.store(false, std::memory_order_release); }
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

 private:
  LogState& state_;
};

// SIGTERM and SIGINT end the process without flushing the C library's
// buffers: up to 11 calls' lines of a killed session would be lost. The
// handler writes them out, then lets the signal end the process as it would
// have. It waits a little for a thread in the middle of a write; when the
// interrupted thread is that one, the file is left as it is.
void FlushLogOnSignal(int signal_number) {
  const int saved_errno = errno;
  if (LogState* state = g_state.load(std::memory_order_acquire)) {
    for (int tries = 0; tries < 200; ++tries) {
      if (!state->file_busy.exchange(true, std::memory_order_acquire)) {
        if (state->file) std::fflush(state->file);
        break;  // kept: nothing may write after the flush
      }
      const timespec millisecond{0, 1000000};
      nanosleep(&millisecond, nullptr);
    }
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  errno = saved_errno;
  raise(signal_number);  // delivered as the handler returns
}

// Installs FlushLogOnSignal where the signal still has its default action
// (a handler someone else installed, or an ignored signal, stays).
void FlushOnTermination() {
  for (int signal_number : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = FlushLogOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

// Writes text to the console (UTF-8) and the file (UTF-16LE, whichever call
// wrote it). Requires State().mutex.
void EmitLocked(LogState& state, std::string_view text) {
  if (text.empty() || !state.file) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  std::fwrite(bytes.data(), 1, bytes.size(), state.file);
}

// What a thread has logged of a line it has not ended yet.
struct PendingLine {
  std::string text;  // UTF-8
  std::uint64_t generation = 0;

  ~PendingLine() {
    LogState& state = State();
    if (text.empty()) return;
    std::lock_guard guard(state.mutex);
    const FileAccess access(state);
    if (state.generation == generation) EmitLocked(state, text);
  }
};

thread_local PendingLine t_pending;

// Cuts `message` to the limit, in UTF-16 units (wide) or bytes, never inside
// a character. Returns the length in those units.
int CutMessage(std::string& message, bool wide) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < message.size();) {
    const auto lead = static_cast<unsigned char>(message[i]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    length = std::min(length, message.size() - i);
    const std::size_t cost = wide ? (length == 4 ? 2 : 1) : length;
    if (units + cost > kMessageLimit) {
      message.resize(i);
      break;
    }
    units += cost;
    i += length;
  }
  return static_cast<int>(units);
}

void AppendPrefix(std::string& out) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  FormatAppend(out, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min, local.tm_sec,
               static_cast<int>(millis));
}

}  // namespace

namespace log_internal {

int Write(bool wide, std::string_view format, std::span<const format_internal::Arg> args) {
  LogState& state = State();
  if (!state.open.load(std::memory_order_acquire)) {
    state.counter.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  thread_local std::string message;
  message.clear();
  format_internal::FormatInto(message, format, args);
  const int length = CutMessage(message, wide);

  PendingLine& pending = t_pending;
  const std::uint64_t generation = state.generation.load();
  if (pending.generation != generation) {  // left over from an earlier log
    pending.text.clear();
    pending.generation = generation;
  }
  std::lock_guard guard(state.mutex);
  const FileAccess access(state);
  if (LogTimestampOn) AppendPrefix(pending.text);
  pending.text += message;
  const std::size_t line_end = pending.text.rfind('\n');
  if (line_end != std::string::npos || pending.text.size() > kPendingLimit) {
    const std::size_t n = line_end == std::string::npos ? pending.text.size() : line_end + 1;
    EmitLocked(state, std::string_view(pending.text).substr(0, n));
    pending.text.erase(0, n);
  }
  if (state.counter.load(std::memory_order_relaxed) > 10) {
    if (state.file) std::fflush(state.file);
    state.counter.store(0, std::memory_order_relaxed);
  }
  state.counter.fetch_add(1, std::memory_order_relaxed);
  return length;
}

}  // namespace log_internal

int InitConsoleWindow(const std::filesystem::path& path, LogOpening opening) {
  LogState& state = State();
  std::lock_guard guard(state.mutex);
  const FileAccess access(state);
  if (state.file) std::fclose(state.file);
  // Locked for this copy: another copy's log is never emptied, and a link
  // in its place is not followed.
  state.file = OpenLogFile(path, opening == LogOpening::kContinue, true);
  const bool held_elsewhere = !state.file && errno == EWOULDBLOCK;
  state.counter.store(0);
  state.generation.fetch_add(1);
  state.open.store(state.file != nullptr, std::memory_order_release);
  if (state.file) FlushOnTermination();
  return state.file ? 0 : held_elsewhere ? kLogHeldElsewhere : -1;
}

int CloseConsoleWindow() {
  LogState& state = State();
  std::lock_guard guard(state.mutex);
  const FileAccess access(state);
  PendingLine& pending = t_pending;
  if (pending.generation == state.generation) {
    EmitLocked(state, pending.text);
    pending.text.clear();
  }
  if (state.file) std::fclose(state.file);
  state.file = nullptr;
  state.open.store(false, std::memory_order_release);
  return 0;
}

bool IsLogOpen() {
  return State().open.load(std::memory_order_acquire);
}

bool OpenLogIfMarkerPresent() {
  if (!FileExistsInCurrentDir("savelog.ini")) return false;
  std::error_code error;
  const auto dir = std::filesystem::current_path(error);
  return !error && InitConsoleWindow(dir / "save.log") == 0;
}

}  // namespace velmox::platform
