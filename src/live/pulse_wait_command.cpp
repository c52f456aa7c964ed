// `pulse-wait <seconds>`: waits out one pulse period.
#include <chrono>
#include <string>

#include "live/report.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

// A pulse paces an agent's periodic check-in; faster pacing only adds load.
constexpr std::chrono::seconds kMinimumPulsePeriod{60};

}  // namespace

ExitStatus Run(const PulseWaitCommand& command) {
  if (command.seconds < kMinimumPulsePeriod.count()) {
    Report(command.kName, "Minimum pulse period is " + std::to_string(kMinimumPulsePeriod.count()) +
                              " seconds (got " + std::to_string(command.seconds) + ")");
    return ExitStatus::kUsageError;
  }
  platform::Sleep(std::chrono::seconds{command.seconds});
  return ExitStatus::kSuccess;
}

}  // namespace deze::live
