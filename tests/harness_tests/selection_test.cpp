#include "harness/selection.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace harness {
namespace {

void NoBody(RunContext&) {}

constexpr TestCase Case(std::string_view name, bool ignored = false) {
  return {.name = name, .body = &NoBody, .ignored = ignored};
}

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

struct SelectionCase {
  NameRules rules;
  IgnoredCases ignored;
  std::vector<std::string> expected;
};

void PrintTo(const SelectionCase& selection, std::ostream* out) {
  *out << "filters:";
  for (const std::string& filter : selection.rules.filters) *out << ' ' << filter;
  *out << " skips:";
  for (const std::string& skip : selection.rules.skips) *out << ' ' << skip;
  if (selection.rules.exact) *out << " exact";
  if (selection.rules.runner_filter) *out << " runner filter: " << *selection.rules.runner_filter;
}

class SelectionTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, SelectsInTableOrder) {
  const Selection selection = SelectCases(kTable, GetParam().rules, GetParam().ignored);
  EXPECT_EQ(Names(selection), GetParam().expected);
  EXPECT_EQ(selection.filtered_out, kTable.size() - GetParam().expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionTest,
    testing::Values(
        // No filter: everything, ignored cases included (they are reported).
        SelectionCase{{},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "golden_list_empty", "golden_list_psyches_empty",
                       "golden_unknown_cmd", "pick_spec_zero_agents_emits_prompt_new"}},
        // A filter matches by substring; several filters are alternatives.
        SelectionCase{{{"list"}, {}, false, {}},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_list_psyches_empty"}},
        SelectionCase{{{"fork", "zero"}, {}, false, {}},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "pick_spec_zero_agents_emits_prompt_new"}},
        // --exact: the whole name, and nothing that merely contains it.
        SelectionCase{
            {{"golden_list_empty"}, {}, true, {}}, IgnoredCases::kReport, {"golden_list_empty"}},
        SelectionCase{{{"golden_list"}, {}, true, {}}, IgnoredCases::kReport, {}},
        // --skip by substring, or by whole name with --exact.
        SelectionCase{{{"golden"}, {"psyches"}, false, {}},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_unknown_cmd"}},
        SelectionCase{{{}, {"golden_list", "golden_list_empty"}, true, {}},
                      IgnoredCases::kReport,
                      {"fork_no_context_exits_1", "golden_list_psyches_empty", "golden_unknown_cmd",
                       "pick_spec_zero_agents_emits_prompt_new"}},
        SelectionCase{{{"nothing matches"}, {}, false, {}}, IgnoredCases::kReport, {}},
        // --ignored keeps only ignored cases; --include-ignored keeps all.
        SelectionCase{{}, IgnoredCases::kRunOnly, {"golden_unknown_cmd"}},
        SelectionCase{{{"list"}, {}, false, {}}, IgnoredCases::kRunOnly, {}},
        SelectionCase{{{"unknown"}, {}, false, {}}, IgnoredCases::kRunToo, {"golden_unknown_cmd"}},
        // A runner's filter narrows what the command line selects: both match.
        SelectionCase{{{}, {}, false, "list"},
                      IgnoredCases::kReport,
                      {"golden_list_empty", "golden_list_psyches_empty"}},
        SelectionCase{{{"golden"}, {}, false, "psyches"},
                      IgnoredCases::kReport,
                      {"golden_list_psyches_empty"}},
        SelectionCase{{{"fork"}, {}, false, "list"}, IgnoredCases::kReport, {}},
        SelectionCase{{{"golden_list_empty", "golden_unknown_cmd"}, {}, true, "golden_list_empty"},
                      IgnoredCases::kReport,
                      {"golden_list_empty"}}));

TEST(RunsCaseTest, IgnoredCasesRunOnlyWhenAsked) {
  const TestCase& ignored = kTable[3];
  const TestCase& plain = kTable[0];
  EXPECT_FALSE(RunsCase(ignored, IgnoredCases::kReport));
  EXPECT_TRUE(RunsCase(ignored, IgnoredCases::kRunOnly));
  EXPECT_TRUE(RunsCase(ignored, IgnoredCases::kRunToo));
  EXPECT_TRUE(RunsCase(plain, IgnoredCases::kReport));
  EXPECT_TRUE(RunsCase(plain, IgnoredCases::kRunToo));
}

}  // namespace
}  // namespace harness
