// Text for a report that goes to a terminal: colour, and the tool's bytes
// kept from driving the terminal.
#pragma once

#include <string>
#include <string_view>

namespace harness {

enum class Color { kGreen, kRed, kYellow, kBold };

// `text` between the escape sequence of `color` and the one that resets it.
std::string Colored(std::string_view text, Color color);

// Control characters other than line feed and tab shown as escapes: bytes as
// \x1b (also DEL, \x7f), C1 characters encoded in UTF-8 as \u{9b}. A tool's
// output could otherwise set colours, move the cursor, rename the window or
// write to the clipboard of whoever reads the report.
std::string EscapeControls(std::string_view text);

}  // namespace harness
