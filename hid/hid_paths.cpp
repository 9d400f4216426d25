// HID path and sysfs device path texts.
#include "hid/hid_paths.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace velmox::hid {
namespace {

// Builds and reads two path texts: the interface path, which packs vendor id, product id and node
// into one string, and the kernel's device path of a hidraw node. The parsers check the separators
// at their fixed places, hand the id digits to ParseHex16 and answer nullopt on a mismatch. They
// work on views into the caller's text and copy only what they return.
constexpr std::string_view kPrefix = "HID#VID_";

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no hex digit, so the end check refuses
  // trailing text: "04g3" would otherwise pass as 0x04. Eight digits can still exceed 16 bits,
  // hence the range test.
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    // Dropping empty parts keeps a leading, doubled or trailing slash from shifting the places
    // ParseHidrawDevpath counts from the end.
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A HID bus device name: "BBBB:VVVV:PPPP.IIII".
bool ParseHidDeviceName(std::string_view name, std::uint16_t& vendor, std::uint16_t& product) {
  // Sixteen is the shortest name with one character after the dot, so the fixed indexes stay in
  // range.
  if (name.size() < 16 || name[4] != ':' || name[9] != ':' || name[14] != '.') return false;
  auto bus = ParseHex16(name.substr(0, 4));
  auto v = ParseHex16(name.substr(5, 4));
  auto p = ParseHex16(name.substr(10, 4));
  if (!bus || !v || !p) return false;
  vendor = *v;
  product = *p;
  return true;
}

}  // namespace

std::string MakeInterfacePath(std::uint16_t vendor_id, std::uint16_t product_id,
                              std::string_view node) {
  char ids[32];
  // The ids and their frame take 22 characters plus the terminator.
  std::snprintf(ids, sizeof ids, "HID#VID_%04x&PID_%04x#", vendor_id, product_id);
  return std::string(ids) + std::string(node);
}

std::optional<InterfacePath> ParseInterfacePath(std::string_view path) {
  if (!path.starts_with(kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  // "VVVV&PID_PPPP#node"
  if (path.size() < 15 || path[4] != '&' || path.substr(5, 4) != "PID_" || path[13] != '#') {
    return std::nullopt;
  }
  auto vendor = ParseHex16(path.substr(0, 4));
  auto product = ParseHex16(path.substr(9, 4));
  if (!vendor || !product) return std::nullopt;
  std::string_view node = path.substr(14);
  if (node.empty()) return std::nullopt;
  return InterfacePath{*vendor, *product, std::string(node)};
}

std::optional<HidrawDevpath> ParseHidrawDevpath(std::string_view devpath) {
  std::vector<std::string_view> parts = SplitPath(devpath);
  // ... / <hid device> / "hidraw" / <node>
  if (parts.size() < 3) return std::nullopt;
  std::size_t n = parts.size();
  if (parts[n - 2] != "hidraw" || !parts[n - 1].starts_with("hidraw")) return std::nullopt;
  HidrawDevpath result;
  if (!ParseHidDeviceName(parts[n - 3], result.vendor_id, result.product_id)) return std::nullopt;
  result.node_name = std::string(parts[n - 1]);
  // The USB interface ("1-2.3:1.0") sits right above the HID device; its part
  // before ':' is the port path of the USB device, stable across re-enumeration.
  if (n >= 4) {
    std::string_view interface = parts[n - 4];
    auto colon = interface.find(':');
    std::string_view port = interface.substr(0, colon);
    // A PCI parent such as "0000:00:14.0" has a colon too, but its "0000" holds no '-', so
    // port_path stays empty; "1-2.3:1.0" gives "1-2.3".
    bool usb_port = colon != std::string_view::npos && !port.empty() &&
                    port.find('-') != std::string_view::npos &&
                    port.find_first_not_of("0123456789-.") == std::string_view::npos;
    if (usb_port) result.port_path = std::string(port);
  }
  return result;
}

}  // namespace velmox::hid
