// The EQ read trace (see eq_read_trace.h).
#include "control/eq_read_trace.h"

#include <chrono>
#include <ctime>

#include "platform/clock.h"
#include "platform/files.h"

namespace velmox::control {

using platform::Format;

namespace {

// Passing a null pointer to %s is undefined, so session and caller names go through here before
// they are formatted.
const char* OrNull(const char* text) {
  return text ? text : "(null)";
}

}  // namespace

// Just the folder is kept; no file is touched until Open runs at the first session start.
EqReadTrace::EqReadTrace(std::filesystem::path folder) : folder_(std::move(folder)) {}

EqReadTrace::~EqReadTrace() {
  if (file_) std::fclose(file_);
}

// Tracing is switched on by the presence of eq_rca_trace.ini, whose content is not read. The check
// is made once per object, so adding the file after the first session start has no effect on that
// object.
void EqReadTrace::Open() {
  std::lock_guard lock(mutex_);
  if (open_attempted_) return;
  open_attempted_ = true;
  // With an error code the existence check does not throw; a failure reads as a missing file and
  // leaves tracing off.
  std::error_code error;
  if (!std::filesystem::exists(folder_ / "eq_rca_trace.ini", error)) return;
  // Appended to, never through a link nor into anything but a plain file.
  file_ = platform::OpenLogFile(folder_ / "eq_rca_trace.log", true, false);
  enabled_ = file_ != nullptr;
}

bool EqReadTrace::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

// Reads the counters without locking, so the caller must already hold mutex_. With 40 main-scene
// bands of 62 expected it gives "recv_main=40/62".
std::string EqReadTrace::RecvMain() const {
  return Format("recv_main=%d/%d", main_scene_bands_, expected_bands_);
}

// For callers that do not hold mutex_; methods that have locked it use WriteLocked.
void EqReadTrace::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  WriteLocked(text);
}

// Writes one line with the local time and the milliseconds since the session began. The caller
// must hold mutex_, which keeps lines from different threads whole and guards the session start
// time.
void EqReadTrace::WriteLocked(std::string_view text) {
  if (!enabled_ || !file_ || text.empty()) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder of the whole millisecond count gives the part within the second: a count ending
  // in 5123 yields 123.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  // Fills the local structure instead of the static buffer that localtime shares between callers.
  localtime_r(&seconds, &local);
  const std::uint64_t tick = platform::CurrentClock().TickCount();
  // Stays 0 until a session has started. After a start at tick 5000, a line at tick 5230 shows
  // +230ms.
  const auto since = static_cast<unsigned>(session_start_ ? tick - session_start_ : 0);
  char head[64];
  std::snprintf(head, sizeof head, "[%02d:%02d:%02d.%03d +%5ums] ", local.tm_hour, local.tm_min,
                local.tm_sec, millis, since);
  std::fputs(head, file_);
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  // Flushed line by line so that the trace up to a crash is already out of the process.
  std::fflush(file_);
}

void EqReadTrace::SessionStart(const char* name) {
  // Called before the lock is taken, since Open locks mutex_ itself.
  Open();
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Set before the START line is written, so that line is already timed against the new session.
  session_start_ = platform::CurrentClock().TickCount();
  ++generation_;
  // The counters and the first-curve mark restart with each session, while the generation number
  // keeps rising so that sessions in one log can be told apart.
  get_eq_calls_ = expected_bands_ = received_bands_ = main_scene_bands_ = 0;
  curve_count_ = refresh_count_ = 0;
  first_curve_done_ = false;
  WriteLocked(Format("=== SESSION START gen=%d name=%s ===", generation_, OrNull(name)));
}

// Reports the totals but leaves the counters and the file as they are; the next SessionStart
// clears the counters.
void EqReadTrace::SessionEnd(const char* name) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  WriteLocked(
      Format("=== SESSION END gen=%d name=%s get_eq_calls=%d expected_bands=%d received_bands=%d "
             "main_scene_bands=%d countAxisXY=%d refresh=%d ===",
             generation_, OrNull(name), get_eq_calls_, expected_bands_, received_bands_,
             main_scene_bands_, curve_count_, refresh_count_));
  if (main_scene_bands_ < expected_bands_) {
    WriteLocked(Format("RCA_HINT: refresh likely ran before all main-scene EQ callbacks (%d/%d)",
                       main_scene_bands_, expected_bands_));
  }
}

void EqReadTrace::SyncCurrentSceneStart() {
  // No counter is needed for this line, so Write does the locking and the enabled check.
  Write("SyncCurrentScene START");
}

void EqReadTrace::SyncCurrentSceneEnd() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  WriteLocked(Format("SyncCurrentScene END get_eq_calls=%d expected_bands=%d main_scene_bands=%d",
                     get_eq_calls_, expected_bands_, main_scene_bands_));
}

void EqReadTrace::GetEq(int scene, int channel, int first, int last) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Both ends of the range are included: bands 0 to 30 add 31. A reversed range adds none but
  // still counts as a call.
  const int n = last < first ? 0 : last - first + 1;
  expected_bands_ += n;
  ++get_eq_calls_;
  WriteLocked(Format("Get_EQ scene=%d ch=%d band=%d..%d (+bands=%d total_expected=%d call#=%d)",
                     scene, channel, first, last, n, expected_bands_, get_eq_calls_));
}

// Bands of any scene count as received, but just those of scene 0 count towards the main-scene
// figure that SessionEnd compares with the expected total.
void EqReadTrace::EqBand(int scene, int channel, int band, const model::EqBand& v) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  ++received_bands_;
  if (scene == 0) ++main_scene_bands_;
  // The casts make the arguments fit %d and %.2f whatever types the band's fields have.
  WriteLocked(Format(
      "DSP_EQ_CH scene=%d ch=%d band=%d type=%d freq=%d gain=%.2f q=%.2f enable=%d recv=%d/%d "
      "main=%d/%d",
      scene, channel, band, static_cast<int>(v.type), static_cast<int>(v.freq),
      static_cast<double>(v.gain), static_cast<double>(v.q), static_cast<int>(v.enable),
      received_bands_, expected_bands_, main_scene_bands_, expected_bands_));
  // A band arriving after the session's first curve was not part of that curve, so it gets a
  // warning line as well.
  if (first_curve_done_) {
    WriteLocked(Format("WARNING LATE_EQ_UPDATE after CountAxisXY scene=%d ch=%d band=%d", scene,
                       channel, band));
  }
}

void EqReadTrace::EqBypass(int scene, int channel, int bypass) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // The temporary string from RecvMain lives until the end of this full statement, so its c_str()
  // is valid while Format reads it.
  WriteLocked(Format("DSP_EQ_BYPASS scene=%d ch=%d bypass=%d after_countAxisXY=%d %s", scene,
                     channel, bypass, first_curve_done_ ? 1 : 0, RecvMain().c_str()));
  if (first_curve_done_) {
    WriteLocked(Format("WARNING LATE_BYPASS_UPDATE after CountAxisXY scene=%d ch=%d bypass=%d",
                       scene, channel, bypass));
  }
}

void EqReadTrace::CountAxisXY(int channel, int bypass, const model::Profile& profile,
                              const char* caller) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  ++curve_count_;
  // The first curve of a session is marked once; from then on EqBand and EqBypass report their
  // updates as late.
  if (!first_curve_done_) {
    first_curve_done_ = true;
    WriteLocked(Format("FIRST CountAxisXY caller=%s ch=%d %s", OrNull(caller), channel,
                       RecvMain().c_str()));
  }
  WriteLocked(Format("CountAxisXY ch=%d eqBypass=%d caller=%s call#=%d %s currCh=%d", channel,
                     bypass, OrNull(caller), curve_count_, RecvMain().c_str(),
                     static_cast<int>(profile.currOutChannel)));
  // The call itself is logged for any channel number, but an invalid one must stop here, before it
  // indexes the Profile's arrays.
  if (channel < 0 || channel >= model::kMaxEqChannels) return;
  const int bands = std::min(profile.GetEqSize(channel), model::kMaxEqBands);
  for (int b = 0; b < bands; ++b) {
    const model::EqBand& v = profile.outEq[channel][b];
    WriteLocked(Format("  profile.outEq[%d][%d] type=%d freq=%d gain=%.2f q=%.2f enable=%d",
                       channel, b, static_cast<int>(v.type), static_cast<int>(v.freq),
                       static_cast<double>(v.gain), static_cast<double>(v.q),
                       static_cast<int>(v.enable)));
  }
  WriteLocked(Format("  profile.outChannels[%d].bypass=%d", channel,
                     static_cast<int>(profile.outChannels[channel].bypass)));
}

void EqReadTrace::UpdateEqualizer(int current, const model::Profile& profile, const char* caller) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Checked before the first line is built, because that line already reads the channel's bypass
  // byte; an invalid channel shows -1 there.
  const bool valid = current >= 0 && current < model::kMaxEqChannels;
  WriteLocked(Format("UpdateEqualizer currCh=%d caller=%s %s ch_bypass=%d", current, OrNull(caller),
                     RecvMain().c_str(),
                     valid ? static_cast<int>(profile.outChannels[current].bypass) : -1));
  if (!valid) return;
  const int bands = std::min(profile.GetEqSize(current), model::kMaxEqBands);
  for (int b = 0; b < bands; ++b) {
    const model::EqBand& v = profile.outEq[current][b];
    WriteLocked(Format("  updateEq currCh band[%d] type=%d freq=%d gain=%.2f q=%.2f enable=%d", b,
                       static_cast<int>(v.type), static_cast<int>(v.freq),
                       static_cast<double>(v.gain), static_cast<double>(v.q),
                       static_cast<int>(v.enable)));
  }
}

void EqReadTrace::RefreshEqUiAfterDeviceRead(const char* caller) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Counted so that the SESSION END line can report how many refreshes ran.
  ++refresh_count_;
  WriteLocked(Format("RefreshEqUiAfterDeviceRead caller=%s call#=%d %s", OrNull(caller),
                     refresh_count_, RecvMain().c_str()));
}

void EqReadTrace::ScheduleEqReadUiRefresh() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // The flag shows whether the refresh was asked for before or after the session's first curve.
  WriteLocked(Format("ScheduleEqReadUiRefresh %s countAxisXY_done=%d", RecvMain().c_str(),
                     first_curve_done_ ? 1 : 0));
}

void EqReadTrace::FlushEqReadUiRefresh() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  WriteLocked(Format("FlushEqReadUiRefresh %s", RecvMain().c_str()));
}

void EqReadTrace::DrainPendingEqRead(int before, int drained, int after) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // The three message counts are logged as the caller gives them, next to the band progress at
  // that moment.
  WriteLocked(Format("DrainPendingEqReadMessages before=%d drained=%d after=%d %s", before, drained,
                     after, RecvMain().c_str()));
}

void EqReadTrace::CompletePresetSceneLoadUi() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  WriteLocked(Format("CompletePresetSceneLoadUi %s", RecvMain().c_str()));
}

void EqReadTrace::RefreshEqUiMessage() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  WriteLocked(Format("WM_REFRESH_EQ_UI %s", RecvMain().c_str()));
}

EqReadTrace& ProcessEqReadTrace() {
  // Built on the first call, which C++ makes thread-safe, and shared by the whole process. The
  // relative path is resolved when Open runs, so the working directory at that time decides where
  // both files are looked for.
  static EqReadTrace trace{std::filesystem::path(".")};
  return trace;
}

}  // namespace velmox::control
