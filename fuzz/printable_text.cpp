/*
 * Decides whether text may go to a terminal by decoding it one code point at a time and refusing
 * at the first ill-formed sequence or steering character. The decoder moves the caller's index
 * only on success, so the loop has to return on -1 or it would never end.
 */
#include "printable_text.h"

#include <cstdint>

namespace fuzz {
namespace {

// Strict UTF-8, written here apart from the code under test: the next code
// point at `i`, or -1 for an ill-formed sequence.
long NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i);
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (length == 0 || i + length > text.size()) return -1;
  long code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, to refuse overlong forms: C0 80 has length 2 and decodes to 0, below 0x80,
  // so it gives -1.
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return -1;
  }
  i += length;
  return code_point;
}

bool Steers(long c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool IsSafeForTerminal(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const long code_point = NextCodePoint(text, i);
    if (code_point < 0 || Steers(code_point)) return false;
  }
  return true;
}

}  // namespace fuzz
