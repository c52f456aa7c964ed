// The suite's cases, one LISTED(name) for each case defined with
// RZ_CASE(name) in a file of cases/, in ascending byte order of the names
// (harness/case_definition.h). The build says which names are out of order,
// which case is listed but not defined and which is defined but not listed.
#pragma once

#include <span>

#include "harness/test_case.h"

// clang-format off
#define RZ_CASE_TABLE(LISTED)                                         \
  LISTED(fork_invalid_src_id_rejected)                                \
  LISTED(fork_no_context_exits_1)                                     \
  LISTED(golden_clear_psyche_none)                                    \
  LISTED(golden_context_save)                                         \
  LISTED(golden_list_empty)                                           \
  LISTED(golden_list_psyches_empty)                                   \
  LISTED(golden_psyche_download_exists)                               \
  LISTED(golden_psyche_download_none)                                 \
  LISTED(golden_pulse_wait_too_short)                                 \
  LISTED(golden_unknown_cmd)                                          \
  LISTED(pick_spec_one_offline_agent_emits_auto)                      \
  LISTED(pick_spec_resolve_invalid_id_returns_error)                  \
  LISTED(pick_spec_three_offline_agents_emits_pick_sorted_by_recency) \
  LISTED(pick_spec_zero_agents_emits_prompt_new)                      \
  /* the end of the table */
// clang-format on

namespace cases {

// The table as the harness takes it (case_table.cpp).
extern const std::span<const harness::TestCase> kCaseTable;

}  // namespace cases
