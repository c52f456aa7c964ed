#include "harness/byte_escape.h"

#include <cctype>

#include "harness/utf8.h"

namespace harness {
namespace {

constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

void AppendEscapedByte(char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto value = static_cast<unsigned char>(byte);
  out += "\\x";
  out += kHex[value >> 4];
  out += kHex[value & 0xF];
}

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
    const char32_t code_point = DecodeNext(text, &position);
    const std::string_view bytes = text.substr(start, position - start);
    // DecodeNext gives U+FFFD for an ill-formed part too.
    const bool well_formed = code_point != kReplacementCharacter || bytes == kReplacementBytes;
    if (well_formed && holds(code_point)) {
      if (code_point == U'\\' && ReadsAsEscape(text, start)) {
        AppendEscapedByte('\\', out);
      } else {
        out += bytes;
      }
    } else {
      for (char byte : bytes) AppendEscapedByte(byte, out);
    }
  }
  return out;
}

}  // namespace harness
