// The demo suite run as a child: command line, selection, the pretty and
// terse reports and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "demo_run.h"
#include "row_name.h"

namespace harness_tests {
namespace {

using Results = std::map<std::string, std::string>;

// A new case in the demo suite needs a line here, an entry in kAllResults and new totals in the
// tests that count nine cases.
const char kFullList[] =
    "expected_failure_fails: test\n"
    "fails_by_assert_eq: test\n"
    "fails_by_fail: test\n"
    "fails_with_markup: test\n"
    "ignored_case: test\n"
    "logs_and_passes: test\n"
    "passes: test\n"
    "throws_non_exception: test\n"
    "throws_runtime_error: test\n";

// A map keyed by name compares the same whatever order the cases ended in. It holds three passed,
// five failed and one ignored case, the numbers the summary of a full run must show.
const Results kAllResults = {
    {"expected_failure_fails", "ok"},
    {"fails_by_assert_eq", "FAILED"},
    {"fails_by_fail", "FAILED"},
    {"fails_with_markup", "FAILED"},
    {"ignored_case", "ignored, needs a network"},
    {"logs_and_passes", "ok"},
    {"passes", "ok"},
    {"throws_non_exception", "FAILED"},
    {"throws_runtime_error", "FAILED"},
};

TEST(ListTest, PrintsTheSelectedCasesInTableOrderAndNothingElse) {
  // Options that shape a run's report, such as --format and --nocapture, must leave the listing as
  // it is.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list"}, {"--list", "--format", "terse", "--nocapture"}}) {
    const frame::RunResult result = RunDemo(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_bytes, kFullList);
    EXPECT_EQ(result.stderr_bytes, "");
  }
  EXPECT_EQ(RunDemo({"--list", "--exact", "passes"}).stdout_bytes, "passes: test\n");
  EXPECT_EQ(RunDemo({"--list", "--ignored"}).stdout_bytes, "ignored_case: test\n");
  // Each --skip drops the names that contain its text: fail removes four cases and throws two,
  // which leaves three of the nine.
  EXPECT_EQ(RunDemo({"--list", "--skip", "fail", "--skip", "throws"}).stdout_bytes,
            "ignored_case: test\nlogs_and_passes: test\npasses: test\n");
}

TEST(FullRunTest, OneFailingCaseDoesNotStopTheOthers) {
  const frame::RunResult result = RunDemo({});
  // 101 means that at least one case failed, whereas a bad command line ends with 2.
  EXPECT_EQ(result.exit_code, 101);
  const std::string_view out = result.stdout_bytes;
  EXPECT_TRUE(out.starts_with("running 9 tests\n")) << out;
  EXPECT_EQ(ResultLines(out), kAllResults);
  EXPECT_EQ(SummaryWithoutTime(out),
            "test result: FAILED. 3 passed; 5 failed; 1 ignored; 0 filtered out");
  EXPECT_EQ(result.stderr_bytes, "");
}

TEST(FullRunTest, FailureBlocksCarryMessageAndLogVerbatim) {
  // A copy is kept because the RunResult it is read from is a temporary that ends with this
  // statement.
  const std::string out(RunDemo({}).stdout_bytes);
  for (const char* block : {
           "\n---- fails_by_assert_eq ----\n"
           "assertion `left == right` failed: exit code mismatch for list_empty\n"
           "  left: 1\n"
           " right: 0\n"
           "case log:\n"
           "command: deze live list\n"
           "stderr: \"oops\"\n",
           "\n---- fails_by_fail ----\nFailed to read golden: gone\nsecond line\n",
           "\n---- throws_runtime_error ----\nruntime trouble\n",
           "\n---- throws_non_exception ----\n"
           "the case threw an exception that is not a std::exception\n",
       }) {
    EXPECT_NE(out.find(block), std::string::npos) << "missing block:\n"
                                                  << block << "\nin:\n"
                                                  << out;
  }
  // Passed cases show neither a block nor their log.
  EXPECT_EQ(out.find("---- passes ----"), std::string::npos);
  // The case that logs this line passed; NocaptureTest checks that --nocapture does show it.
  EXPECT_EQ(out.find("a line from a passing case"), std::string::npos);
  EXPECT_NE(out.find("\nfailures:\n    "), std::string::npos);
}

struct SelectionRun {
  std::string_view name;  // the row's test name
  std::vector<std::string> args;
  // Holds just the cases that must have a result line; one the selection should have left out
  // makes the maps differ.
  Results results;
  int exit_code;
  std::string summary;
};

void PrintTo(const SelectionRun& run, std::ostream* out) {
  *out << "args:";
  for (const std::string& arg : run.args) *out << ' ' << arg;
}

class SelectionRunTest : public testing::TestWithParam<SelectionRun> {};

TEST_P(SelectionRunTest, RunsExactlyTheSelectedCases) {
  const frame::RunResult result = RunDemo(GetParam().args);
  EXPECT_EQ(ResultLines(result.stdout_bytes), GetParam().results) << result.stdout_bytes;
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  EXPECT_EQ(SummaryWithoutTime(result.stdout_bytes), GetParam().summary);
}

// In each row the four counts of the summary add up to nine. The text fails_ does not match
// expected_failure_fails, which ends without the underscore, so the row "skips" loses three cases
// by it and two by throws. In exact_skip the skipped text must equal the whole name as well:
// passes is dropped although it is also asked for, and logs_and_passes stays.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SelectionRunTest,
    testing::Values(
        SelectionRun{"exact_passing",
                     {"--exact", "passes"},
                     {{"passes", "ok"}},
                     0,
                     "test result: ok. 1 passed; 0 failed; 0 ignored; 8 filtered out"},
        // A failing case alone sets the exit status.
        SelectionRun{"exact_failing",
                     {"fails_by_fail", "--exact"},
                     {{"fails_by_fail", "FAILED"}},
                     101,
                     "test result: FAILED. 0 passed; 1 failed; 0 ignored; 8 filtered out"},
        SelectionRun{"substring",
                     {"pass"},
                     {{"logs_and_passes", "ok"}, {"passes", "ok"}},
                     0,
                     "test result: ok. 2 passed; 0 failed; 0 ignored; 7 filtered out"},
        SelectionRun{"two_substrings",
                     {"runtime", "non_exception"},
                     {{"throws_non_exception", "FAILED"}, {"throws_runtime_error", "FAILED"}},
                     101,
                     "test result: FAILED. 0 passed; 2 failed; 0 ignored; 7 filtered out"},
        SelectionRun{"skips",
                     {"--skip", "fails_", "--skip=throws"},
                     {{"expected_failure_fails", "ok"},
                      {"ignored_case", "ignored, needs a network"},
                      {"logs_and_passes", "ok"},
                      {"passes", "ok"}},
                     0,
                     "test result: ok. 3 passed; 0 failed; 1 ignored; 5 filtered out"},
        SelectionRun{"exact_skip",
                     {"--exact", "--skip", "passes", "logs_and_passes", "passes"},
                     {{"logs_and_passes", "ok"}},
                     0,
                     "test result: ok. 1 passed; 0 failed; 0 ignored; 8 filtered out"},
        // No match runs nothing and passes.
        SelectionRun{"no_match",
                     {"no_such_case"},
                     {},
                     0,
                     "test result: ok. 0 passed; 0 failed; 0 ignored; 9 filtered out"},
        SelectionRun{"exact_no_part",
                     {"--exact", "pass"},
                     {},
                     0,
                     "test result: ok. 0 passed; 0 failed; 0 ignored; 9 filtered out"},
        SelectionRun{"ignored_only",
                     {"--ignored"},
                     {{"ignored_case", "ok"}},
                     0,
                     "test result: ok. 1 passed; 0 failed; 0 ignored; 8 filtered out"},
        SelectionRun{"include_ignored",
                     {"--include-ignored", "--skip", "fails_", "--skip", "throws"},
                     {{"expected_failure_fails", "ok"},
                      {"ignored_case", "ok"},
                      {"logs_and_passes", "ok"},
                      {"passes", "ok"}},
                     0,
                     "test result: ok. 4 passed; 0 failed; 0 ignored; 5 filtered out"}),
    test_support::RowName{});

// Every line of the report but the summary, whose duration varies, and the
// rerun line, sorted: the order in which cases end depends on scheduling.
std::vector<std::string> SortedLinesWithoutSummary(std::string_view report) {
  std::vector<std::string> lines = Lines(report);
  // The summary is compared on its own without its time, and the rerun line repeats the
  // --test-threads option, so neither can match as it stands.
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("test result:") || line.starts_with("rerun: ");
  });
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ThreadCountTest, OneThreadAndManyGiveTheSameReport) {
  const frame::RunResult serial = RunDemo({"--test-threads", "1"});
  // The serial run is the yardstick, so its own result is asserted first; comparing against a
  // wrong report would prove nothing.
  ASSERT_EQ(serial.exit_code, 101);
  ASSERT_EQ(ResultLines(serial.stdout_bytes), kAllResults);
  // No option, fewer threads than cases, and far more threads than the nine cases; the option's
  // value is given once with = and once as a word of its own.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--test-threads=2"}, {"--test-threads", "64"}}) {
    const frame::RunResult parallel = RunDemo(args);
    EXPECT_EQ(parallel.exit_code, 101);
    EXPECT_EQ(SortedLinesWithoutSummary(parallel.stdout_bytes),
              SortedLinesWithoutSummary(serial.stdout_bytes));
    EXPECT_EQ(SummaryWithoutTime(parallel.stdout_bytes), SummaryWithoutTime(serial.stdout_bytes));
  }
  // The rerun line repeats the thread count.
  EXPECT_NE(std::string(serial.stdout_bytes)
                .find("\nrerun: " HARNESS_DEMO_SUITE " --test-threads 1 --exact "),
            std::string::npos)
      << serial.stdout_bytes;
}

TEST(BadCommandLineTest, ExitsTwoWithTheCauseOnStandardError) {
  // In order: an unknown option, a number of threads too small, an unknown format, a missing
  // value, two options that exclude each other, and a value for an option that takes none.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                               {"--test-threads", "0"},
                                               {"--format", "xml"},
                                               {"--timeout"},
                                               {"--ignored", "--include-ignored"},
                                               {"passes", "--list=yes"}}) {
    const frame::RunResult result = RunDemo(args);
    EXPECT_EQ(result.exit_code, 2) << args.front();
    EXPECT_EQ(result.stdout_bytes, "") << args.front();
    EXPECT_TRUE(result.stderr_bytes.starts_with("error: ")) << result.stderr_bytes;
  }
  EXPECT_NE(RunDemo({"--bogus"}).stderr_bytes.find("unknown option: --bogus"), std::string::npos);
}

TEST(HelpTest, PrintsUsageAndRunsNothing) {
  const frame::RunResult result = RunDemo({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.stdout_bytes.starts_with("Usage: harness_demo_suite [OPTIONS] [FILTER...]\n"))
      << result.stdout_bytes;
  // A run opens its report with a line such as "running 9 tests", so the word's absence shows that
  // no run was started. The help text itself must therefore not use it.
  EXPECT_EQ(result.stdout_bytes.find("running"), std::string::npos);
}

TEST(NocaptureTest, ShowsEveryCaseLogOnceBesideItsResult) {
  // The two filters pick one case that passes and one that fails, because a failed case's log
  // could also turn up in its failure block.
  const std::string out(RunDemo({"--nocapture", "logs_and_passes", "assert_eq"}).stdout_bytes);
  EXPECT_NE(out.find("test logs_and_passes ... ok\na line from a passing case\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("test fails_by_assert_eq ... FAILED\ncommand: deze live list\n"),
            std::string::npos)
      << out;
  std::size_t first = out.find("command: deze live list");
  // Searching on from one past the first hit finds a second copy, such as one in the failure
  // block.
  EXPECT_EQ(out.find("command: deze live list", first + 1), std::string::npos) << out;
}

TEST(ReportTimeTest, ShowsEachRunCaseDuration) {
  const Results results = ResultLines(RunDemo({"--report-time", "pass", "ignored"}).stdout_bytes);
  // The filter pass matches two cases and ignored one. The count is asserted because at() below
  // throws for a name that is missing.
  ASSERT_EQ(results.size(), 3u);
  for (const char* name : {"logs_and_passes", "passes"}) {
    const std::string& verdict = results.at(name);
    // The pattern demands a duration below one second, so "ok <0.01s>" fits and the demo cases
    // have to stay quick.
    EXPECT_TRUE(verdict.starts_with("ok <0.") && verdict.ends_with("s>")) << verdict;
  }
  EXPECT_EQ(results.at("ignored_case"), "ignored, needs a network");
}

TEST(TerseFormatTest, OneCharacterPerCaseThenFailuresAndSummary) {
  const frame::RunResult result = RunDemo({"--format", "terse"});
  EXPECT_EQ(result.exit_code, 101);
  const std::vector<std::string> lines = Lines(result.stdout_bytes);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "running 9 tests");
  std::string characters = lines[1];
  // Cases end in any order, so the characters are sorted. In ASCII the dot comes before F and F
  // before i: three passed, five failed, one ignored.
  std::sort(characters.begin(), characters.end());
  EXPECT_EQ(characters, "...FFFFFi");
  EXPECT_TRUE(ResultLines(result.stdout_bytes).empty());
  EXPECT_NE(result.stdout_bytes.find("\n---- fails_by_fail ----\n"), std::string::npos);
  EXPECT_EQ(SummaryWithoutTime(result.stdout_bytes),
            "test result: FAILED. 3 passed; 5 failed; 1 ignored; 0 filtered out");
}

// The report cannot be written: the run must not pass for a success.
TEST(ReportOutputTest, UnwritableReportEndsNonZero) {
  // /dev/full is a Linux device on which every write fails for lack of space; systems without it
  // skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // The first command sends the report to the full device, the second closes standard output. exec
  // replaces the shell, so the exit status is the suite's own.
  for (const char* redirect :
       {"exec \"$0\" passes --exact > /dev/full", "exec \"$0\" passes --exact >&-"}) {
    // The word after the script becomes $0, which spares the script from quoting the suite's path.
    frame::Command command{"sh", {"-c", redirect, HARNESS_DEMO_SUITE}, {}, {}};
    const frame::RunResult result = frame::Run(command, std::chrono::seconds(60));
    // The selected case passes, so only the failed write can make the status non-zero.
    EXPECT_NE(result.exit_code, 0) << redirect;
    EXPECT_NE(result.stderr_bytes.find("could not write the report"), std::string::npos)
        << result.stderr_bytes;
  }
}

}  // namespace
}  // namespace harness_tests
