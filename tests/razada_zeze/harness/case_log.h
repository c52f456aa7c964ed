// The log of the case running on this thread: shown only when the case fails
// (or always with --nocapture).
#pragma once

#include <string_view>

namespace harness {

// Appends a line to the current case's log; outside a case it does nothing.
// The log belongs to the case's own thread: lines written from other threads
// are dropped.
void LogLine(std::string_view line);

}  // namespace harness
