// Synchronous replies: waiting on the response queue, matching a reply to its
// request, and the receive boundary that keeps replies already on their way
// from being taken for a new request's answer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "device/device_log.h"
#include "device/device_protocol.h"
#include "device/frame.h"

namespace velmox::device {
namespace {

// Builds request-and-reply calls on top of a queue of incoming reports. SendWithReceiveBoundary
// takes the command and reply locks, pauses the reader, drains what the unit has already sent, and
// sends the request. The token from the send becomes the baseline for ReadHIDDataForCommand, which
// takes replies through ReadHIDData until a frame matches or the wait ends. The length of a reply
// travels beside the bool result in last_reply_length_, so the reply lock has to stay held while
// it is being used.
constexpr unsigned long kWaitTimeout = 0x102;  // the wait result logged for a time-out

// Signed distance of two wrapping sequence numbers.
std::int32_t SequenceAfter(std::int32_t a, std::int32_t b) {
  // Subtracting as unsigned lets the counter wrap without signed overflow. From 2147483647 the
  // next number is -2147483648, and their distance comes out as 1, so the newer one still counts
  // as later.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// Takes one entry from the response ring. Close, cancel and time-out all return false with
// last_reply_length_ at 0; whoever needs the reason must look at the clock or the events.
bool DeviceProtocol::ReadHIDData(std::span<std::uint8_t> buffer, Millis timeout,
                                 platform::Event* cancel, std::int32_t* sequence) {
  if (buffer.empty() || timeout <= Millis(0) || !IsDeviceOpen()) {
    last_reply_length_.store(0);
    return false;
  }
  auto& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + timeout;
  // A close ends the wait through the stop event; should a close and a new
  // open both fall between two looks at it, the session tells, so a reply of
  // the next session is never taken for this one.
  const std::int32_t session = hid_session_.load();
  for (;;) {
    const auto now = clock.Now();
    if (now >= deadline) break;
    if (hid_session_.load() != session) {
      DeviceLog("ReadHIDData stopped because HID device is closing\n");
      last_reply_length_.store(0);
      return false;
    }
    // Waits in slices of at most 100 ms, so a changed session is noticed even if the stop event
    // was set and reset in between.
    const auto remaining =
        std::min(std::chrono::duration_cast<Millis>(deadline - now), Millis(100));
    // The position in this array is the meaning of the result: 0 a reply, 1 closing, 2 cancelled.
    // Without a cancel event the count leaves out the null third slot.
    platform::Waitable* objects[3] = {&response_sem_, &stop_event_, cancel};
    const std::size_t count = cancel != nullptr ? 3 : 2;
    // The cast above cuts a remainder below one millisecond to 0; raising it to 1 makes the loop
    // wait instead of spinning until the deadline.
    const int which = platform::WaitAny(std::span<platform::Waitable* const>(objects, count),
                                        std::max(remaining, Millis(1)));
    if (which == 1) {
      DeviceLog("ReadHIDData stopped because HID device is closing\n");
      last_reply_length_.store(0);
      return false;
    }
    if (which == 2) {
      DeviceLog("ReadHIDData cancelled\n");
      last_reply_length_.store(0);
      return false;
    }
    if (which != 0) {
      // One slice ran out, not necessarily the whole time.
      if (clock.Now() < deadline) continue;
      DeviceLog("ReadHIDData timeout/error = 0x%08lx\n", kWaitTimeout);
      last_reply_length_.store(0);
      return false;
    }
    std::lock_guard queue(response_queue_lock_);
    // The semaphore can be ahead of the ring, so a wake-up does not prove that an entry is there.
    if (rq_count_ == 0) {
      DeviceLog("ReadHIDData semaphore signaled with empty queue\n");
      continue;
    }
    const ResponseEntry& entry = (*response_queue_)[static_cast<std::size_t>(rq_read_)];
    // Wraps from 255 to 0. The entry still refers to the slot just given up, so the queue lock is
    // held until its bytes are copied.
    rq_read_ = (rq_read_ + 1) % 256;
    --rq_count_;
    if (entry.length <= 0) continue;
    // Close, cancel or a new session may have come between the wake-up and this point. The entry
    // is already off the ring and is dropped.
    if (stop_event_.IsSet() || (cancel != nullptr && cancel->IsSet()) ||
        hid_session_.load() != session) {
      break;
    }
    // A reply larger than the buffer is cut, and last_reply_length_ records the cut size: 64 bytes
    // into a 32-byte buffer give at most 32.
    const std::size_t n =
        std::min({static_cast<std::size_t>(entry.length), kOutputReportSize, buffer.size()});
    std::copy_n(entry.data.begin(), n, buffer.begin());
    if (sequence != nullptr) *sequence = entry.frame_start_seq;
    last_reply_length_.store(static_cast<std::int32_t>(n));
    return true;
  }
  DeviceLog("ReadHIDData timeout/error\n");
  last_reply_length_.store(0);
  return false;
}

bool DeviceProtocol::ReadHIDDataLocked(std::span<std::uint8_t> buffer, Millis timeout) {
  std::lock_guard sync(sync_read_lock_);
  return ReadHIDData(buffer, timeout);
}

// Tries one reply after another against the request, all under a single deadline that busy answers
// do not extend. min_length below 3 is refused, because a frame's length byte counts group,
// command and op before any payload.
bool DeviceProtocol::ReadHIDDataForCommand(const ReplyMatch& match) {
  // These early refusals leave last_reply_length_ as it was.
  if (match.buffer.empty() || match.timeout <= Millis(0) || match.min_length < 3) return false;
  std::lock_guard sync(sync_read_lock_);
  auto& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + match.timeout;
  // A busy unit answers "busy" again and again (every few milliseconds for
  // as long as it writes its flash): the log says when the waiting starts
  // and when it ends, not once a report.
  std::optional<platform::TimePoint> busy_since;
  int busy_answers = 0;
  // Does nothing unless a busy answer was seen, so the exits can call it unconditionally.
  const auto end_busy_wait = [&](const char* how) {
    if (!busy_since) return;
    DeviceLog(
        "ReadHIDDataForCommand unit busy mcmd=0x%02x subcmd=0x%02x %s after %lu ms (%d busy "
        "answers)\n",
        match.group, match.command, how,
        static_cast<unsigned long>(
            std::chrono::duration_cast<Millis>(clock.Now() - *busy_since).count()),
        busy_answers);
  };
  while (clock.Now() < deadline) {
    const auto remaining = std::chrono::duration_cast<Millis>(deadline - clock.Now());
    std::int32_t sequence = 0;
    if (!ReadHIDData(match.buffer, std::max(remaining, Millis(1)), match.cancel, &sequence)) {
      end_busy_wait(clock.Now() >= deadline ? "gave up" : "stopped waiting");
      return false;
    }
    // A reply numbered at or before the baseline belongs to an earlier time. With baseline 40,
    // replies 39 and 40 are skipped and 41 is examined.
    if (match.check_sequence && SequenceAfter(sequence, match.baseline) <= 0) {
      DeviceLog("ReadHIDDataForCommand ignore pre-request response sequence=%ld baseline=%ld\n",
                static_cast<long>(sequence), static_cast<long>(match.baseline));
      continue;
    }
    const std::size_t delivered = static_cast<std::size_t>(last_reply_length_.load());
    const std::span<std::uint8_t> bytes =
        match.buffer.first(std::min(delivered, match.buffer.size()));
    std::size_t pos = 0;
    // Allows for one extra byte ahead of the sync pair.
    if (bytes.size() >= 3 && bytes[0] != kSyncByte1 && bytes[1] == kSyncByte1 &&
        bytes[2] == kSyncByte2) {
      pos = 1;
    }
    bool matched = false;
    bool framed = false;
    // One reply may carry several frames back to back, so the walk goes from frame to frame. Three
    // bytes must remain for the sync pair and the length to be readable.
    while (pos + 3 <= bytes.size()) {
      if (bytes[pos] != kSyncByte1 || bytes[pos + 1] != kSyncByte2) break;
      const std::uint8_t length = bytes[pos + 2];
      // A frame takes length + 4 bytes: two sync bytes, the length byte, the counted bytes and a
      // checksum. Length 5 means 9 bytes, two of them payload.
      if (length < 3 || pos + length + 4u > bytes.size()) break;
      std::uint8_t sum = 0;
      for (std::size_t i = pos + 2; i < pos + length + 4u; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
      // The bytes from length to checksum must add up to 0 modulo 256: 3, 1, 2, 3 make 9, so the
      // checksum is 247. After a bad sum the length itself may be wrong, and the next frame cannot
      // be located.
      if (sum != 0) {
        DeviceLog("ReadHIDDataForCommand reject checksum error at offset=%d\n",
                  static_cast<int>(pos));
        break;
      }
      framed = true;
      const std::uint8_t group = bytes[pos + 3];
      const std::uint8_t command = bytes[pos + 4];
      const std::uint8_t op = bytes[pos + 5];
      const bool ours = group == match.group && command == match.command && op == match.op;
      // 255 in busy_payload_byte turns this test off. A length above 3 ensures that the byte at
      // pos + 6 is payload and not the checksum. Busy is tested before the match, so a busy answer
      // is not returned as the result.
      const bool busy = ours && match.busy_payload_byte != 255 && length > 3 &&
                        bytes[pos + 6] == match.busy_payload_byte;
      if (busy) {
        if (!busy_since) {
          busy_since = clock.Now();
          DeviceLog("ReadHIDDataForCommand unit busy mcmd=0x%02x subcmd=0x%02x; waiting on\n",
                    group, command);
        }
        ++busy_answers;
      } else if (ours && length >= match.min_length &&
                 (match.first_payload_byte == 255 ||
                  (length > 3 && bytes[pos + 6] == match.first_payload_byte))) {
        const std::size_t size = length + 4u;
        // Moves the frame to the front so that the caller finds its sync bytes at offset 0. Source
        // and target may overlap, hence memmove. The recorded size includes sync bytes, length and
        // checksum.
        std::memmove(bytes.data(), bytes.data() + pos, size);
        last_reply_length_.store(static_cast<std::int32_t>(size));
        matched = true;
        break;
      }
      const std::size_t next = pos + length + 4u;
      // Goes on only if another header fits. In 20 bytes, a 9-byte frame at 0 leads to offset 9; a
      // remainder of one or two bytes ends the walk.
      if (next + 3 <= bytes.size()) {
        pos = next;
        continue;
      }
      if (!busy) {
        DeviceLog(
            "ReadHIDDataForCommand ignore response mcmd=0x%02x subcmd=0x%02x op=0x%02x, expect "
            "mcmd=0x%02x subcmd=0x%02x op=0x%02x\n",
            group, command, op, match.group, match.command, match.op);
      }
      break;
    }
    if (matched) {
      end_busy_wait("answered");
      return true;
    }
    // Logged when not one intact frame was found; intact frames for other requests have their own
    // message.
    if (!framed) {
      DeviceLog("ReadHIDDataForCommand ignore malformed/unmatched report bytes=%d\n",
                static_cast<int>(bytes.size()));
    }
  }
  end_busy_wait("gave up");
  last_reply_length_.store(0);
  return false;
}

// Relies on the pause having been requested beforehand, since otherwise the reader would not enter
// its paused stage. Gives up after 100 rounds without reporting failure.
void DeviceProtocol::InterruptIdleRead() {
  // The reader may be just about to start its read when the first cancel
  // comes, so cancel until it reports the pause (at most a few ms). A
  // cancelled read leaves no report pending: nothing is lost.
  constexpr int kReaderPaused = 8;  // the reader's boundary-pause stage
  for (int i = 0; i < 100 && reader_running_.load() != 0 && reader_stage_.load() != kReaderPaused;
       ++i) {
    if (read_in_progress_.load() != 0) {
      // Taken anew in each round and released before the sleep, so handle_ is read under its lock
      // without blocking senders for the whole wait.
      std::lock_guard send(send_lock_);
      if (!handle_) return;
      handle_->CancelRead();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Empties the unit's pending reports into the process queue, giving them sequence numbers ahead of
// the coming request. True means that a read found nothing left; cancel, a missing or replaced
// device, a read error, or a queue that stays full gives false. The caller keeps the reader paused
// and holds read_control_lock_.
bool DeviceProtocol::EstablishReceiveBoundary(platform::Event* cancel) {
  auto& clock = platform::CurrentClock();
  const auto entry_time = clock.Now();
  std::unique_lock send(send_lock_);
  hid::Device* device = handle_.get();
  if (device == nullptr) return false;
  std::array<std::uint8_t, 256> buffer{};
  int moved = 0;
  bool ok = false;
  bool done = false;
  while (!done && moved < 256) {
    if (cancel != nullptr && cancel->IsSet()) {
      done = true;
      break;
    }
    bool room;
    {
      std::lock_guard queue(process_queue_lock_);
      // Checked before reading, because a report taken from the device needs a place to go.
      room = pq_count_ < 256;
    }
    if (!room) {
      // Counted from entry to this method, not from the moment the queue filled up.
      if (clock.Now() - entry_time >= Millis(1000)) {
        done = true;
        break;
      }
      // Gives up send_lock_ during the sleep so others can use the device. The handle may be
      // replaced meanwhile, hence the comparison after locking again.
      send.unlock();
      clock.SleepFor(Millis(1));
      send.lock();
      if (handle_.get() != device) {
        done = true;
        break;
      }
      continue;
    }
    // A zero timeout asks for what is already pending: 0 means none, a negative result an error.
    const int result = device->Read(buffer, Millis(0));
    if (result == 0) {
      ok = true;
      done = true;
      break;
    }
    if (result < 0) {
      done = true;
      break;
    }
    // fetch_add returns the old count, so adding 1 gives this report its own number: 40 becomes
    // 41.
    PushHIDReport(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(result)),
                  receive_seq_.fetch_add(1) + 1);
    ++moved;
  }
  if (!done) {
    // 256 reports moved: one more read decides.
    const int result = device->Read(buffer, Millis(0));
    if (result == 0) {
      ok = true;
    } else if (result > 0) {
      // This report has left the device and is still passed on, but ok stays false because more
      // may follow.
      PushHIDReport(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(result)),
                    receive_seq_.fetch_add(1) + 1);
      ++moved;
    }
  }
  send.unlock();
  if (moved > 0) DeviceLog("command receive boundary queued %d pre-request HID report(s)\n", moved);
  return ok;
}

// Locks in a fixed order: command, reply, then read control. The reply lock is taken again inside
// ReadHIDDataForCommand on the same thread, so its type must allow re-entry.
BoundaryRequestResult DeviceProtocol::SendWithReceiveBoundary(std::uint8_t group,
                                                              std::uint8_t command, std::uint8_t op,
                                                              std::span<const std::uint8_t> payload,
                                                              ReplyMatch match,
                                                              std::int32_t expected_session) {
  platform::Event* cancel = match.cancel;
  if (cancel != nullptr && cancel->IsSet()) return BoundaryRequestResult::kCancelled;
  CancellableLock command_lock(&command_lock_, cancel);
  if (!command_lock.held()) return BoundaryRequestResult::kCancelled;
  CancellableLock sync(&sync_read_lock_, cancel);
  if (!sync.held()) return BoundaryRequestResult::kCancelled;
  // Asked after the locks are held, as the device may have closed during the wait for them.
  if (!IsDeviceOpen()) return BoundaryRequestResult::kNoDevice;
  std::int32_t token = 0;
  bool boundary = false;
  bool sent = false;
  {
    // The pause must begin before InterruptIdleRead, or the cancelled reader would simply read
    // again. This scope closes before the reply is awaited, because the reader has to run for it
    // to arrive.
    ReaderPause pause(boundary_req_);
    InterruptIdleRead();
    CancellableLock read_control(&read_control_lock_, cancel);
    // A cancel while waiting for this lock leaves boundary false and is reported as
    // kBoundaryFailed, not kCancelled.
    if (read_control.held()) {
      boundary = EstablishReceiveBoundary(cancel);
      if (boundary) {
        // Sent while the reader is still paused, so it cannot take in a report between the drain
        // and the request.
        sent = SendCtrlCommand(group, command, op, payload, &token, cancel, expected_session);
      }
    }
  }
  if (!boundary) {
    DeviceLog("command could not establish receive boundary mcmd=0x%02x subcmd=0x%02x\n", group,
              command);
    return BoundaryRequestResult::kBoundaryFailed;
  }
  if (!sent) return BoundaryRequestResult::kSendFailed;
  // match is a by-value copy, so the caller's own settings stay unchanged.
  match.check_sequence = true;
  match.baseline = token;
  if (match.buffer.empty()) match.buffer = reply_buffer();
  // kNoReply also covers a cancel or a close during the wait, not just a time-out.
  return ReadHIDDataForCommand(match) ? BoundaryRequestResult::kReplied
                                      : BoundaryRequestResult::kNoReply;
}

}  // namespace velmox::device
