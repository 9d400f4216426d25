// Formatting and dispatch of the model layer's log lines.
#include "model/model_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/log.h"

namespace velmox::model {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

// No installed sink means the diagnostic log (which itself writes nothing
// unless it was switched on at start-up).
ModelLogSink& Sink() {
  static ModelLogSink sink;
  return sink;
}

}  // namespace

void ModelLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  std::size_t len =
      static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  std::lock_guard lock(SinkMutex());
  const std::string_view text(line, len);
  if (Sink()) {
    Sink()(text);
  } else {
    platform::LogPrint("%s", text);
  }
}

ScopedModelLogSink::ScopedModelLogSink(ModelLogSink sink) {
  std::lock_guard lock(SinkMutex());
  previous_ = std::move(Sink());
  Sink() = std::move(sink);
}

ScopedModelLogSink::~ScopedModelLogSink() {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(previous_);
}

}  // namespace velmox::model
