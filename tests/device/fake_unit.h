// A scripted HID unit for the device link tests: it records every report
// written (with the clock's time), answers writes through a responder, and
// lets a test queue input reports, fail writes or pull the plug.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device/command_codes.h"
#include "hid/hid_backend.h"
#include "platform/clock.h"
#include "tests/device/frame_bytes.h"

namespace velmox::device::testing {

// Simulates HID hardware in memory at three levels: a backend maps paths to units, opening a path
// gives a device, and the device forwards its I/O to the shared unit. A successful write is
// recorded and passed to the responder, whose replies join the same input queue that Push fills
// and Read drains. One mutex per unit guards the state that changes, so a test can script a unit
// while link threads read and write. Install the responder before the first write that needs an
// answer.
class FakeUnit {
 public:
  // Input reports to queue in answer to one written report.
  using Responder = std::function<std::vector<Bytes>(const Bytes& report)>;

  explicit FakeUnit(hid::DeviceInfo info) : info_(std::move(info)) {}

  const hid::DeviceInfo& info() const { return info_; }

  void SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  void Push(Bytes report) {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(report));
    cv_.notify_all();
  }
  // Sets the count rather than adding to it, so 0 cancels failures still outstanding.
  void FailNextWrites(int count) {
    std::lock_guard lock(mutex_);
    fail_writes_ = count;
  }
  void Unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    cv_.notify_all();
  }
  // Drops reports queued before or during the unplugged time, so a reopened device does not read
  // stale answers.
  void Replug() {
    std::lock_guard lock(mutex_);
    plugged_ = true;
    input_.clear();
  }
  bool plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
  }
  void SetStringsAnswer(bool answer) {
    std::lock_guard lock(mutex_);
    strings_answer_ = answer;
  }
  bool strings_answer() const {
    std::lock_guard lock(mutex_);
    return strings_answer_;
  }

  // Every report written, whole (65 bytes, report id first).
  std::vector<Bytes> Written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<platform::TimePoint> WriteTimes() const {
    std::lock_guard lock(mutex_);
    return write_times_;
  }
  int write_attempts() const {
    std::lock_guard lock(mutex_);
    return write_attempts_;
  }
  // Waits (real time, bounded) until `count` reports were written.
  bool WaitForWrites(std::size_t count) const {
    // Uses its own condition variable and the real clock, so the wait ends after 20 seconds even
    // if the platform clock is one that a test advances by hand. False means the reports did not
    // arrive in time.
    std::unique_lock lock(mutex_);
    return written_cv_.wait_for(lock, std::chrono::seconds(20),
                                [&] { return written_.size() >= count; });
  }

  int Write(std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    // Counts failed attempts too. With FailNextWrites(2) and three writes to a plugged unit,
    // write_attempts_ is 3 and written_ holds one report.
    ++write_attempts_;
    // Checked before the scripted failures, so writes to an unplugged unit do not use them up.
    if (!plugged_) return -1;
    if (fail_writes_ > 0) {
      --fail_writes_;
      return -1;
    }
    Bytes bytes(report.begin(), report.end());
    written_.push_back(bytes);
    // Pushed together with written_ under the lock, so the same index in both vectors means the
    // same report.
    write_times_.push_back(platform::CurrentClock().Now());
    if (responder_) {
      // The responder runs with mutex_ held, so it must not call back into this unit: std::mutex
      // is not recursive and the call would deadlock.
      for (Bytes& reply : responder_(bytes)) input_.push_back(std::move(reply));
    }
    cv_.notify_all();
    written_cv_.notify_all();
    return static_cast<int>(report.size());
  }

  int Read(std::span<std::uint8_t> buffer, platform::Millis timeout, int& cancel_ticket) {
    std::unique_lock lock(mutex_);
    // Remembers the count at entry; a cancel during the wait changes it, say from 3 to 4, and
    // thereby ends this read. Every reader blocked at that moment sees the change.
    const int ticket = cancel_count_;
    auto ready = [&] { return !input_.empty() || !plugged_ || cancel_count_ != ticket; };
    if (!ready() && timeout != platform::Millis(0)) {
      ++blocked_readers_;
      platform::CurrentClock().WaitFor(lock, cv_, timeout, ready);
      --blocked_readers_;
    }
    cancel_ticket = cancel_count_;
    // The order of these checks decides ties: unplugged beats cancelled, and cancelled beats
    // queued input. A report that arrives together with a cancel stays in the queue for the next
    // Read.
    if (!plugged_) return -1;
    if (cancel_count_ != ticket) return 0;
    if (input_.empty()) return 0;
    Bytes report = std::move(input_.front());
    input_.pop_front();
    // The whole report is already off the queue, so bytes beyond the buffer are lost: a 65-byte
    // report read into 64 bytes returns 64.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return static_cast<int>(n);
  }

  void CancelRead() {
    std::lock_guard lock(mutex_);
    // With no blocked reader the cancel has no effect, so it cannot end a later Read early.
    if (blocked_readers_ > 0) {
      ++cancel_count_;
      cv_.notify_all();
    }
  }

 private:
  hid::DeviceInfo info_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  mutable std::condition_variable written_cv_;
  std::deque<Bytes> input_;
  std::vector<Bytes> written_;
  std::vector<platform::TimePoint> write_times_;
  Responder responder_;
  int fail_writes_ = 0;
  int write_attempts_ = 0;
  int cancel_count_ = 0;
  int blocked_readers_ = 0;
  bool plugged_ = true;
  bool strings_answer_ = true;
};

class FakeDevice : public hid::Device {
 public:
  explicit FakeDevice(std::shared_ptr<FakeUnit> unit) : unit_(std::move(unit)) {}
  int Write(std::span<const std::uint8_t> report) override { return unit_->Write(report); }
  int Read(std::span<std::uint8_t> buffer, platform::Millis timeout) override {
    int ticket = 0;
    return unit_->Read(buffer, timeout, ticket);
  }
  int CancelRead(std::span<std::uint8_t> = {}) override {
    unit_->CancelRead();
    return 0;
  }
  int SetNonBlocking(bool) override { return 0; }
  int InputReportLength() override { return 65; }
  bool Manufacturer(std::u16string& out) override { return Answer(out, u"Velmox"); }
  bool Product(std::u16string& out) override { return Answer(out, u"DSP amplifier"); }
  bool SerialNumber(std::u16string& out) override {
    return Answer(out, unit_->info().serial_number);
  }
  bool IndexedString(int, std::u16string& out) override { return Answer(out, u"idx"); }
  std::u16string LastError() override { return u"unplugged"; }

 private:
  bool Answer(std::u16string& out, const std::u16string& text) {
    // A refusal leaves out untouched.
    if (!unit_->strings_answer()) return false;
    out = text;
    return true;
  }
  std::shared_ptr<FakeUnit> unit_;
};

class FakeBackend : public hid::Backend {
 public:
  std::shared_ptr<FakeUnit> AddUnit(const std::string& path, std::u16string serial) {
    hid::DeviceInfo info;
    info.path = path;
    info.vendor_id = hid::kVendorId;
    info.product_id = hid::kProductId;
    info.serial_number = std::move(serial);
    auto unit = std::make_shared<FakeUnit>(info);
    std::lock_guard lock(mutex_);
    // Reusing a path replaces the unit there; devices already open keep the old one through their
    // shared_ptr.
    units_[path] = unit;
    return unit;
  }
  void RemoveUnit(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Hides the unit from Enumerate and Open only. Open devices go on working until Unplug is
    // called on the unit.
    units_.erase(path);
  }
  std::vector<hid::DeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override {
    std::lock_guard lock(mutex_);
    std::vector<hid::DeviceInfo> out;
    for (const auto& [path, unit] : units_) {
      // Takes the unit's mutex while holding the backend's. Units do not call the backend, so the
      // opposite order does not occur.
      if (unit->plugged()) out.push_back(unit->info());
    }
    return out;
  }
  std::unique_ptr<hid::Device> Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    const auto it = units_.find(path);
    if (it == units_.end() || !it->second->plugged()) return nullptr;
    return std::make_unique<FakeDevice>(it->second);
  }
  std::u16string LastError() override { return u"no such device"; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeUnit>> units_;
};

// Frame fields of a written report (report id first).
inline std::uint8_t GroupOf(const Bytes& report) {
  return report.size() > 4 ? report[4] : 0;
}
inline std::uint8_t CommandOf(const Bytes& report) {
  return report.size() > 5 ? report[5] : 0;
}
inline std::uint8_t OpOf(const Bytes& report) {
  return report.size() > 6 ? report[6] : 0;
}

// Answers like a unit in application mode: every write with an ACK_READY
// acknowledgement, every read with a value frame {1, 2}, the handshake with
// the given mode, model and version (and the password-control bit).
inline FakeUnit::Responder ApplicationResponder(std::uint8_t mode = kModeApplication,
                                                std::uint8_t model = 7, bool password = true) {
  // Captures by value because the responder outlives this call.
  return [=](const Bytes& report) -> std::vector<Bytes> {
    const std::uint8_t group = GroupOf(report), command = CommandOf(report), op = OpOf(report);
    // Tested before the op, so a handshake gets its five-byte answer whatever op it carries. The
    // local variable group does not hide the namespace, since lookup before :: ignores variables.
    if (group == group::MCU && command == MCU_HANDSHAKE) {
      return {WireFrame(group, command, OP_UPDATE,
                        {mode, model, 1, 2, static_cast<std::uint8_t>(password ? 1 : 0)})};
    }
    if (group == group::MCU && (command == MCU_PC_CONNECT || command == MCU_PING)) return {};
    if (op == OP_GET) return {WireFrame(group, command, OP_UPDATE, {1, 2})};
    return {WireFrame(group, command, OP_ACK, {ACK_READY})};
  };
}

}  // namespace velmox::device::testing
