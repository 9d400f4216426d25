// The model layer's line into the diagnostic log: printf-style lines with
// literal formats only, and a sink that tests can replace to read the lines.
#pragma once

#include <functional>
#include <string_view>

namespace velmox::model {

// Formats one log line (format strings are always literals in this layer;
// "%s" takes UTF-8 text) and hands it to the current sink. Lines longer than
// 1023 bytes are cut. Safe from any thread.
void ModelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ModelLogSink = std::function<void(std::string_view line)>;

// Replaces the sink for the lifetime of this object and restores the old one
// afterwards (tests, and the shell when it wires in the diagnostic log).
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
