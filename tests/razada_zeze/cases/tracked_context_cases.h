// Cases around the tracked context of a psyche: the tool saves one, and the
// tool prints one that the case laid into the sandbox.
#pragma once

#include "harness/run_context.h"

namespace cases {

void golden_context_save(harness::RunContext& context);
void golden_psyche_download_exists(harness::RunContext& context);

}  // namespace cases
