// One function per `deze live` subcommand. Only run_live_command.cpp calls
// these; it catches and reports what they throw.
#pragma once

#include "exit_status.h"
#include "live/live_command.h"

namespace deze::live {

ExitStatus Run(const ListCommand& command);
ExitStatus Run(const ListPsychesCommand& command);
ExitStatus Run(const ClearPsycheCommand& command);
ExitStatus Run(const PsycheDownloadCommand& command);
ExitStatus Run(const ContextSaveCommand& command);
ExitStatus Run(const ForkCommand& command);
ExitStatus Run(const PulseWaitCommand& command);
ExitStatus Run(const PickSpecCommand& command);

}  // namespace deze::live
