// Cases that seed the agent registry (or none), run `live pick-spec` in the
// repo directory and read the JSON document it prints, member by member.
#pragma once

#include "harness/run_context.h"

namespace cases {

void pick_spec_zero_agents_emits_prompt_new(harness::RunContext& context);
void pick_spec_one_offline_agent_emits_auto(harness::RunContext& context);
void pick_spec_three_offline_agents_emits_pick_sorted_by_recency(harness::RunContext& context);
void pick_spec_resolve_invalid_id_returns_error(harness::RunContext& context);

}  // namespace cases
