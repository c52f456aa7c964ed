// The demo suite run as a child with the flake hunter's options: repeated
// runs in every report, stopping at a failure, and what a selection that
// matches nothing says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

using nlohmann::json;

// The "test NAME ... VERDICT" lines, in the order they were written.
std::vector<std::string> TestLines(std::string_view report) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(report)) {
    // The summary line also begins with "test ", so it has to be left out by name.
    if (line.starts_with("test ") && !line.starts_with("test result:")) lines.push_back(line);
  }
  return lines;
}

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One thread makes the order of the lines fixed, so the whole list can be compared.
TEST(RepeatTest, EveryRunIsReportedAndEachCaseIsTalliedOnce) {
  const frame::RunResult run =
      RunDemo({"--repeat", "3", "--test-threads", "1", "--exact", "passes", "fails_by_fail"});
  EXPECT_EQ(run.exit_code, 101);
  const std::string out(run.stdout_bytes);
  EXPECT_TRUE(out.starts_with("running 2 tests, 3 times\n")) << out;
  // The cases come in the suite's order, not in that of the arguments, and an iteration is
  // finished before the next begins.
  EXPECT_EQ(
      TestLines(out),
      (std::vector<std::string>{
          "test fails_by_fail (iteration 1) ... FAILED", "test passes (iteration 1) ... ok",
          "test fails_by_fail (iteration 2) ... FAILED", "test passes (iteration 2) ... ok",
          "test fails_by_fail (iteration 3) ... FAILED", "test passes (iteration 3) ... ok"}));
  // The failure is told once, from its first run; the counts tell the rest.
  EXPECT_EQ(Count(out, "Failed to read golden: gone"), 1u) << out;
  EXPECT_NE(out.find("\n---- fails_by_fail (iteration 1) ----\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nruns per case:\n"
                     "    fails_by_fail: 3 runs, 3 failed (iterations 1, 2, 3)\n"
                     "    passes: 3 runs, 0 failed\n"),
            std::string::npos)
      << out;
  // No --repeat stands before --exact, though iterations 2 and 3 failed as well: the failure shown
  // is that of iteration 1, which a single run reaches.
  EXPECT_NE(out.find("--test-threads 1 --exact fails_by_fail\n"), std::string::npos) << out;
  // Passed and failed count runs, 2 cases by 3 iterations making 6, while filtered out counts
  // cases: 7 and the 2 selected are the demo's 9.
  EXPECT_EQ(SummaryWithoutTime(out),
            "test result: FAILED. 3 passed; 3 failed; 0 ignored; "
            "7 filtered out");
}

TEST(RepeatTest, ShuffledRunsSayTheirSeedAtTheStartAndInTheTally) {
  const frame::RunResult run =
      RunDemo({"--repeat", "2", "--shuffle", "--seed", "8812", "--exact", "fails_by_fail"});
  const std::string out(run.stdout_bytes);
  EXPECT_TRUE(out.starts_with("running 1 test, 2 times, shuffled with seed 8812\n")) << out;
  EXPECT_NE(out.find("    fails_by_fail: 2 runs, 2 failed (iterations 1, 2; seed 8812)\n"),
            std::string::npos)
      << out;
  // The rerun line needs the seed as well as --shuffle, or it would draw another order.
  EXPECT_NE(out.find(" --shuffle --seed 8812 --exact fails_by_fail\n"), std::string::npos) << out;
  // Drawn when not given, and said all the same.
  const std::string drawn(RunDemo({"--shuffle", "--exact", "passes"}).stdout_bytes);
  // The text ends before the number, which differs from run to run.
  EXPECT_TRUE(drawn.starts_with("running 1 test, shuffled with seed ")) << drawn;
}

// The runs are shuffled and the thread count is left open, so events may come in any order. They
// are therefore gathered by name and event, and the iterations sorted before the comparison.
TEST(RepeatTest, JsonEventsAndTheJunitReportCarryTheIteration) {
  ScratchDirectory scratch;
  const std::filesystem::path junit = scratch.path() / "report.xml";
  const frame::RunResult run =
      RunDemo({"--repeat", "2", "--shuffle", "--seed", "5", "--format", "json", "--junit",
               junit.string(), "--exact", "passes", "fails_by_fail"});
  std::vector<json> events;
  // Each line of standard output has to be JSON by itself: parse throws on anything else, which
  // fails the test.
  for (const std::string& line : Lines(run.stdout_bytes)) events.push_back(json::parse(line));
  // Reading front() of an empty vector is undefined, so the test stops here if there are no
  // events.
  ASSERT_GE(events.size(), 2u);
  // JSON objects compare by content, whatever the order of their keys, and one key more or less
  // makes them unequal.
  EXPECT_EQ(events.front(), json::parse(R"({"type":"suite","event":"started","test_count":2,
                                            "iterations":2,"seed":5})"));
  std::map<std::string, std::vector<int>> iterations;  // "name event" -> iterations
  std::vector<json> tallies;
  for (const json& event : events) {
    if (event["type"] != "test") continue;
    // A tally sums up all the runs of a case and has no iteration of its own, so it is set aside
    // before the check below.
    if (event["event"] == "tally") {
      tallies.push_back(event);
      continue;
    }
    // The check must come first and end the test: reading a key that a const object lacks is
    // undefined.
    ASSERT_TRUE(event.contains("iteration")) << event;
    iterations[event["name"].get<std::string>() + " " + event["event"].get<std::string>()]
        .push_back(event["iteration"]);
  }
  for (auto& [key, seen] : iterations) std::sort(seen.begin(), seen.end());
  EXPECT_EQ(iterations, (std::map<std::string, std::vector<int>>{{"fails_by_fail failed", {1, 2}},
                                                                 {"fails_by_fail started", {1, 2}},
                                                                 {"passes ok", {1, 2}},
                                                                 {"passes started", {1, 2}}}));
  // The tallies are compared unsorted: they have to come in the suite's order even when the runs
  // were shuffled.
  EXPECT_EQ(tallies,
            (std::vector<json>{json::parse(R"({"type":"test","event":"tally","name":"fails_by_fail",
                                                "runs":2,"failed":2,"failed_iterations":[1,2]})"),
                               json::parse(R"({"type":"test","event":"tally","name":"passes",
                                                "runs":2,"failed":0,"failed_iterations":[]})")}));
  const std::string xml = ReadFile(junit);
  // Two cases by two iterations make four elements. The closing tags are not counted, as they
  // begin with "</".
  EXPECT_EQ(Count(xml, "<testcase"), 4u) << xml;
  for (const char* testcase : {"name=\"fails_by_fail\"", "name=\"passes\""}) {
    EXPECT_EQ(Count(xml, testcase), 2u) << xml;
  }
  EXPECT_EQ(Count(xml, "<property name=\"iteration\" value=\"1\"/>"), 2u) << xml;
  EXPECT_EQ(Count(xml, "<property name=\"iteration\" value=\"2\"/>"), 2u) << xml;
}

// With one thread no other case is under way when the failure comes, so what was started is exact.
TEST(FailFastTest, NoCaseStartsAfterTheFirstFailure) {
  const frame::RunResult run = RunDemo({"--fail-fast", "--test-threads", "1"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(TestLines(run.stdout_bytes),
            (std::vector<std::string>{"test ignored_case ... ignored, needs a network",
                                      "test expected_failure_fails ... ok",
                                      "test fails_by_assert_eq ... FAILED"}));
  // The four counts and the runs not started add up to the whole demo: 1 + 1 + 1 + 0 + 6 = 9
  // cases.
  EXPECT_EQ(SummaryWithoutTime(run.stdout_bytes),
            "test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 filtered out; 6 runs not "
            "started after a failure");
}

TEST(UntilFailTest, StopsRepeatingAtTheFirstFailure) {
  const frame::RunResult run = RunDemo({"--repeat", "50", "--until-fail", "--test-threads", "1",
                                        "--exact", "passes", "fails_by_fail"});
  // fails_by_fail comes first in the suite, so not even the first run of passes is started. Of 50
  // times 2 runs one was made, which leaves the 99 below.
  EXPECT_EQ(TestLines(run.stdout_bytes),
            (std::vector<std::string>{"test fails_by_fail (iteration 1) ... FAILED"}));
  EXPECT_NE(run.stdout_bytes.find("; 99 runs not started after a failure; "), std::string::npos)
      << run.stdout_bytes;
}

// One command line and what it must write to standard error; an empty note means that nothing may
// be written there.
struct UnmatchedFilter {
  std::string_view name;  // the row's test name
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string note;  // standard error
};

// GoogleTest finds this by the type's namespace and shows the note for a failing row; without it
// the row would be printed as raw bytes.
void PrintTo(const UnmatchedFilter& row, std::ostream* out) { *out << row.note; }

class UnmatchedFilterTest : public testing::TestWithParam<UnmatchedFilter> {};

TEST_P(UnmatchedFilterTest, IsNamedOnStandardErrorAndTheStatusStays) {
  const frame::RunResult run = RunDemo(GetParam().args, GetParam().env);
  // The whole stream is compared, so a second note or a stray warning fails the row too.
  EXPECT_EQ(run.stderr_bytes, GetParam().note);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes;
}

// A filter is noted only if it matches no case by itself: "pass" with --skip "pass" ends up with
// no case, yet stays silent because the filter did match. Each filter is judged alone, so the typo
// is named although "passes" beside it selects a case. An escape byte has to come out as the four
// characters \x1b, or it would act on the terminal that shows the note.
INSTANTIATE_TEST_SUITE_P(
    Filters, UnmatchedFilterTest,
    testing::Values(
        UnmatchedFilter{"exact_near_name",
                        {"--exact", "pass"},
                        {},
                        "note: no case is named \"pass\": the filter selects nothing\n"
                        "note: did you mean passes?\n"},
        UnmatchedFilter{"exact_near_name_listing",
                        {"--list", "--exact", "pass"},
                        {},
                        "note: no case is named \"pass\": the filter selects nothing\n"
                        "note: did you mean passes?\n"},
        UnmatchedFilter{"substring_typo",
                        {"pases"},
                        {},
                        "note: no case name contains \"pases\": the filter selects nothing\n"
                        "note: did you mean passes?\n"},
        UnmatchedFilter{"control_characters_escaped",
                        {"passes", "typo\x1b[2J"},
                        {},
                        "note: no case name contains \"typo\\x1b[2J\": the filter selects "
                        "nothing\n"},
        UnmatchedFilter{"exact_match_says_nothing", {"--exact", "passes"}, {}, ""},
        UnmatchedFilter{"skipped_match_says_nothing", {"pass", "--skip", "pass"}, {}, ""},
        UnmatchedFilter{"runner_filter",
                        {"passes"},
                        {{"TESTBRIDGE_TEST_ONLY", "nothing"}},
                        "note: no case name contains \"nothing\": TESTBRIDGE_TEST_ONLY selects "
                        "nothing\n"}),
    test_support::RowName{});

// --no-tests says what a run with no case to run means: it passes (the
// default), passes with a warning, or fails; a run with cases is untouched.
TEST(NoTestsTest, AnEmptyRunPassesWarnsOrFailsAsAsked) {
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    // Only the end is compared, as notes on the filter may stand before it. An empty text fits any
    // output, so the row that has one checks the exit code.
    std::string stderr_end;
  };
  const Row rows[] = {
      {{"--exact", "nothing"}, 0, "selects nothing\n"},
      {{"--exact", "nothing", "--no-tests", "pass"}, 0, "selects nothing\n"},
      {{"--exact", "nothing", "--no-tests", "warn"},
       0,
       "selects nothing\nwarning: no case to run\n"},
      {{"--exact", "nothing", "--no-tests", "fail"},
       101,
       "selects nothing\nerror: no case to run (--no-tests fail)\n"},
      // Only an ignored case selected, and not run: nothing to run either.
      {{"--exact", "ignored_case", "--no-tests", "fail"},
       101,
       "error: no case to run (--no-tests fail)\n"},
      {{"--exact", "passes", "--no-tests", "fail"}, 0, ""},
  };
  for (const Row& row : rows) {
    const frame::RunResult run = RunDemo(row.args);
    // The arguments are printed with a failure because the rows have no names, and the loop goes
    // on to the next row.
    EXPECT_EQ(run.exit_code, row.exit_code) << testing::PrintToString(row.args);
    EXPECT_TRUE(std::string(run.stderr_bytes).ends_with(row.stderr_end))
        << testing::PrintToString(row.args) << run.stderr_bytes;
  }
  // A word other than pass, warn and fail is refused; which non-zero status it gives is left open.
  EXPECT_NE(RunDemo({"--no-tests", "never"}).exit_code, 0);
}

}  // namespace
}  // namespace harness_tests
