// The EQ read trace: a diagnostic file, apart from the general log, that
// records per read session how many EQ bands were asked for and how many
// arrived, when the curves were computed and the EQ view refreshed, and warns
// about values that came in after the curves were drawn. It is switched on,
// once per process at the first session start, by a marker file
// "eq_rca_trace.ini" in the working directory and writes "eq_rca_trace.log"
// there (appending, one flushed line each). It never changes behaviour.
//
// Threads: any. Every trace point takes the trace's own lock, so counters and
// lines of the read workers and the UI thread never tear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "model/profile.h"
#include "platform/format.h"

namespace velmox::control {

class EqReadTrace {
 public:
  // The marker and the trace file live in `folder`.
  explicit EqReadTrace(std::filesystem::path folder);
  ~EqReadTrace();
  EqReadTrace(const EqReadTrace&) = delete;
  EqReadTrace& operator=(const EqReadTrace&) = delete;

  // Decides once whether the trace is on (marker present, log opened).
  void Open();
  bool enabled() const;

  void SessionStart(const char* name);
  void SessionEnd(const char* name);
  void SyncCurrentSceneStart();
  void SyncCurrentSceneEnd();
  // A Get_EQ request of bands first..last (none when last is below first).
  void GetEq(int scene, int channel, int first, int last);
  void EqBand(int scene, int channel, int band, const model::EqBand& value);
  void EqBypass(int scene, int channel, int bypass);
  void CountAxisXY(int channel, int bypass, const model::Profile& profile, const char* caller);
  void UpdateEqualizer(int current_channel, const model::Profile& profile, const char* caller);
  void RefreshEqUiAfterDeviceRead(const char* caller);
  void ScheduleEqReadUiRefresh();
  void FlushEqReadUiRefresh();
  void DrainPendingEqRead(int before, int drained, int after);
  void CompletePresetSceneLoadUi();
  void RefreshEqUiMessage();
  // One line, "[hh:mm:ss.mmm +    Nms] text"; nothing while off.
  void Write(std::string_view text);
  template <class... Args>
  void Printf(platform::FormatFor<Args...> format, const Args&... args) {
    if (!enabled()) return;
    std::string text = platform::Format<Args...>(format, args...);
    if (text.size() > 1023) text.resize(1023);
    Write(text);
  }

 private:
  void WriteLocked(std::string_view text);
  std::string RecvMain() const;  // "recv_main=%d/%d"

  const std::filesystem::path folder_;
  mutable std::recursive_mutex mutex_;
  bool enabled_ = false;
  bool open_attempted_ = false;
  std::FILE* file_ = nullptr;
  std::uint64_t session_start_ = 0;
  int generation_ = 0;
  int get_eq_calls_ = 0;
  int expected_bands_ = 0;
  int received_bands_ = 0;
  int main_scene_bands_ = 0;
  bool first_curve_done_ = false;
  int curve_count_ = 0;
  int refresh_count_ = 0;
};

// The process-wide trace over the working directory.
EqReadTrace& ProcessEqReadTrace();

// One read session of the process-wide trace, ended when it goes.
class EqReadTraceSession {
 public:
  explicit EqReadTraceSession(const char* name) : name_(name) {
    ProcessEqReadTrace().SessionStart(name_);
  }
  ~EqReadTraceSession() { ProcessEqReadTrace().SessionEnd(name_); }
  EqReadTraceSession(const EqReadTraceSession&) = delete;
  EqReadTraceSession& operator=(const EqReadTraceSession&) = delete;

 private:
  const char* name_;
};

}  // namespace velmox::control
