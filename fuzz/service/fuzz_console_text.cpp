// The raw command console's texts, typed by the user or read back from the
// settings file (custom codes, column widths): any text gives at most what
// the console keeps, and the codes it keeps read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "service/mcu_cmd_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::service;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t caret = size > 0 ? data[0] : 0;
  (void)ParseHexByte(text);
  const EditedText command = FormatSubcmdText(text, caret);
  if (command.text.size() > 2 || command.caret > command.text.size()) std::abort();
  const EditedText payload = FormatPayloadText(text, caret);
  if (payload.text.size() > kPayloadMaxShown || payload.caret > payload.text.size()) std::abort();
  if (ParsePayload(text).size() > kPayloadMaxBytes) std::abort();
  const auto codes = ParseCodes(text);
  if (codes.size() > kCustomCodesMax || ParseCodes(JoinCodes(codes)) != codes) std::abort();
  if (ParseWidths(text).size() > 7) std::abort();
  if (PrintableText(std::span(data, size), 64).size() > 64) std::abort();
  return 0;
}
