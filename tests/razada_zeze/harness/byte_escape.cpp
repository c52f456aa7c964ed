/*
 * Copies the text one decoded character at a time, turning into escapes the bytes the format
 * cannot hold and the backslashes that would read as an escape.
 */
#include "harness/byte_escape.h"

#include <cctype>

#include "base/hex_escape.h"
#include "base/utf8.h"

namespace harness {
namespace {

// `backslash` must lie within the text, or the subtraction wraps. The length test comes first, so
// the indexing after it stays in bounds.
bool ReadsAsEscape(std::string_view text, std::size_t backslash) {
  return text.size() - backslash >= 4 && text[backslash + 1] == 'x' &&
         std::isxdigit(static_cast<unsigned char>(text[backslash + 2])) &&
         std::isxdigit(static_cast<unsigned char>(text[backslash + 3]));
}

}  // namespace

std::string EscapeUnheldBytes(std::string_view text, bool (*holds)(char32_t code_point)) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const char32_t code_point = base::DecodeNext(text, &position);
    const std::string_view bytes = text.substr(start, position - start);
    if (base::DecodedWellFormed(text, start, position, code_point) && holds(code_point)) {
      // The text \x41 becomes \x5cx41, while a backslash before other characters stays as it is.
      if (code_point == U'\\' && ReadsAsEscape(text, start)) {
        base::AppendHexEscape('\\', out);
      } else {
        out += bytes;
      }
    } else {
      for (char byte : bytes) base::AppendHexEscape(static_cast<unsigned char>(byte), out);
    }
  }
  return out;
}

}  // namespace harness
