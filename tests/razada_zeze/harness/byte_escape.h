// Text for report formats that hold only some characters: a JSON string holds
// any well-formed UTF-8, an XML 1.0 document less. Messages and logs carry
// bytes from child processes, and every one of them must reach the report.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// Each byte of `text` that the format cannot hold (every byte of ill-formed
// UTF-8, and every byte of a character for which `holds` is false) becomes
// \xHH, two lower-case hex digits. A backslash of `text` that is followed by
// "x" and two hex digits becomes \x5c, so every \xHH of the result is an
// escape and the original bytes can be read back. Text with nothing to escape
// comes back unchanged.
std::string EscapeUnheldBytes(std::string_view text, bool (*holds)(char32_t code_point));

}  // namespace harness
