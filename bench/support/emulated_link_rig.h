// One emulated amplifier with realistic timing behind a device link, for the
// benchmarks that time commands over the link.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_protocol.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulator_backend.h"
#include "emulator/frames.h"
#include "emulator/recorder.h"

namespace velmox::bench {

// The floor of a request over the link: the emulator's own round trip,
// measured in the same run. `count` copies of `request` go straight to the
// unit's port, each followed by the read of its answer, with no link in
// between; milliseconds per request, or 0 when the unit did not answer.
// Call before a link opens the unit.
inline double RawRoundTripMs(emulator::VirtualAmplifier& unit, const emulator::Frame& request,
                             int count) {
  auto port = unit.Open();
  std::vector<std::uint8_t> report{0};
  const std::vector<std::uint8_t> bytes = emulator::EncodeFrame(request);
  report.insert(report.end(), bytes.begin(), bytes.end());
  report.resize(65, 0);
  std::vector<std::uint8_t> in(64);
  const auto begin = std::chrono::steady_clock::now();
  bool answered = true;
  for (int i = 0; i < count && answered; ++i) {
    port->Write(report);
    answered = port->Read(in, std::chrono::milliseconds(1000)) > 0;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  port->Close();
  if (!answered) return 0;
  return std::chrono::duration<double, std::milli>(elapsed).count() / count;
}

// One request the unit received, as written, and how many reports it sent
// back before the next request.
struct Exchange {
  std::vector<std::uint8_t> request;  // the output report as written
  emulator::Frame frame;              // the request decoded
  int replies = 0;
};

// The exchanges of the unit's recording: every accepted request with the
// count of reports that followed it.
inline std::vector<Exchange> Exchanges(emulator::VirtualAmplifier& unit) {
  std::vector<Exchange> out;
  for (const emulator::RecordedFrame& r : unit.Recorder().All()) {
    if (r.direction == emulator::Direction::kReceived) {
      if (r.refusal.empty()) out.push_back(Exchange{r.bytes, r.frame, 0});
    } else if (!out.empty()) {
      ++out.back().replies;
    }
  }
  return out;
}

// The raw round trips of `exchanges`: each request written to a port of its
// own on the unit and its replies read back, with no link, queue or
// controller in between; in ms for all of them. The port is opened before
// and closed after the timed part. (The unit sends every report to every
// open port, so a link that is open meanwhile sees these replies too.)
inline double RawReplayMs(emulator::VirtualAmplifier& unit, const std::vector<Exchange>& exchanges) {
  auto port = unit.Open();
  std::vector<std::uint8_t> reply(64);
  const auto start = std::chrono::steady_clock::now();
  for (const Exchange& e : exchanges) {
    port->Write(e.request);
    for (int i = 0; i < e.replies; ++i) port->Read(reply, std::chrono::milliseconds(1000));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  port->Close();
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The counters of a benchmark of `requests` requests in `elapsed`, against
// the floor measured in the same run: the time per request, the floor's,
// and their ratio.
template <class State>
void ReportAgainstFloor(State& state, std::chrono::steady_clock::duration elapsed,
                        std::int64_t requests, double floor_ms) {
  const double ms =
      std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(requests);
  state.counters["ms_per_request"] = ms;
  state.counters["floor_ms"] = floor_ms;
  state.counters["floor_ratio"] = floor_ms > 0 ? ms / floor_ms : 0;
  state.SetItemsProcessed(requests);
}

struct EmulatedLinkRig {
  emulator::EmulatedBus bus;
  emulator::VirtualAmplifier& unit = bus.Add();
  emulator::EmulatorBackend backend{bus};
  std::unique_ptr<device::DeviceProtocol> link = std::make_unique<device::DeviceProtocol>(backend);

  // The floor of this rig's requests (see RawRoundTripMs), with realistic
  // timing; before Connect().
  double FloorMs(const emulator::Frame& request, int count = 50) {
    unit.SetRealisticTiming(true);
    return RawRoundTripMs(unit, request, count);
  }

  // Opens the unit with realistic timing and starts an application session.
  bool Connect() {
    unit.SetRealisticTiming(true);
    link->SetModelParams(89, 8, 6, 0, 1, 0);
    link->OpenUSBHIDDevice(bus.PathOf(unit));
    return link->HandshakeConnect(0) &&
           link->EnableCmdCtrlForApplicationSession(link->hid_session());
  }

  // Returns once the command thread has had every acknowledgement and found
  // the queue empty.
  void WaitForQueue() {
    while (!link->IsQueueIdle()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
};

}  // namespace velmox::bench
