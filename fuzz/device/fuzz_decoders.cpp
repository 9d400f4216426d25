// Feeds arbitrary frames to the reply decoders: whatever a broken or hostile
// unit sends, no decoder may read past the frame or write past a record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/reply_decoders.h"

namespace {

using namespace velmox::device;

class NullHost : public DecoderHost {
 public:
  CommandModelParams params;
  UpgradeStatus status = UpgradeStatus::Idle;
  AckBoundary boundary;
  bool pending = false;

  CommandModelParams ModelParams() const override { return params; }
  bool Post(DecoderTarget, velmox::platform::UINT, velmox::platform::WPARAM,
            velmox::platform::LPARAM, std::unique_ptr<velmox::platform::MessageRecord>) override {
    return true;
  }
  bool HasWindow(DecoderTarget) const override { return true; }
  void Log(std::string_view) override {}
  void StoreA2BBlock(const A2BBlock&) override {}
  std::int32_t CurrentHidSession() const override { return 1; }
  UpgradeStatus GetUpgradeStatus() const override { return status; }
  bool CompareExchangeUpgradeStatus(UpgradeStatus expected, UpgradeStatus desired) override {
    if (status != expected) return false;
    status = desired;
    return true;
  }
  AckBoundary DataAckBoundary() const override { return boundary; }
  void SetTransferComm(int) override {}
  bool RecordPasswordAnswer(std::uint8_t) override {
    const bool was = pending;
    pending = false;
    return was;
  }
  void SetPasswordControlSupported(bool) override {}
  void SetBootloaderVersion(std::uint8_t) override {}
  void SetLastReportedMode(std::uint8_t) override {}
  void SetApplicationMode(bool) override {}
  void SetDeviceModelAndVersion(int, int, int) override {}
  void ResetHandshakeState() override {}
  void DisableCmdCtrlNoWait() override {}
};

}  // namespace

// Input: one byte of model parameters, one byte of link state, then frames of
// [group, L, L - 1 body bytes] until the data runs out. The body handed to a
// decoder is exactly the bytes that remain, so a lying L is exercised too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  NullHost host;
  host.params.extended_q = (data[0] & 1) != 0;
  host.params.two_byte_trim = (data[0] & 2) != 0;
  host.params.mixer_inputs = (data[0] >> 2) & 0x1F;
  host.params.output_channels = (data[1] & 0x3F);
  host.status =
      static_cast<UpgradeStatus>((data[1] >> 6) == 1 ? 49 : ((data[1] >> 6) == 2 ? 32 : 0));
  host.pending = (data[1] & 0x80) != 0;
  std::size_t at = 2;
  while (at + 2 <= size) {
    const std::uint8_t grp = data[at];
    const std::uint8_t length = data[at + 1];
    at += 2;
    const std::size_t want = length > 0 ? static_cast<std::size_t>(length - 1) : 0;
    const std::size_t take = want < size - at ? want : size - at;
    DecodeFrame(host, length, grp, std::span<const std::uint8_t>(data + at, take));
    at += take;
  }
  return 0;
}
