/*
 * Appends bytes and code points to a caller's string as lower-case hex, leaving what it already
 * holds in place.
 */
#include "base/hex_escape.h"

#include <cstdio>

namespace base {

void AppendHexDigits(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void AppendHexEscape(unsigned char byte, std::string& out) {
  out += "\\x";
  AppendHexDigits(byte, out);
}

void AppendCodePointEscape(char32_t code_point, std::string& out) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(code_point));
  out += escape;
}

}  // namespace base
