// Carries out one parsed `deze live` subcommand.
#pragma once

#include "exit_status.h"
#include "live/live_command.h"

namespace deze::live {

// Data goes to stdout, messages to stderr. A failure that is not one of the
// subcommand's expected outcomes (an unreadable file, a full disk, a closed
// stdout) is reported with its cause and ends with ExitStatus::kFailure.
ExitStatus RunLiveCommand(const LiveCommand& command);

}  // namespace deze::live
