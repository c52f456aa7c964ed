// A child on Windows gets one command line, which its C runtime splits into
// argv again. These build the line that splits back into exactly the
// program and arguments given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `argument` as one token of a command line: unchanged when that is safe,
// else in double quotes, with backslashes doubled where they precede a
// quote and each inner quote escaped.
std::wstring QuoteArgument(std::wstring_view argument);

// The program in double quotes, then each argument quoted, separated by
// spaces. Nothing when the program holds a double quote: the runtime reads
// argv[0] up to the next quote, with no escapes.
std::optional<std::wstring> CommandLine(std::wstring_view program,
                                        const std::vector<std::wstring>& args);

}  // namespace platform
