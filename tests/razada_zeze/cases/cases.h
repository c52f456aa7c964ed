// The fourteen cases, by subject, each defined in the file named above it;
// the case table (case_table.cpp) lists them in name order.
#pragma once

#include "harness/run_context.h"

namespace cases {

// argument_rejection_cases.cpp: a command line the tool must refuse, a
// subcommand that does not exist and a pulse period below the minimum.
void golden_unknown_cmd(harness::RunContext& context);
void golden_pulse_wait_too_short(harness::RunContext& context);

// empty_state_cases.cpp: one subcommand against a sandbox holding nothing but
// the settings file, and how the tool reports that there is nothing there.
void golden_list_empty(harness::RunContext& context);
void golden_list_psyches_empty(harness::RunContext& context);
void golden_clear_psyche_none(harness::RunContext& context);
void golden_psyche_download_none(harness::RunContext& context);

// fork_cases.cpp: `fork` run from a directory inside the sandbox, and how the
// tool refuses a fork that cannot be done.
void fork_no_context_exits_1(harness::RunContext& context);
void fork_invalid_src_id_rejected(harness::RunContext& context);

// pick_spec_cases.cpp: the agent registry seeded (or none), `live pick-spec`
// run in the repo directory, and the JSON document it prints read member by
// member.
void pick_spec_zero_agents_emits_prompt_new(harness::RunContext& context);
void pick_spec_one_offline_agent_emits_auto(harness::RunContext& context);
void pick_spec_three_offline_agents_emits_pick_sorted_by_recency(harness::RunContext& context);
void pick_spec_resolve_invalid_id_returns_error(harness::RunContext& context);

// tracked_context_cases.cpp: the tracked context of a psyche, which the tool
// saves, or prints after the case laid it into the sandbox.
void golden_context_save(harness::RunContext& context);
void golden_psyche_download_exists(harness::RunContext& context);

}  // namespace cases
