/*
 * Narrows the table to the cases of this run: by name first, then by the ignored mark, then by
 * shard. The selection points into the table, which must outlive it. An ignored case can be
 * selected and still not run; RunsCase decides that.
 */
#include "harness/selection.h"

#include <algorithm>

namespace harness {
namespace {

bool Matches(std::string_view name, std::string_view pattern, bool exact) {
  // Without exact, "copy" matches "copy_file", and an empty pattern matches every name.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool MatchesAny(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return Matches(name, pattern, exact); });
}

}  // namespace

bool NameSelected(std::string_view name, const NameRules& rules) {
  // One matching filter is enough, but the runner's filter must match as well, and a matching skip
  // overrules both.
  if (!rules.filters.empty() && !MatchesAny(name, rules.filters, rules.exact)) return false;
  if (rules.runner_filter && !Matches(name, *rules.runner_filter, rules.exact)) return false;
  return !MatchesAny(name, rules.skips, rules.exact);
}

Selection SelectCases(std::span<const TestCase> table, const NameRules& rules, IgnoredCases ignored,
                      std::optional<Shard> shard) {
  Selection selection;
  for (const TestCase& test_case : table) {
    if (!NameSelected(test_case.name, rules)) continue;
    if (ignored == IgnoredCases::kRunOnly && !test_case.ignored) continue;
    selection.cases.push_back(&test_case);
  }
  // Sharding comes last, so the shards divide only the cases that passed the other rules.
  if (shard) selection.cases = CasesOfShard(selection.cases, *shard);
  // Counts other shards' cases too: of 10 cases, if 6 pass the rules and the shard keeps 3, this
  // is 7.
  selection.filtered_out = table.size() - selection.cases.size();
  return selection;
}

std::vector<std::string> UnmatchedPatterns(std::span<const TestCase> table,
                                           std::span<const std::string> patterns, bool exact) {
  std::vector<std::string> unmatched;
  for (const std::string& pattern : patterns) {
    // Looks at the whole table, so a pattern whose only match is skipped still counts as matched.
    if (std::none_of(table.begin(), table.end(), [&](const TestCase& test_case) {
          return Matches(test_case.name, pattern, exact);
        })) {
      unmatched.push_back(pattern);
    }
  }
  return unmatched;
}

bool RunsCase(const TestCase& test_case, IgnoredCases ignored) {
  return !test_case.ignored || ignored != IgnoredCases::kReport;
}

}  // namespace harness
