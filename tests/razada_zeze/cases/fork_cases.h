// Cases that run `fork` from a directory inside the sandbox and judge how the
// tool refuses a fork that cannot be done.
#pragma once

#include "harness/run_context.h"

namespace cases {

void fork_no_context_exits_1(harness::RunContext& context);
void fork_invalid_src_id_rejected(harness::RunContext& context);

}  // namespace cases
