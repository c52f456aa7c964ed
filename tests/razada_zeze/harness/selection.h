// Which cases of the table a run reports: by name, by the ignored flag, then
// by shard.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/options.h"
#include "harness/shard.h"
#include "harness/test_case.h"

namespace harness {

struct NameRules {
  std::vector<std::string> filters;  // none: every name matches
  std::vector<std::string> skips;
  bool exact = false;  // filters and skips must equal the whole name
  // From a surrounding test runner: narrows what the filters select.
  std::optional<std::string> runner_filter;
};

// Whether `name` passes the filters and the runner's filter, and escapes the
// skips.
bool NameSelected(std::string_view name, const NameRules& rules);

struct Selection {
  std::vector<const TestCase*> cases;  // in table order
  std::size_t filtered_out = 0;        // table size minus cases.size()
};

// The cases named by `rules`, with IgnoredCases::kRunOnly only ignored ones,
// and of those the cases of `shard`.
Selection SelectCases(std::span<const TestCase> table, const NameRules& rules, IgnoredCases ignored,
                      std::optional<Shard> shard = std::nullopt);

// The patterns that match no name of `table` (with `exact`, equal none), in
// the order given: a typo that selects nothing would otherwise pass unseen.
std::vector<std::string> UnmatchedPatterns(std::span<const TestCase> table,
                                           std::span<const std::string> patterns, bool exact);

// Whether a selected case runs, or is only reported as ignored.
bool RunsCase(const TestCase& test_case, IgnoredCases ignored);

}  // namespace harness
