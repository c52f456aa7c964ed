// Cases that seed the agent registry (or none), run `live pick-spec` in the
// repo directory and read the JSON document it prints, member by member.
#pragma once

namespace cases {

void pick_spec_zero_agents_emits_prompt_new();
void pick_spec_one_offline_agent_emits_auto();
void pick_spec_three_offline_agents_emits_pick_sorted_by_recency();
void pick_spec_resolve_invalid_id_returns_error();

}  // namespace cases
