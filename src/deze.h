// One run of the tool, from argv to the status it ends with.
#pragma once

#include "exit_status.h"

namespace deze {

ExitStatus RunDeze(int argc, const char* const* argv);

}  // namespace deze
