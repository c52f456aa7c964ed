// Cases that give the tool a command line it must refuse: a subcommand that
// does not exist and a pulse period below the minimum.
#pragma once

namespace cases {

void golden_unknown_cmd();
void golden_pulse_wait_too_short();

}  // namespace cases
