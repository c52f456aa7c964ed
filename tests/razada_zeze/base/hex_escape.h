// Bytes written as hex digits, for the escapes of the suite's reports, lists
// and generated files.
#pragma once

#include <string>

namespace base {

// Appends the byte as two lower-case hex digits.
void AppendHexDigits(unsigned char byte, std::string& out);

// Appends the byte as \xHH.
void AppendHexEscape(unsigned char byte, std::string& out);

// Appends the code point as \u{H...}, its hex digits without leading zeros.
void AppendCodePointEscape(char32_t code_point, std::string& out);

}  // namespace base
