// The log of the case running on this thread: shown only when the case fails
// (or always with --nocapture).
#pragma once

#include <string_view>

namespace harness {

// Appends a line to the current case's log; outside a case it does nothing.
void LogLine(std::string_view line);

}  // namespace harness
