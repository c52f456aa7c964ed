// The bound on one run of a child process, set once from the command line
// before any case starts and read by the cases' threads.
#pragma once

namespace harness {

inline constexpr int kDefaultRunTimeoutSeconds = 60;

void SetRunTimeoutSeconds(int seconds);

}  // namespace harness
