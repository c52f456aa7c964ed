// The golden exit-code parser: any text gives a 32-bit code or the parser's
// own refusal, and plain decimal text gives its value exactly when it fits.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/golden.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  std::optional<std::int32_t> parsed;
  try {
    parsed = frame::ParseExitCode(text);
  } catch (const std::invalid_argument& refusal) {
    FUZZ_CHECK(std::string_view(refusal.what()).size() > 0, "a refusal names its kind");
  }
  // Plain decimal text, written apart from the parser.
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (!digits.empty() && digits.size() <= 18 &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const long long value = std::stoll(std::string(text));
    const bool fits = value >= INT32_MIN && value <= INT32_MAX;
    FUZZ_CHECK(parsed.has_value() == fits, "decimal text parses exactly when it fits 32 bits");
    if (fits) FUZZ_CHECK(*parsed == value, "the value is the text's");
  }
  return 0;
}
