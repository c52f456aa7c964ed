// Two texts compared line by line, in the unified format that diff and git
// print, for people reading why a comparison failed.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The unified diff from `old_text` to `new_text` (three lines of context),
// under the headers "--- OLD_NAME" and "+++ NEW_NAME"; each line ends with a
// line feed. A last line without one is followed by "\ No newline at end of
// file", and control characters other than tab are shown as \u{H} escapes, so
// a carriage return or an escape sequence is seen rather than obeyed. Empty
// when the texts are equal.
std::string UnifiedLineDiff(std::string_view old_text, std::string_view new_text,
                            std::string_view old_name, std::string_view new_name);

}  // namespace base
