/*
 * Connects to the first enumerated unit, prints its identity and handshake, then lists the values
 * it reported. Replies take an indirect path: they are posted as messages to a window whose
 * handler is the collector, and are picked up when the message loop runs after the link has
 * closed. The window therefore has to exist before the link and outlast it.
 */
#include "app/console_session.h"

#include <string>
#include <vector>

#include "device/command_codes.h"
#include "device/device_messages.h"
#include "device/device_protocol.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace velmox::app {
namespace {

using platform::LRESULT;
using platform::Message;

// Collects the scalar values the reply decoders post to the main window.
class ValueCollector : public platform::MessageHandler {
 public:
  struct Value {
    platform::WPARAM code;
    platform::LPARAM value;
  };

  LRESULT HandleMessage(Message& message) override {
    // Messages that carry a record are passed over, as only plain code and value pairs are kept.
    if (message.message == device::WM_READ_DSP_VALUE && !message.record) {
      values.push_back({message.wParam, message.lParam});
    }
    return 0;
  }

  std::vector<Value> values;
};

const char* ModeName(std::uint8_t mode) {
  switch (mode) {
    case 0xF0: return "loader";
    case 0xF1: return "application";
    case 0xF2: return "password required";
    default: return "unknown";
  }
}

}  // namespace

int RunConsoleSession(hid::Backend& backend, std::FILE* out) {
  const std::vector<hid::DeviceInfo> units = backend.Enumerate(hid::kVendorId, hid::kProductId);
  if (units.empty()) {
    std::fprintf(out, "No unit found (USB %04x:%04x). Plug one in, or run with --emulated-device.\n",
                 hid::kVendorId, hid::kProductId);
    return 1;
  }
  const hid::DeviceInfo& unit = units.front();
  std::fprintf(out, "Unit: %s %s (serial %s) at %s\n",
               platform::Utf16ToUtf8(unit.manufacturer).c_str(),
               platform::Utf16ToUtf8(unit.product).c_str(),
               platform::Utf16ToUtf8(unit.serial_number).c_str(), unit.path.c_str());

  ValueCollector collector;
  const platform::HWND window = platform::CreateWindowHandle(collector);
  int exit_code = 0;
  {
    device::DeviceProtocol link(backend);
    link.SetMainWindow(window);
    link.OpenUSBHIDDevice(unit.path);
    if (!link.IsDeviceOpen()) {
      std::fprintf(out, "The unit could not be opened.\n");
      exit_code = 2;
    } else if (!link.HandshakeConnect(0)) {
      std::fprintf(out, "The unit did not answer the handshake.\n");
      exit_code = 2;
    } else {
      const device::HandshakeState state = link.GetHandshakeState();
      std::fprintf(out, "Handshake: %s mode, model %d, firmware %d.%d\n", ModeName(state.mode),
                   state.model, state.version_major, state.version_minor);
      // A unit not confirmed in application mode is still reported but is asked for no settings,
      // and the exit code stays 0.
      if (link.IsApplicationModeConfirmed()) {
        link.Get_Source();
        link.Get_Main_Volume();
      }
    }
    // Reached on the failed paths too, as these set the exit code and do not return.
    link.CloseHIDDevice(true);
  }
  // The decoders post from the report thread; the values are waiting here.
  platform::MessageLoop::ForCurrentThread().RunUntilIdle();
  platform::DestroyWindowHandle(window);

  for (const ValueCollector::Value& v : collector.values) {
    // Only the low eight bits of the code are looked up: 0x0105 would be named as 0x05.
    const std::string_view name =
        device::CommandName(device::group::DSP, static_cast<std::uint8_t>(v.code));
    // A string_view need not end in a null, so its length is passed as the precision, which printf
    // takes as an int.
    std::fprintf(out, "%.*s = %ld\n", static_cast<int>(name.size()), name.data(),
                 static_cast<long>(v.value));
  }
  return exit_code;
}

}  // namespace velmox::app
