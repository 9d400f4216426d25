// Whether a value the unit reports is taken as the value it holds. Every
// report of the DSP, microcontroller and karaoke groups passes here before
// its callback. The rule: the write that reaches the unit last is what it
// holds. A report the unit sent before it took a write of the page's own is
// stale, since the write reaches (or reached) the unit after it: the page
// keeps showing the written value, which is the one the unit ends holding.
// The link drops the reports it read while such a write was queued or
// unacknowledged (device/own_writes.h); here go those the page wrote after
// they were read, and those a throttle holds a write of (sent at its tick).
#include "control/equalizer_manager.h"
#include "device/command_codes.h"
#include "device/device_log.h"
#include "device/own_writes.h"
#include "device/value_records.h"

namespace velmox::control {

bool EqualizerManager::TakesReport(std::uint8_t group, const platform::Message& message) const {
  const std::uint8_t code = device::ValueCode(message.wParam);
  const bool written_since = link_ && !link_->IsReportCurrent(group, code, message.record.get(),
                                                              device::ValueStamp(message.wParam));
  const bool held = !written_since && HoldsWriteOf(group, message);
  if (!written_since && !held) return true;
  device::DeviceLog("value report %d/0x%02x not taken: %s\n", group, static_cast<unsigned>(code),
                    written_since ? "the page wrote that value after the unit sent it"
                                  : "the page holds a write of that value for its throttle");
  return false;
}

// The writes the main page's throttles hold back for their tick, each for
// the value it is of: the main volume, one channel's level or delay, one
// band of a channel (a dragged corner is sent at once). Reports of a stored
// scene are of no write here.
bool EqualizerManager::HoldsWriteOf(std::uint8_t group, const platform::Message& message) const {
  if (group != device::group::DSP) return false;
  const ChannelEditState& e = edit_;
  switch (device::ValueCode(message.wParam)) {
    case device::DSP_VOLUME:
      return e.main_volume.pending();
    case device::DSP_TRIM_CH: {
      const auto* r = message.RecordAs<device::DspChannelFloatRecord>();
      return r && r->scene == 0 && e.ch_volume.pending() && e.ch_volume.index == r->channel;
    }
    case device::DSP_DELAY_CH: {
      const auto* r = message.RecordAs<device::DspChannelFloatRecord>();
      return r && r->scene == 0 && e.delay.pending() && e.delay.index == r->channel;
    }
    case device::DSP_EQ_CH: {
      const auto* r = message.RecordAs<device::DspEqBandRecord>();
      if (!r || r->scene != 0) return false;
      const bool dragged = e.eq_callback.pending() && e.eq_callback_cmd == 0 &&
                           e.eq_callback_channel == r->channel && e.eq_callback_band == r->band;
      const bool slid =
          e.eq_pending && e.eq_cached_channel == r->channel && e.eq_cached_band == r->band;
      return dragged || slid;
    }
    default:
      return false;
  }
}

}  // namespace velmox::control
