#include "base/hex_escape.h"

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

}  // namespace base
