// Cases that run one subcommand against a sandbox holding nothing but the
// settings file and judge how the tool reports that there is nothing there.
#pragma once

#include "harness/run_context.h"

namespace cases {

void golden_list_empty(harness::RunContext& context);
void golden_list_psyches_empty(harness::RunContext& context);
void golden_clear_psyche_none(harness::RunContext& context);
void golden_psyche_download_none(harness::RunContext& context);

}  // namespace cases
