// The oracle for text meant for a terminal: well-formed UTF-8 without a
// control character (C0 but line feed, DEL, C1) or a mark that reorders
// text, so that nothing in it can steer the terminal.
#pragma once

#include <string_view>

namespace fuzz {

bool IsSafeForTerminal(std::string_view text);

}  // namespace fuzz
