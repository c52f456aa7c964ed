// Durations as the reports print them: seconds with a fixed number of
// decimals.
#pragma once

#include <chrono>
#include <string>

namespace harness {

std::string SecondsText(std::chrono::duration<double> duration, int decimals);

}  // namespace harness
