/*
 * Checks how results of repeated runs are counted per case and put into one line of text. The
 * table test records runs numbered from 1, failing the listed ones, and compares what TallyLine
 * makes of the single entry. The last test feeds failures out of order to pin which iterations are
 * kept.
 */
#include "harness/case_tally.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace harness {
namespace {

// The tally is keyed by the address of the case, so each result and each lookup must use this one
// object.
constexpr TestCase kCase = {.name = "golden_list_empty"};

CaseResult Result(Verdict verdict, int iteration) {
  CaseResult result;
  result.test_case = &kCase;
  result.verdict = verdict;
  result.iteration = iteration;
  return result;
}

struct Line {
  std::string_view name;  // the row's test name
  std::size_t runs;
  std::vector<int> failed_iterations;
  std::optional<std::uint64_t> seed;
  std::string expected;
};

// GoogleTest finds this by its name and prints a row through it when a test fails.
void PrintTo(const Line& line, std::ostream* out) { *out << line.expected; }

class TallyLineTest : public testing::TestWithParam<Line> {};

TEST_P(TallyLineTest, CountsThenTheFirstFailedIterationsAndTheSeed) {
  RunTally tally;
  const Line& line = GetParam();
  std::vector<int> failed = line.failed_iterations;
  for (std::size_t run = 1; run <= line.runs; ++run) {
    const bool fails =
        std::find(failed.begin(), failed.end(), static_cast<int>(run)) != failed.end();
    tally.Record(Result(fails ? Verdict::kFailed : Verdict::kPassed, static_cast<int>(run)));
  }
  ASSERT_EQ(tally.cases().size(), 1u);
  EXPECT_EQ(TallyLine(kCase, tally.cases().at(&kCase), line.seed), line.expected);
}

// The seed appears only beside failures: 8812 is absent from the row without any, while a seed of
// 0 is still printed. Of 12 failures the first 10 are listed, then "...".
INSTANTIATE_TEST_SUITE_P(
    Lines, TallyLineTest,
    testing::Values(
        Line{"one_run", 1, {}, std::nullopt, "golden_list_empty: 1 run, 0 failed"},
        Line{"many_runs_shuffled", 1000, {}, 8812, "golden_list_empty: 1000 runs, 0 failed"},
        Line{"two_failures_shuffled",
             1000,
             {17, 503},
             8812,
             "golden_list_empty: 1000 runs, 2 failed (iterations 17, 503; seed 8812)"},
        Line{"last_iteration_failed",
             20,
             {20},
             std::nullopt,
             "golden_list_empty: 20 runs, 1 failed (iteration 20)"},
        Line{"more_failures_than_listed",
             12,
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
             0,
             "golden_list_empty: 12 runs, 12 failed (iterations 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "
             "...; seed 0)"}),
    test_support::RowName{});

// Iterations run side by side end in any order; the line names the earliest.
TEST(RunTallyTest, KeepsTheEarliestFailuresWhateverOrderTheyEndIn) {
  RunTally tally;
  for (int iteration : {30, 12, 29, 11, 28, 27, 26, 25, 24, 23, 22, 21, 3}) {
    tally.Record(Result(Verdict::kFailed, iteration));
  }
  tally.Record(Result(Verdict::kPassed, 1));
  // An ignored result does not count as a run: 13 failures and one pass make 14. Of the failures
  // the ten lowest iterations stay, in rising order, so 28, 29 and 30 drop out.
  tally.Record(Result(Verdict::kIgnored, 1));
  const CaseTally& counted = tally.cases().at(&kCase);
  EXPECT_EQ(counted.runs, 14u);
  EXPECT_EQ(counted.failures, 13u);
  EXPECT_EQ(counted.first_failed_iterations,
            (std::vector<int>{3, 11, 12, 21, 22, 23, 24, 25, 26, 27}));
}

}  // namespace
}  // namespace harness
