#include "case_table.h"

#include <span>
#include <string_view>

#include "cases/cases.h"

namespace {

constexpr std::string_view kArgumentRejection =
    "tests/razada_zeze/cases/argument_rejection_cases.cpp";
constexpr std::string_view kEmptyState = "tests/razada_zeze/cases/empty_state_cases.cpp";
constexpr std::string_view kFork = "tests/razada_zeze/cases/fork_cases.cpp";
constexpr std::string_view kPickSpec = "tests/razada_zeze/cases/pick_spec_cases.cpp";
constexpr std::string_view kTrackedContext = "tests/razada_zeze/cases/tracked_context_cases.cpp";

// A plain integration case defined as `void <name>(harness::RunContext& context) {`
// on `line` of `file`: the name starts right after "void ".
constexpr harness::TestCase Case(std::string_view name, void (*body)(harness::RunContext&),
                                 std::string_view file, int line) {
  constexpr int kNameColumn = 6;
  return {
      .name = name,
      .body = body,
      .site = {.file = file,
               .start_line = line,
               .start_column = kNameColumn,
               .end_line = line,
               .end_column = kNameColumn + static_cast<int>(name.size())},
  };
}

constexpr bool InAscendingByteOrder(std::span<const harness::TestCase> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].name < table[i].name)) return false;
  }
  return true;
}

}  // namespace

// clang-format off
constexpr std::array<harness::TestCase, 14> kCases = {
    Case("fork_invalid_src_id_rejected", cases::fork_invalid_src_id_rejected, kFork, 48),
    Case("fork_no_context_exits_1", cases::fork_no_context_exits_1, kFork, 38),
    Case("golden_clear_psyche_none", cases::golden_clear_psyche_none, kEmptyState, 66),
    Case("golden_context_save", cases::golden_context_save, kTrackedContext, 29),
    Case("golden_list_empty", cases::golden_list_empty, kEmptyState, 41),
    Case("golden_list_psyches_empty", cases::golden_list_psyches_empty, kEmptyState, 53),
    Case("golden_psyche_download_exists", cases::golden_psyche_download_exists, kTrackedContext, 45),
    Case("golden_psyche_download_none", cases::golden_psyche_download_none, kEmptyState, 77),
    Case("golden_pulse_wait_too_short", cases::golden_pulse_wait_too_short, kArgumentRejection, 30),
    Case("golden_unknown_cmd", cases::golden_unknown_cmd, kArgumentRejection, 15),
    Case("pick_spec_one_offline_agent_emits_auto", cases::pick_spec_one_offline_agent_emits_auto, kPickSpec, 74),
    Case("pick_spec_resolve_invalid_id_returns_error", cases::pick_spec_resolve_invalid_id_returns_error, kPickSpec, 108),
    Case("pick_spec_three_offline_agents_emits_pick_sorted_by_recency", cases::pick_spec_three_offline_agents_emits_pick_sorted_by_recency, kPickSpec, 86),
    Case("pick_spec_zero_agents_emits_prompt_new", cases::pick_spec_zero_agents_emits_prompt_new, kPickSpec, 50),
};
// clang-format on

static_assert(InAscendingByteOrder(kCases),
              "the harness lists cases in table order: keep it sorted");
