// Bytes written as hex digits, for the escapes of the suite's reports, lists
// and generated files.
#pragma once

#include <string>

namespace base {

// Appends the byte as two lower-case hex digits.
void AppendHexDigits(unsigned char byte, std::string& out);

// Appends the byte as \xHH.
void AppendHexEscape(unsigned char byte, std::string& out);

}  // namespace base
