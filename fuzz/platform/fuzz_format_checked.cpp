// Formats that come with data (language texts) and text conversions: any
// input is refused or formatted without reading past the arguments, and
// converting any bytes to UTF-16 and back settles after one pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)FormatChecked(text, 1, 2, 3, 4);
  (void)FormatChecked(text, -7, 4000000000u, 2.5, "name");
  (void)FormatChecked(text, u"wide", static_cast<std::uint8_t>(0xAB), 'c');
  (void)FormatChecked(text);
  if (FormatChecked(text) && text.find('%') != std::string_view::npos &&
      text.find("%%") == std::string_view::npos) {
    std::abort();  // a lone conversion needs an argument
  }

  const std::string once = Utf16ToUtf8(Utf8ToUtf16(text));
  if (Utf16ToUtf8(Utf8ToUtf16(once)) != once) std::abort();
  return 0;
}
