// `pulse-wait <seconds>`: waits out one pulse period.
#include <chrono>
#include <string>

#include "live/report.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {

// Blocks the calling thread for the whole period. The minimum itself is allowed: 60 seconds waits,
// while 59 is reported with both numbers and returns a usage error without sleeping.
ExitStatus Run(const PulseWaitCommand& command) {
  if (command.seconds < command.kMinimumSeconds) {
    Report(command.kName, "Minimum pulse period is " + std::to_string(command.kMinimumSeconds) +
                              " seconds (got " + std::to_string(command.seconds) + ")");
    return ExitStatus::kUsageError;
  }
  platform::Sleep(std::chrono::seconds{command.seconds});
  return ExitStatus::kSuccess;
}

}  // namespace deze::live
