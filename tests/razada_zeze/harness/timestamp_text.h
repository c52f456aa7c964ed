// A moment as reports write it: ISO 8601 in UTC, to the millisecond.
#pragma once

#include <chrono>
#include <string>

namespace harness {

// "2026-12-19T23:39:35.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point moment);

}  // namespace harness
