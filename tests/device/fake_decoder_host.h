// A DecoderHost that records what the decoders post, log and change.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/reply_decoders.h"

namespace velmox::device::testing {

// Serves decoders through the DecoderHost interface and keeps the outcome in public fields. A test
// sets the inputs (such as params, windows, status and boundary), runs a decoder, then reads
// posted, log and the values the setters stored. Records arrive as unique_ptr and are kept as
// shared_ptr, so a Posted can be copied. There is no lock, so the test and the decoder must not
// use the host from two threads at once.
struct Posted {
  DecoderTarget target;
  platform::UINT message;
  platform::WPARAM wparam;
  platform::LPARAM lparam;
  std::shared_ptr<platform::MessageRecord> record;

  // Gives null both when no record was posted and when it holds another type. The pointer leads
  // into the record, so it is valid only while some copy of this Posted lives.
  template <class T>
  const T* As() const {
    auto* r = dynamic_cast<platform::RecordOf<T>*>(record.get());
    return r ? &r->value : nullptr;
  }
};

class FakeDecoderHost : public DecoderHost {
 public:
  FakeDecoderHost() {
    params.output_channels = 8;
    params.mixer_inputs = 6;
    params.extended_q = true;
  }

  CommandModelParams params;
  std::vector<Posted> posted;
  std::vector<std::string> log;
  std::map<DecoderTarget, bool> windows{{DecoderTarget::Main, true},
                                        {DecoderTarget::Scene, true},
                                        {DecoderTarget::Calibration, true},
                                        {DecoderTarget::MemoryConsole, true}};
  std::vector<A2BBlock> a2b;
  std::int32_t session = 7;
  UpgradeStatus status = UpgradeStatus::Idle;
  AckBoundary boundary;
  int comm = 0;
  bool password_pending = false;
  std::uint8_t password_status = 5;
  bool password_supported = true;
  // -1 lies outside the std::uint8_t range, so a test can tell "not set yet" from a reported 0.
  int bootloader_version = -1;
  int last_mode = -1;
  bool application_mode = false;
  int model = -1, major = -1, minor = -1;
  int handshake_resets = 0;
  int command_control_disabled = 0;

  bool LogHas(const std::string& text) const {
    for (const auto& line : log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  CommandModelParams ModelParams() const override { return params; }
  bool Post(DecoderTarget target, platform::UINT message, platform::WPARAM wparam,
            platform::LPARAM lparam, std::unique_ptr<platform::MessageRecord> record) override {
    // A refused post leaves nothing in posted, and its record is destroyed along with the
    // parameter.
    if (!HasWindow(target)) return false;
    posted.push_back({target, message, wparam, lparam,
                      std::shared_ptr<platform::MessageRecord>(std::move(record))});
    return true;
  }
  bool HasWindow(DecoderTarget target) const override {
    auto it = windows.find(target);
    return it != windows.end() && it->second;
  }
  void Log(std::string_view line) override { log.emplace_back(line); }
  void StoreA2BBlock(const A2BBlock& block) override { a2b.push_back(block); }
  std::int32_t CurrentHidSession() const override { return session; }
  UpgradeStatus GetUpgradeStatus() const override { return status; }
  bool CompareExchangeUpgradeStatus(UpgradeStatus expected, UpgradeStatus desired) override {
    if (status != expected) return false;
    status = desired;
    return true;
  }
  AckBoundary DataAckBoundary() const override { return boundary; }
  void SetTransferComm(int value) override { comm = value; }
  bool RecordPasswordAnswer(std::uint8_t s) override {
    // One pending request takes one answer: the first clears the flag, so a second returns false
    // and leaves password_status alone. A test must set password_pending first.
    if (!password_pending) return false;
    password_pending = false;
    password_status = s;
    return true;
  }
  void SetPasswordControlSupported(bool supported) override { password_supported = supported; }
  void SetBootloaderVersion(std::uint8_t version) override { bootloader_version = version; }
  void SetLastReportedMode(std::uint8_t mode) override { last_mode = mode; }
  void SetApplicationMode(bool on) override { application_mode = on; }
  void SetDeviceModelAndVersion(int m, int ma, int mi) override {
    model = m;
    major = ma;
    minor = mi;
  }
  void ResetHandshakeState() override { ++handshake_resets; }
  void DisableCmdCtrlNoWait() override { ++command_control_disabled; }
};

}  // namespace velmox::device::testing
