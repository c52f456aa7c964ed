/*
 * Parses the arguments, then either returns the status parsing ended with or runs the resulting
 * live command.
 */
#include "deze.h"

#include <variant>

#include "cli/command_line.h"
#include "live/run_live_command.h"

namespace deze {

ExitStatus RunDeze(int argc, const char* const* argv) {
  const std::variant<live::LiveCommand, ExitStatus> parsed = cli::ParseCommandLine(argc, argv);
  if (const auto* status = std::get_if<ExitStatus>(&parsed)) return *status;
  // std::get cannot throw here: the only other alternative, ExitStatus, has already returned.
  return live::RunLiveCommand(std::get<live::LiveCommand>(parsed));
}

}  // namespace deze
