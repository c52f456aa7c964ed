// The flake hunter as its users meet it: the real suite against a fake tool
// that fails one run in twenty at random, and the rerun line it prints.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/shell_word.h"
#include "frame/process.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

// The exit status these tests expect from a run with a failed case; comparing with this exact
// number keeps a usage error or a crash from passing as a found flake.
constexpr int kSuiteFailed = 101;

// Equality covers all three fields, so comparing two vectors of these checks the order of the
// cases, their iterations and their verdicts in one step.
struct CaseRun {
  std::string name;
  int iteration;
  std::string verdict;
  bool operator==(const CaseRun&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CaseRun;
// a failed comparison then prints "golden_list_empty #3 FAILED" instead of raw bytes.
void PrintTo(const CaseRun& run, std::ostream* out) {
  *out << run.name << " #" << run.iteration << " " << run.verdict;
}

// The "test NAME (iteration K) ... VERDICT" lines in the order written (a
// run of one iteration says no iteration): with one thread, the order the
// cases started.
std::vector<CaseRun> CaseRuns(std::string_view report) {
  std::vector<CaseRun> runs;
  constexpr std::string_view kIteration = " (iteration ";
  std::size_t start = 0;
  while (start < report.size()) {
    // A last line without a newline makes find return npos, which min cuts to the report's size;
    // start then passes the end and the loop stops.
    const std::size_t end = std::min(report.find('\n', start), report.size());
    const std::string_view line = report.substr(start, end - start);
    start = end + 1;
    const std::size_t dots = line.find(" ... ");
    // Both checks are needed: "test result: ok." has the prefix too, but no " ... ".
    if (!line.starts_with("test ") || dots == line.npos) continue;
    std::string_view name = line.substr(5, dots - 5);
    // For "test a (iteration 3) ... ok" the name is still "a (iteration 3)" here and the verdict
    // "ok". Iteration 1 stands when the line names none.
    CaseRun run{"", 1, std::string(line.substr(dots + 5))};
    if (const std::size_t mark = name.find(kIteration); mark != name.npos) {
      const std::string_view number = name.substr(mark + kIteration.size());
      // Parsing stops at the closing parenthesis, so "3)" gives 3.
      std::from_chars(number.data(), number.data() + number.size(), run.iteration);
      name = name.substr(0, mark);
    }
    run.name = name;
    runs.push_back(std::move(run));
  }
  return runs;
}

// Takes its own copy, so the caller's runs keep their verdicts; the tests use it to turn what was
// seen into what is expected.
std::vector<CaseRun> WithVerdict(std::vector<CaseRun> runs, std::string_view verdict) {
  for (CaseRun& run : runs) run.verdict = verdict;
  return runs;
}

#ifndef _WIN32
// A line of the report pasted into a shell; the tool no longer flaky.
frame::RunResult Paste(const std::string& line) {
  // FAKE_DEZE_FLAKY is not set here, and the tool's path comes from the pasted line itself.
  frame::Command shell{"/bin/sh", {"-c", line}, {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", ""}}, {}};
  return frame::Run(shell, std::chrono::seconds(120));
}
#endif

TEST(FlakeHunt, AFlakyToolIsFoundAndTheRerunLineRepeatsItsStartOrder) {
  // Even a single case would pass all 200 iterations only about 35 times in a million (0.95 to the
  // power 200), so a hunt that finds nothing is no practical concern.
  const frame::RunResult hunt =
      RunSuite({"--repeat", "200", "--until-fail", "--shuffle", "--test-threads", "1"}, "",
               FAKE_DEZE_PATH, {{"FAKE_DEZE_FLAKY", "20"}});
  ASSERT_EQ(hunt.exit_code, kSuiteFailed) << hunt.stdout_bytes << hunt.stderr_bytes;
  const std::string report(hunt.stdout_bytes);
  const std::size_t cases = ListedNames().size();
  const std::string start =
      "running " + std::to_string(cases) + " tests, 200 times, shuffled with seed ";
  ASSERT_TRUE(report.starts_with(start)) << report;
  // The rest of the first line, kept as text because it is only ever spliced into other expected
  // text.
  const std::string seed = report.substr(start.size(), report.find('\n') - start.size());

  // One thread and --until-fail: the failed run is the last that started.
  const std::vector<CaseRun> runs = CaseRuns(report);
  ASSERT_FALSE(runs.empty()) << report;
  const CaseRun failed = runs.back();
  EXPECT_EQ(failed.verdict, "FAILED");
  const std::vector<CaseRun> before(runs.begin(), runs.end() - 1);
  // Setting every verdict to "ok" changes nothing only if all of them were "ok" already.
  EXPECT_EQ(WithVerdict(before, "ok"), before) << report;
  // Each iteration before it ran every case, one iteration after another.
  for (std::size_t index = 0; index < runs.size(); ++index) {
    // With 30 cases, indexes 0 to 29 belong to iteration 1 and index 30 opens iteration 2. Names
    // are left out, since the shuffle decides their order.
    EXPECT_EQ(runs[index].iteration, static_cast<int>(index / cases) + 1) << index;
  }
  EXPECT_NE(
      FailureBlock(report, failed.name + " (iteration " + std::to_string(failed.iteration) + ")")
          .find("fake deze: a flaky failure"),
      std::string::npos)
      << report;
  // The case ran once per iteration up to its failure, so the run count equals the failing
  // iteration: "7 runs, 1 failed (iteration 7; ...".
  EXPECT_NE(report.find("\n    " + failed.name + ": " + std::to_string(failed.iteration) +
                        (failed.iteration == 1 ? " run" : " runs") + ", 1 failed (iteration " +
                        std::to_string(failed.iteration) + "; seed " + seed + ")\n"),
            std::string::npos)
      << report;

  const std::string rerun = LineAfter(report, "rerun: ");
  // The repeat count shrinks from 200 to the failing iteration and is dropped when that is the
  // first; --until-fail is not carried over.
  EXPECT_EQ(rerun,
            "DEZE_BINARY=" + base::ShellWord(FAKE_DEZE_PATH) + " " +
                base::ShellWord(SuiteUnderTest()) + " --test-threads 1 --shuffle --seed " + seed +
                (failed.iteration > 1 ? " --repeat " + std::to_string(failed.iteration) : "") +
                " --exact " + failed.name);
#ifndef _WIN32
  // Pasted, it runs the failed case in every iteration up to its failure.
  const frame::RunResult again = Paste(rerun);
  EXPECT_EQ(again.exit_code, 0) << again.stdout_bytes << again.stderr_bytes;
  std::vector<CaseRun> expected;
  for (int iteration = 1; iteration <= failed.iteration; ++iteration) {
    expected.push_back({failed.name, iteration, "ok"});
  }
  EXPECT_EQ(CaseRuns(again.stdout_bytes), expected);

  // Its seed with every case starts them as the hunt did, up to the failure.
  const frame::RunResult whole = Paste(rerun.substr(0, rerun.find(" --exact ")));
  EXPECT_EQ(whole.exit_code, 0) << whole.stdout_bytes << whole.stderr_bytes;
  const std::vector<CaseRun> replayed = CaseRuns(whole.stdout_bytes);
  // The replay finishes the iteration in which the hunt stopped: with 30 cases and a failure at
  // the 5th start of iteration 3, it has 90 runs against 65. The assertion also keeps the iterator
  // range below within bounds.
  ASSERT_GE(replayed.size(), runs.size());
  EXPECT_EQ(std::vector<CaseRun>(replayed.begin(), replayed.begin() + runs.size()),
            WithVerdict(runs, "ok"));
#endif
}

TEST(FlakeHunt, WithoutUntilFailEveryIterationRunsAndTheCountsAddUp) {
  const frame::RunResult run = RunSuite({"--repeat", "20", "--exact", "golden_list_empty"}, "",
                                        FAKE_DEZE_PATH, {{"FAKE_DEZE_FLAKY", "2"}});
  const std::vector<CaseRun> runs = CaseRuns(run.stdout_bytes);
  ASSERT_EQ(runs.size(), 20u) << run.stdout_bytes;
  std::vector<int> failed;
  for (const CaseRun& case_run : runs) {
    if (case_run.verdict == "FAILED") failed.push_back(case_run.iteration);
  }
  // No thread count is given, so lines may come out of iteration order, while the summary lists
  // iterations ascending.
  std::sort(failed.begin(), failed.end());
  // One in two fails: all twenty passing is one chance in a million.
  ASSERT_FALSE(failed.empty()) << run.stdout_bytes;
  EXPECT_EQ(run.exit_code, kSuiteFailed);
  std::string listed;
  // The summary names at most ten iterations: failures in 3 and 7 give "3, 7", while twelve
  // failures give the first ten and then ", ...".
  for (std::size_t index = 0; index < std::min<std::size_t>(failed.size(), 10); ++index) {
    listed += (index == 0 ? "" : ", ") + std::to_string(failed[index]);
  }
  if (failed.size() > 10) listed += ", ...";
  EXPECT_NE(std::string(run.stdout_bytes)
                .find("\n    golden_list_empty: 20 runs, " + std::to_string(failed.size()) +
                      " failed (iteration" + (failed.size() == 1 ? " " : "s ") + listed + ")\n"),
            std::string::npos)
      << run.stdout_bytes;
}

TEST(RerunLine, KeepsTheTimeBoundThatMadeTheCaseFail) {
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty", "--timeout", "1"}, "hang_after_output");
  ASSERT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const std::string rerun = LineAfter(run.stdout_bytes, "rerun: ");
  // The line carries the time bound but not the injected fault, which is environment of the fake;
  // the paste below has to set it again.
  EXPECT_EQ(rerun, "DEZE_BINARY=" + base::ShellWord(FAKE_DEZE_PATH) + " " +
                       base::ShellWord(SuiteUnderTest()) +
                       " --timeout 1 --exact golden_list_empty");
#ifndef _WIN32
  // Pasted with the fault still on, it fails the same way.
  frame::Command shell{"/bin/sh", {"-c", rerun}, {{"FAKE_DEZE_FAULT", "hang_after_output"}}, {}};
  const frame::RunResult again = frame::Run(shell, std::chrono::seconds(120));
  EXPECT_EQ(again.exit_code, kSuiteFailed);
  // The exit status is the same for any failed case, so the message is what proves that the time
  // bound struck again.
  EXPECT_EQ(SplitBlock(FailureBlock(again.stdout_bytes, "golden_list_empty")).message,
            "failed to run zivo.zo list: timed out after 1 s")
      << again.stdout_bytes;
#endif
}

TEST(Help, NamesDezeBinaryAndTheToolTestedByDefault) {
  const frame::RunResult run = RunSuite({"--help"}, "");
  EXPECT_EQ(run.exit_code, 0);
  // The default shown is the real tool's path, not that of the fake used by the other tests.
  EXPECT_NE(std::string(run.stdout_bytes)
                .find("\n  DEZE_BINARY              the deze the cases run (default: the one "
                      "built\n                           with the suite, " +
                      std::string(DEZE_PATH) + ")\n"),
            std::string::npos)
      << run.stdout_bytes;
}

TEST(Selection, AFilterThatMatchesNoCaseIsNamedAndTheRunPasses) {
  // The name is a proper prefix of golden_list_empty, so a filter matching by prefix or substring
  // would select a case and fail this test.
  const frame::RunResult run = RunSuite({"--exact", "golden_list"}, "");
  EXPECT_EQ(run.exit_code, 0);
  // Compared whole, so any further line on standard error fails the test as well.
  EXPECT_EQ(run.stderr_bytes,
            "note: no case is named \"golden_list\": the filter selects nothing\n");
  EXPECT_TRUE(std::string(run.stdout_bytes).starts_with("running 0 tests\n")) << run.stdout_bytes;
}

}  // namespace
}  // namespace fault_tests
