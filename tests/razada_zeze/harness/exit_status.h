// The harness's exit statuses; an interrupted run exits with
// InterruptExitStatus instead.
#pragma once

namespace harness {

inline constexpr int kExitPassed = 0;
inline constexpr int kExitUsage = 2;
// A case failed, or the report could not be written.
inline constexpr int kExitFailed = 101;

}  // namespace harness
