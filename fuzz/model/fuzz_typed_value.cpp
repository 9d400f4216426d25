// Values typed into the value edits: any text is either no value or a
// finite number whose zero has no sign, in every edit's unit; a word read
// back is the same word written as the edits write it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "model/typed_value.h"
#include "model/unit_text.h"

namespace {

void CheckNumber(std::optional<double> value) {
  if (value && (!std::isfinite(*value) || (*value == 0.0 && std::signbit(*value)))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmox::model;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (Unit unit : {Unit::kNone, Unit::kHertz, Unit::kDecibel, Unit::kDecibelMicrovolt,
                    Unit::kMilliseconds, Unit::kSeconds, Unit::kMetres, Unit::kCentimetres,
                    Unit::kInches, Unit::kPercent, Unit::kDegrees, Unit::kRatio}) {
    CheckNumber(ReadTypedValue(text, unit));
  }
  // A unit of the input's own: its first bytes, read against the rest.
  const std::size_t split = size > 0 ? data[0] % 4 : 0;
  if (split < size) CheckNumber(ReadTypedValue(text.substr(1 + split), text.substr(1, split)));
  CheckNumber(ReadTypedFrequency(text));
  if (const auto word = ReadTypedWord(text)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(*word));
    if (ReadTypedWord(hex) != word || ReadTypedWord(std::to_string(*word)) != word) std::abort();
  }
  return 0;
}
