/*
 * Checks how name filters, skips, a runner's filter and the mode for ignored cases together decide
 * which cases of a table are selected, and how a filter that matches nothing is given a close
 * name. The selection rules are rows of data: one parameterized test passes each row to
 * SelectCases and compares both the names, in table order, and the number filtered out. Whether a
 * selected case then runs is a separate question, tested on RunsCase. No case is run here.
 */
#include "harness/selection.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/nearest_name.h"
#include "row_name.h"

namespace harness {
namespace {

// Selection looks at names and flags, so one empty body serves the whole table.
void NoBody(RunContext&) {}

constexpr TestCase Case(std::string_view name, bool ignored = false) {
  return {.name = name, .body = &NoBody, .ignored = ignored};
}

// Position matters: RunsCaseTest takes index 3 as the ignored case and index 0 as a plain one, and
// the expected lists below follow this order. "golden_list" is the start of two names but the
// whole of none, which is what separates substring from exact matching.
constexpr std::array kTable = {
    Case("fork_no_context_exits_1"),
    Case("golden_list_empty"),
    Case("golden_list_psyches_empty"),
    Case("golden_unknown_cmd", true),
    Case("pick_spec_zero_agents_emits_prompt_new"),
};

std::vector<std::string> Names(const Selection& selection) {
  std::vector<std::string> names;
  for (const TestCase* test_case : selection.cases) names.emplace_back(test_case->name);
  return names;
}

// The rules are filled in by position in the rows: filters, skips, exact, runner filter. The
// expected names must be in table order, as the comparison is of whole vectors.
struct SelectionCase {
  std::string_view name;  // the row's test name
  NameRules rules;
  IgnoredCases ignored;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a row's parameter, in
// place of a dump of its bytes.
void PrintTo(const SelectionCase& selection, std::ostream* out) {
  *out << "filters:";
  for (const std::string& filter : selection.rules.filters) *out << ' ' << filter;
  *out << " skips:";
  for (const std::string& skip : selection.rules.skips) *out << ' ' << skip;
  if (selection.rules.exact) *out << " exact";
  // The runner filter is optional and is read only when it is set.
  if (selection.rules.runner_filter) *out << " runner filter: " << *selection.rules.runner_filter;
}

class SelectionTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, SelectsInTableOrder) {
  const Selection selection = SelectCases(kTable, GetParam().rules, GetParam().ignored);
  EXPECT_EQ(Names(selection), GetParam().expected);
  // Whatever is not selected counts as filtered out, whichever rule dropped it: with
  // "ignored_only" one case remains and 4 are counted, though no name filter was given.
  EXPECT_EQ(selection.filtered_out, kTable.size() - GetParam().expected.size());
}

// Skips are applied on top of filters: "golden" matches three cases and skipping "psyches" leaves
// two. In "skip_exact" the entry "golden_list" removes nothing because no case has that whole
// name, so four of the five remain. "ignored_only_filtered" is empty because both names containing
// "list" belong to plain cases.
INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionTest,
    testing::Values(
        // No filter: everything, ignored cases included (they are reported).
        SelectionCase{"no_filter",
                      {},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "golden_list_empty", "golden_list_psyches_empty",
                       "golden_unknown_cmd", "pick_spec_zero_agents_emits_prompt_new"}},
        // A filter matches by substring; several filters are alternatives.
        SelectionCase{"substring",
                      {{"list"}, {}, false, {}},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_list_psyches_empty"}},
        SelectionCase{"two_filters",
                      {{"fork", "zero"}, {}, false, {}},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "pick_spec_zero_agents_emits_prompt_new"}},
        // --exact: the whole name, and nothing that merely contains it.
        SelectionCase{"exact_whole_name",
                      {{"golden_list_empty"}, {}, true, {}},
                      IgnoredCases::kReport,
                      {"golden_list_empty"}},
        SelectionCase{"exact_no_part", {{"golden_list"}, {}, true, {}}, IgnoredCases::kReport, {}},
        // --skip by substring, or by whole name with --exact.
        SelectionCase{"skip_substring",
                      {{"golden"}, {"psyches"}, false, {}},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_unknown_cmd"}},
        SelectionCase{"skip_exact",
                      {{}, {"golden_list", "golden_list_empty"}, true, {}},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "golden_list_psyches_empty", "golden_unknown_cmd",
                       "pick_spec_zero_agents_emits_prompt_new"}},
        SelectionCase{"no_match", {{"nothing matches"}, {}, false, {}}, IgnoredCases::kReport, {}},
        // --ignored keeps only ignored cases; --include-ignored keeps all.
        SelectionCase{"ignored_only", {}, IgnoredCases::kRunOnly, {"golden_unknown_cmd"}},
        SelectionCase{
            "ignored_only_filtered", {{"list"}, {}, false, {}}, IgnoredCases::kRunOnly, {}},
        SelectionCase{"include_ignored",
                      {{"unknown"}, {}, false, {}},
                      IgnoredCases::kRunToo,
                      {"golden_unknown_cmd"}},
        // A runner's filter narrows what the command line selects: both match.
        SelectionCase{"runner_filter",
                      {{}, {}, false, "list"},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_list_psyches_empty"}},
        SelectionCase{"runner_filter_and_filter",
                      {{"golden"}, {}, false, "psyches"},
                      IgnoredCases::kReport,
                      {"golden_list_psyches_empty"}},
        SelectionCase{
            "runner_filter_disjoint", {{"fork"}, {}, false, "list"}, IgnoredCases::kReport, {}},
        SelectionCase{"runner_filter_exact",
                      {{"golden_list_empty", "golden_unknown_cmd"}, {}, true, "golden_list_empty"},
                      IgnoredCases::kReport,
                      {"golden_list_empty"}}),
    test_support::RowName{});

TEST(RunsCaseTest, IgnoredCasesRunOnlyWhenAsked) {
  const TestCase& ignored = kTable[3];
  const TestCase& plain = kTable[0];
  // Under kReport an ignored case is selected, as the "no_filter" row shows, but not run: it only
  // appears in the report. A plain case under kRunOnly is already dropped by the selection.
  EXPECT_FALSE(RunsCase(ignored, IgnoredCases::kReport));
  EXPECT_TRUE(RunsCase(ignored, IgnoredCases::kRunOnly));
  EXPECT_TRUE(RunsCase(ignored, IgnoredCases::kRunToo));
  EXPECT_TRUE(RunsCase(plain, IgnoredCases::kReport));
  EXPECT_TRUE(RunsCase(plain, IgnoredCases::kRunToo));
}

// The name a filter that selects nothing most likely meant.
TEST(NearestNameTest, NamesACloseCaseAndNoneThatIsFar) {
  // Only names are given, as the search needs nothing else.
  constexpr TestCase kCases[] = {{.name = "golden_list_empty"},
                                 {.name = "golden_list_psyches_empty"},
                                 {.name = "logs_and_passes"},
                                 {.name = "passes"}};
  // exact says whether the pattern was meant as a whole name or as part of one; an empty nearest
  // means that no suggestion is expected.
  struct Row {
    std::string_view pattern;
    bool exact;
    std::optional<std::string_view> nearest;
  };
  // "golden_list" starts two names, and the expected answer is the one that adds 6 characters
  // rather than 14. The next two rows are typing slips, two letters swapped and one left out. The
  // last three expect no suggestion: two patterns resemble no name, and an empty one gives nothing
  // to compare.
  const Row rows[] = {
      {"golden_list", true, "golden_list_empty"},  // the start of a name
      {"golden_lsit_empty", true, "golden_list_empty"},
      {"golden_list_psyche_empty", true, "golden_list_psyches_empty"},
      {"pases", true, "passes"},   // one edit off a short name, as far off as may be
      {"pases", false, "passes"},  // as close inside a longer name, but nearer as a whole
      {"psyches_empt", false, "golden_list_psyches_empty"},
      {"fork", true, std::nullopt},
      {"zzzzzzzz", false, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NearestName(kCases, row.pattern, row.exact), row.nearest) << row.pattern;
  }
}

}  // namespace
}  // namespace harness
