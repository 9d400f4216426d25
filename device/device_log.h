// The device layer's one way into the diagnostic log: printf-style lines
// whose arguments are converted to plain C types first, so a wide string or a
// std::string can be passed safely and no format ever comes from data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/log.h"

namespace velmox::device {

// Receives every finished log line of the device layer (tests capture lines
// with it). Returns the previous sink. Any thread.
using DeviceLogSink = std::function<void(std::string_view line)>;
DeviceLogSink SetDeviceLogSink(DeviceLogSink sink);

namespace detail {

// Writes one finished line: to the installed sink when there is one, and to
// the diagnostic log. `time_prefix` false writes the text without the log's
// time stamp (continuation lines).
void WriteLogLine(std::string_view line, bool time_prefix);

// True when nothing would receive a line, so callers can skip formatting.
bool LogIsSilent();

std::string Utf16ToUtf8(std::u16string_view text);

// Converts one argument to what the C formatter takes.
template <class T>
auto LogArg(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<long long>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return static_cast<int>(value);
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>,
                  "log arguments are numbers, C strings or std::string");
    return value;
  }
}

std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace detail

// Start-up's diagnostic log: when "savelog.ini" is in the working directory,
// opens "save.log" there and switches the HID frame trace on with it. When
// the marker is there but "save.log" cannot be written, says so on
// `error_stream` and leaves the log closed and the trace off. `opening`
// says whether the run starts the file anew or carries it on. Returns true
// when the log is open.
bool StartDiagnosticLog(std::FILE* error_stream,
                        platform::LogOpening opening = platform::LogOpening::kFresh);

// Closes the diagnostic log and switches the HID frame trace off.
void StopDiagnosticLog();

// Logs one printf-style line; `format` is always a literal of the caller.
template <class... Args>
void DeviceLog(const char* format, const Args&... args) {
  if (detail::LogIsSilent()) return;
  if constexpr (sizeof...(Args) == 0) {
    detail::WriteLogLine(format, true);
  } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    detail::WriteLogLine(detail::FormatLine(format, detail::LogArg(args)...), true);
#pragma GCC diagnostic pop
  }
}

// A continuation line written without the log's time prefix.
inline void DeviceLogRaw(std::string_view text) {
  if (!detail::LogIsSilent()) detail::WriteLogLine(text, false);
}

}  // namespace velmox::device
