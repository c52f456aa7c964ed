// Cases that run `fork` from a directory inside the sandbox and judge how the
// tool refuses a fork that cannot be done.
#pragma once

namespace cases {

void fork_no_context_exits_1();
void fork_invalid_src_id_rejected();

}  // namespace cases
