// The model layer's line into the diagnostic log (platform/log.h):
// printf-style lines with literal formats only, and a sink that tests can
// install to read the lines instead.
#pragma once

#include <functional>
#include <string_view>

namespace velmox::model {

// Formats one log line (format strings are always literals in this layer;
// "%s" takes UTF-8 text) and hands it to the current sink. Lines longer than
// 1023 bytes are cut. Safe from any thread.
void ModelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ModelLogSink = std::function<void(std::string_view line)>;

// Sends the lines to `sink` instead of the diagnostic log for the lifetime of
// this object, then restores the previous sink (tests).
class ScopedModelLogSink {
 public:
  explicit ScopedModelLogSink(ModelLogSink sink);
  ~ScopedModelLogSink();
  ScopedModelLogSink(const ScopedModelLogSink&) = delete;
  ScopedModelLogSink& operator=(const ScopedModelLogSink&) = delete;

 private:
  ModelLogSink previous_;
};

}  // namespace velmox::model
