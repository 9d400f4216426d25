// hidapi devices. Every hidapi call on one device is serialised by the
// device's api lock: hidapi 0.13 keeps the device's error text in a field
// that hid_write and hid_read_timeout both replace, so concurrent calls on one
// device would race on it. Reads therefore wait in short slices under that
// lock, and a writer is let in between two slices.
#include "hid/hidapi_backend.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>

#include "hid/cancellable_read.h"
#include "hid/hid_paths.h"
#include "hid/report_descriptor.h"

namespace velmox::hid {
namespace {

using platform::Millis;

// Puts hidapi behind the Backend and Device interfaces: Enumerate names each unit by an interface
// path, and Open reduces such a path to its node and wraps the hidapi handle in a HidapiDevice. A
// device read runs through CancellableRead, which calls back into ReadSlice, while a write
// announces itself first so that the next slice yields to it. hidapi's wide texts become UTF-16
// here, and a failed device call has its text copied before the device's lock is released.
std::u16string ToU16(const wchar_t* text) {
  std::u16string out;
  if (!text) return out;
  for (; *text; ++text) {
    auto c = static_cast<char32_t>(*text);
    if (c >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
      // upper bits give 0xD83D and lower ten bits 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string Ascii16(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string NodeName(const std::string& node_path) {
  auto slash = node_path.rfind('/');
  return slash == std::string::npos ? node_path : node_path.substr(slash + 1);
}

// The USB port path of a hidraw node, read through udev; empty when unknown.
std::string PortPathOf(const std::string& node_path) {
  std::string port;
  udev* u = udev_new();
  if (!u) return port;
  if (udev_device* dev =
          udev_device_new_from_subsystem_sysname(u, "hidraw", NodeName(node_path).c_str())) {
    // The text belongs to the udev device, so it is parsed and the port copied out before the
    // unref.
    if (const char* devpath = udev_device_get_devpath(dev)) {
      if (auto parsed = ParseHidrawDevpath(devpath)) port = parsed->port_path;
    }
    udev_device_unref(dev);
  }
  udev_unref(u);
  return port;
}

// Owns the hidapi handle from Open until destruction. The api_ lock guards both the handle and
// last_error_.
class HidapiDevice : public Device {
 public:
  HidapiDevice(hid_device* handle, std::string node)
      : handle_(handle),
        node_(std::move(node)),
        reader_([this](std::span<std::uint8_t> buffer, Millis slice) {
          return ReadSlice(buffer, slice);
        }) {}

  ~HidapiDevice() override {
    // Must come before api_ is taken: a running read needs that lock for its slices, so waiting
    // for it with the lock held could deadlock.
    reader_.Shutdown();  // waits for a running read
    std::lock_guard lock(api_);
    hid_close(handle_);
  }

  int Write(std::span<const std::uint8_t> report) override {
    // Counted before the lock is requested, so a reader between two slices sees the writer and
    // gives way. With two writers waiting the count is 2; the first lowers it to 1, the woken
    // reader finds it nonzero and waits on, and the second brings it to 0.
    ++writers_waiting_;
    std::unique_lock lock(api_);
    --writers_waiting_;
    // Notified with api_ still held: the reader wakes but cannot start a slice until this write
    // has returned.
    writer_done_.notify_all();
    int written = hid_write(handle_, report.data(), report.size());
    if (written < 0) RememberError();
    return written;
  }

  int Read(std::span<std::uint8_t> buffer, Millis timeout) override {
    return reader_.Read(buffer, timeout);
  }

  int CancelRead(std::span<std::uint8_t>) override { return reader_.Cancel(); }

  int SetNonBlocking(bool nonblocking) override {
    std::lock_guard lock(api_);
    int result = hid_set_nonblocking(handle_, nonblocking ? 1 : 0);
    if (result < 0) RememberError();
    return result;
  }

  // Reads sysfs and leaves the handle alone, so it needs no api_ lock. An input report of 64
  // fields of 8 bits gives 512 bits, 64 bytes, and so 65 with the id byte.
  int InputReportLength() override {
    std::ifstream file("/sys/class/hidraw/" + NodeName(node_) + "/device/report_descriptor",
                       std::ios::binary);
    if (!file) return -1;
    // Stream buffer iterators take each byte as it is; formatted extraction would skip bytes that
    // look like white space.
    std::vector<std::uint8_t> descriptor((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    return InputReportLengthFromDescriptor(descriptor);
  }

  bool Manufacturer(std::u16string& out) override {
    return GetString(out, [](hid_device* d, wchar_t* s, size_t n) {
      return hid_get_manufacturer_string(d, s, n);
    });
  }
  bool Product(std::u16string& out) override {
    return GetString(
        out, [](hid_device* d, wchar_t* s, size_t n) { return hid_get_product_string(d, s, n); });
  }
  bool SerialNumber(std::u16string& out) override {
    return GetString(out, [](hid_device* d, wchar_t* s, size_t n) {
      return hid_get_serial_number_string(d, s, n);
    });
  }
  bool IndexedString(int index, std::u16string& out) override {
    return GetString(out, [index](hid_device* d, wchar_t* s, size_t n) {
      return hid_get_indexed_string(d, index, s, n);
    });
  }

  std::u16string LastError() override {
    std::lock_guard lock(api_);
    return last_error_;
  }

 private:
  int ReadSlice(std::span<std::uint8_t> buffer, Millis slice) {
    std::unique_lock lock(api_);
    // Let a waiting writer go first: it needs the lock only for one write.
    writer_done_.wait(lock, [this] { return writers_waiting_.load() == 0; });
    // The lock is held for the whole slice, so the slice length bounds how long this call keeps a
    // writer waiting. A result of 0 means that no report came within the slice.
    int result =
        hid_read_timeout(handle_, buffer.data(), buffer.size(), static_cast<int>(slice.count()));
    if (result < 0) RememberError();
    return result;
  }

  // Shared by the string getters, with the hidapi call passed in. On failure `out` keeps its old
  // value.
  template <class Getter>
  bool GetString(std::u16string& out, Getter getter) {
    wchar_t text[256] = {};
    std::lock_guard lock(api_);
    if (getter(handle_, text, std::size(text)) < 0) {
      RememberError();
      return false;
    }
    out = ToU16(text);
    return true;
  }

  // Called with the api lock held.
  void RememberError() {
    // The text belongs to hidapi and a later call may replace it, so it is copied while the lock
    // is held.
    const wchar_t* text = hid_error(handle_);
    last_error_ = text ? ToU16(text) : u"HID device error";
  }

  hid_device* handle_;
  std::string node_;
  std::mutex api_;
  std::condition_variable writer_done_;
  std::atomic<int> writers_waiting_{0};
  // Set on failure and not cleared by a later success, so LastError() may tell of an older call.
  std::u16string last_error_;
  CancellableRead reader_;  // last: destroyed first
};

}  // namespace

// hidapi is started once per process and never stopped: several backends
// may exist, and hid_exit() would pull the library from under the others.
HidapiBackend::HidapiBackend() {
  // The static runs hid_init() once even when backends are constructed on several threads. Its
  // result is shared: after a failed start, later backends report failure too, without another
  // attempt.
  static const bool started = hid_init() == 0;
  initialised_ = started;
}

HidapiBackend::~HidapiBackend() = default;

std::vector<DeviceInfo> HidapiBackend::Enumerate(std::uint16_t vendor_id,
                                                 std::uint16_t product_id) {
  std::vector<DeviceInfo> result;
  std::lock_guard lock(mutex_);
  if (!initialised_) {
    last_error_ = u"The HID library could not be started.";
    return result;
  }
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  for (hid_device_info* d = list; d; d = d->next) {
    if (!d->path) continue;
    DeviceInfo info;
    info.path = MakeInterfacePath(d->vendor_id, d->product_id, d->path);
    info.vendor_id = d->vendor_id;
    info.product_id = d->product_id;
    info.manufacturer = ToU16(d->manufacturer_string);
    info.product = ToU16(d->product_string);
    info.serial_number = ToU16(d->serial_number);
    info.port_path = PortPathOf(d->path);
    result.push_back(std::move(info));
  }
  // The entries own the path and strings read above; by now `result` holds copies of its own.
  hid_free_enumeration(list);
  return result;
}

std::unique_ptr<Device> HidapiBackend::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!initialised_) {
    last_error_ = u"The HID library could not be started.";
    return nullptr;
  }
  std::string node = path;
  // Text that is not an interface path is kept whole and tried as a node.
  if (auto parsed = ParseInterfacePath(path)) node = parsed->node;
  if (node.empty()) {
    last_error_ = u"No device path was given.";
    return nullptr;
  }
  hid_device* handle = hid_open_path(node.c_str());
  if (!handle) {
    // A failed open leaves no handle to ask, so the library-wide error text is read, with mutex_
    // still held against another Open() on this backend.
    const wchar_t* text = hid_error(nullptr);
    last_error_ = u"Cannot open " + Ascii16(path) + u": " +
                  (text ? ToU16(text) : std::u16string(u"unknown error"));
    return nullptr;
  }
  // The device takes over the handle and closes it. It gets the bare node, from which
  // InputReportLength() finds the sysfs entry.
  return std::make_unique<HidapiDevice>(handle, node);
}

std::u16string HidapiBackend::LastError() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

}  // namespace velmox::hid
