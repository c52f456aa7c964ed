#include "live/run_live_command.h"

#include <stdexcept>
#include <variant>

#include "live/report.h"
#include "live/subcommands.h"

namespace deze::live {

ExitStatus RunLiveCommand(const LiveCommand& command) {
  return std::visit(
      [](const auto& subcommand) {
        try {
          return Run(subcommand);
        } catch (const std::runtime_error& error) {
          // I/O failures, a missing data home, a malformed registry: each
          // message already names the path and the cause.
          Report(subcommand.kName, error.what());
          return ExitStatus::kFailure;
        }
      },
      command);
}

}  // namespace deze::live
