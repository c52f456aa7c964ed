// Cases that give the tool a command line it must refuse: a subcommand that
// does not exist and a pulse period below the minimum.
#pragma once

#include "harness/run_context.h"

namespace cases {

void golden_unknown_cmd(harness::RunContext& context);
void golden_pulse_wait_too_short(harness::RunContext& context);

}  // namespace cases
