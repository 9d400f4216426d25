// The diagnostic log: one process-wide trace, written only when the marker
// file "savelog.ini" was in the working directory at start-up. While open it
// goes to the console (stderr) and to "save.log".
//
//   LogPrint("CACHE_EQ_TIMER band=%d channel=%d\n", band, channel);
//
// Formats follow platform/format.h: printf-style, checked against their
// arguments at compile time, never taken from data. A line is
// "[hh:mm:ss.mmm] " (local time) and the message, which as a rule ends in
// "\n". One logical line written in several calls clears LogTimestampOn for
// the continuation calls (see below).
//
// "save.log" holds the text of both LogPrint and LogPrintA as UTF-16LE code
// units without a byte-order mark and without newline translation, so the
// whole file reads in one encoding. The console receives UTF-8. The file is
// truncated when opened (once this copy holds it), unless this copy carries
// on the run of the one that started it, and flushed on every 11th call after the first 11,
// and when SIGTERM or SIGINT ends the process (while those signals keep their
// default action), so a killed session's log shows what happened.
//
// Whole lines never interleave: each thread collects its text until a "\n"
// and writes the complete lines at once, so a line built in several calls
// stays whole even while other threads log.
#pragma once

#include <filesystem>
#include <string>

#include "platform/format.h"

namespace velmox::platform {

// The time-prefix switch, one per thread: while true (the default) each
// LogPrint call starts with the time prefix; while false it continues the
// current line. The log itself never changes it.
extern thread_local bool LogTimestampOn;

// Clears LogTimestampOn for its lifetime (the continuation pieces of one line).
class LogLineContinuation {
 public:
  LogLineContinuation() : previous_(LogTimestampOn) { LogTimestampOn = false; }
  ~LogLineContinuation() { LogTimestampOn = previous_; }
  LogLineContinuation(const LogLineContinuation&) = delete;
  LogLineContinuation& operator=(const LogLineContinuation&) = delete;

 private:
  bool previous_;
};

// What InitConsoleWindow returns while another running copy of the program
// holds the file.
inline constexpr int kLogHeldElsewhere = -2;

// What opening the log does with the lines already in the file: a new run
// starts it empty; a copy that carries on the run of the copy that started it
// (the restart after a display change) writes after them.
enum class LogOpening { kFresh, kContinue };

// Opens the log on `path` (truncating it unless `opening` is kContinue) with
// the console mirror. The file
// is locked for this process while open: when another process holds it,
// nothing is opened or truncated and kLogHeldElsewhere comes back. A
// symbolic link or anything but a regular file at `path` is refused. Returns
// 0 when the file is open, -1 otherwise (the log then stays closed). The
// caller switches the device frame trace on exactly when this returns 0.
int InitConsoleWindow(const std::filesystem::path& path, LogOpening opening = LogOpening::kFresh);

// Writes out what is pending, closes the file and stops logging. Returns 0.
int CloseConsoleWindow();

// True while the log is open. Any thread.
bool IsLogOpen();

// Start-up's decision: opens the log on "save.log" in the working directory
// when "savelog.ini" exists there. Returns true when the log is open.
bool OpenLogIfMarkerPresent();

namespace log_internal {
int Write(bool wide, std::string_view format, std::span<const format_internal::Arg> args);
}

// Appends one call's output. Returns the number of UTF-16 units of the
// message (LogPrintA: bytes), at most 1023 (longer messages are cut), and 0
// while the log is closed. Any thread.
template <class... Args>
int LogPrint(FormatFor<Args...> format, const Args&... args) {
  const format_internal::Arg erased[] = {format_internal::MakeArg(args)...,
                                         format_internal::Arg{format_internal::Kind::kSigned}};
  return log_internal::Write(true, format.text(), std::span(erased, sizeof...(Args)));
}

// LogPrint for narrow text (UTF-8, the program's ANSI code page): the line
// is converted to the file's UTF-16LE like any other; only the returned
// length counts bytes.
template <class... Args>
int LogPrintA(FormatFor<Args...> format, const Args&... args) {
  const format_internal::Arg erased[] = {format_internal::MakeArg(args)...,
                                         format_internal::Arg{format_internal::Kind::kSigned}};
  return log_internal::Write(false, format.text(), std::span(erased, sizeof...(Args)));
}

}  // namespace velmox::platform
