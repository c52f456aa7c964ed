// The suite's command line as its users meet it, through the real suite run
// against the fake tool: the time bound, colour, and the line that reruns the
// failed cases.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "frame/process.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

// The exit code of a suite run in which a case failed; a usage error exits with 2 and a passing
// run with 0, so the tests can tell the three apart.
constexpr int kSuiteFailed = 101;
// The byte that opens a terminal colour sequence. Searching for it alone shows that a report holds
// no colour at all, whichever code would follow.
constexpr std::string_view kEscape = "\x1b";

// The fake sleeps for 60 s, far beyond the bound of 1 s but within the 120 s that RunSuite grants
// the suite. A suite that ignored --timeout would therefore still come back, and fail here on its
// message.
TEST(TimeBound, TimeoutOneEndsACaseWhoseToolSleeps) {
  const frame::RunResult run = RunSuite({"--exact", "golden_list_empty", "--timeout", "1"}, "",
                                        FAKE_DEZE_PATH, {{"FAKE_DEZE_SLEEP", "60"}});
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, "golden_list_empty"));
  EXPECT_EQ(failure.message, "failed to run zivo.zo list: timed out after 1 s");
  EXPECT_NE(failure.log.find("time bound: 1 s"), std::string::npos) << failure.log;
}

TEST(TimeBound, ATimedOutCaseShowsWhatTheToolWroteBeforeIt) {
  // Five seconds leave the tool time to write both streams before the bound ends it; with a
  // shorter bound a slow machine might cut it off before the output this test looks for.
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty", "--timeout", "5"}, "hang_after_output");
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, "golden_list_empty"));
  EXPECT_EQ(failure.message, "failed to run zivo.zo list: timed out after 5 s");
  // Each stream is "stdout before the hang" or its stderr twin, 22 characters and a line feed,
  // hence 23 bytes. The pattern also fixes the order: the cause, then stderr, then stdout.
  EXPECT_TRUE(MatchesPattern(failure.log,
                             "{*}run error: timed out after 5 s\n"
                             "what the tool wrote before its run was given up:\n"
                             "stderr (23 bytes):\n  | stderr before the hang\n{*}"
                             "stdout (23 bytes):\n  | stdout before the hang\n{*}"))
      << failure.log;
}

// One tool that never stops writing. The args go behind the case's name on the command line, and a
// row with none of them checks the default limit.
struct OutputLimitRow {
  std::string fault;
  std::vector<std::string> args;
  std::string case_name;
  std::string message;
  std::string stream_line;  // the log's heading of the stream that went past
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row; without it a failed row would be printed as raw bytes.
void PrintTo(const OutputLimitRow& row, std::ostream* out) { *out << row.message; }

class OutputLimit : public testing::TestWithParam<OutputLimitRow> {};

// A tool that writes without end ends its case once a stream reaches the
// limit; the log shows the head and tail of what was kept.
TEST_P(OutputLimit, EndsTheCaseWithItsRunFailureMessage) {
  const OutputLimitRow& row = GetParam();
  std::vector<std::string> args = {"--exact", row.case_name};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const frame::RunResult run = RunSuite(args, row.fault);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, row.case_name));
  EXPECT_EQ(failure.message, row.message);
  // The stream's heading must be followed directly by its first bytes, and the note of what was
  // left out must stand between two runs of y. Only 4000 characters of the log are printed on
  // failure, as it may be very large if the cut did not work.
  EXPECT_TRUE(
      MatchesPattern(failure.log, "{*}what the tool wrote before its run was given up:\n{*}" +
                                      row.stream_line + "\n  | yyy{*}bytes left out{*}yyy\n{*}"))
      << failure.log.substr(0, 4000);
  // Only the head and the tail of the stream.
  EXPECT_LT(run.stdout_bytes.size(), 64u * 1024);
}

// The messages show both ways of writing a limit: 268435456 is 256 * 1048576 and reads 256 MiB,
// while 100000 is no multiple of 1024 and stays in bytes. The rows also give --max-output both
// with a space and with an equals sign. They are named by index because a message holds spaces,
// which a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Streams, OutputLimit,
    testing::Values(OutputLimitRow{"stdout_forever",
                                   {},
                                   "golden_list_empty",
                                   "failed to run zivo.zo list: standard output exceeded 256 MiB",
                                   "stdout (268435456 bytes):"},
                    OutputLimitRow{"stdout_forever",
                                   {"--max-output", "1048576"},
                                   "golden_list_empty",
                                   "failed to run zivo.zo list: standard output exceeded 1 MiB",
                                   "stdout (1048576 bytes):"},
                    OutputLimitRow{"stderr_forever",
                                   {"--max-output=100000"},
                                   "pick_spec_zero_agents_emits_prompt_new",
                                   "pick-spec failed: standard error exceeded 100000 bytes",
                                   "stderr (100000 bytes):"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// The label becomes the test's name, so it must be unique and made of letters, digits and
// underscores.
struct ColorRow {
  std::string label;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  bool colored;
};

class Colour : public testing::TestWithParam<ColorRow> {};

// The report goes to a pipe here: only --color always or CLICOLOR_FORCE colour
// it, and never the JSON events.
TEST_P(Colour, OnlyWhereAskedFor) {
  // The fault breaks the first case and leaves the second passing, so that a single report holds
  // both a red and a green verdict.
  std::vector<std::string> args = {"--exact", "golden_list_empty", "golden_list_psyches_empty"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // RunSuite blanks NO_COLOR and CLICOLOR_FORCE unless the row sets them, so the outcome does not
  // depend on the terminal settings of whoever runs the tests.
  const frame::RunResult run =
      RunSuite(args, "list_exit_code_off_by_one", FAKE_DEZE_PATH, GetParam().env);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stderr_bytes;
  if (!GetParam().colored) {
    EXPECT_EQ(run.stdout_bytes.find(kEscape), std::string::npos) << run.stdout_bytes;
    return;
  }
  const std::string report(run.stdout_bytes);
  // 32 is green, 31 red, 1 bold, and 0 resets. The reset comes before the line feed, so colour
  // never runs into the next line.
  EXPECT_NE(report.find("test golden_list_psyches_empty ... \x1b[32mok\x1b[0m\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("test golden_list_empty ... \x1b[31mFAILED\x1b[0m\n"), std::string::npos)
      << report;
  // The labels of the equality report stand apart; the values do not change.
  EXPECT_NE(report.find("\n  \x1b[1mleft:\x1b[0m 1\n \x1b[1mright:\x1b[0m 0\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed;"),
            std::string::npos)
      << report;
}

// Together the rows fix the precedence: an explicit always or never beats both variables, under
// auto NO_COLOR beats CLICOLOR_FORCE, a CLICOLOR_FORCE of 0 does not force, and JSON stays plain
// even under always.
INSTANTIATE_TEST_SUITE_P(
    Choices, Colour,
    testing::Values(ColorRow{"auto_into_a_pipe", {}, {}, false},
                    ColorRow{"always", {"--color", "always"}, {}, true},
                    ColorRow{
                        "always_wins_over_no_color", {"--color=always"}, {{"NO_COLOR", "1"}}, true},
                    ColorRow{"never", {"--color", "never"}, {{"CLICOLOR_FORCE", "1"}}, false},
                    ColorRow{"clicolor_force", {}, {{"CLICOLOR_FORCE", "1"}}, true},
                    ColorRow{"clicolor_force_zero", {}, {{"CLICOLOR_FORCE", "0"}}, false},
                    ColorRow{"no_color_wins_over_force",
                             {"--color", "auto"},
                             {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}},
                             false},
                    ColorRow{"json_never", {"--color", "always", "--format", "json"}, {}, false}),
    [](const auto& info) { return info.param.label; });

// A plain TEST can share the name Colour with the fixture, because the parameterised tests are
// registered as Choices/Colour.
TEST(Colour, TerseCharactersAreColouredToo) {
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty", "--format", "terse", "--color", "always"}, "");
  EXPECT_TRUE(run.stdout_bytes.starts_with("running 1 test\n\x1b[32m.\x1b[0m\n"))
      << run.stdout_bytes;
}

TEST(Colour, BadChoiceIsAUsageError) {
  const frame::RunResult run = RunSuite({"--color", "sometimes"}, "");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.stderr_bytes.starts_with(
      "error: invalid value for --color: \"sometimes\" (expected auto, always or never)\n"))
      << run.stderr_bytes;
}

TEST(RerunLine, NamesExactlyTheFailedCasesAndTheToolAndRunsThemWhenPasted) {
  // Without --exact the filters are parts of names: pick_spec_one selects
  // pick_spec_one_offline_agent_emits_auto. The rerun line has to turn them into full names, and
  // to drop golden_list_empty, which passes under this fault.
  const frame::RunResult run =
      RunSuite({"--test-threads", "1", "golden_list_empty", "pick_spec_one", "pick_spec_zero"},
               "kind_capitalised");
  ASSERT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes;
  const std::string rerun = LineAfter(run.stdout_bytes, "rerun: ");
  EXPECT_EQ(rerun, "DEZE_BINARY=" + std::string(FAKE_DEZE_PATH) + " " + SuiteUnderTest() +
                       " --test-threads 1 --exact pick_spec_one_offline_agent_emits_auto "
                       "pick_spec_zero_agents_emits_prompt_new");
#ifndef _WIN32
  // Pasted into a shell (the fault still on), it runs those two again.
  frame::Command shell{"/bin/sh", {"-c", rerun}, {{"FAKE_DEZE_FAULT", "kind_capitalised"}}, {}};
  // The rerun line carries the tool's path but not the fault, which is why the shell gets
  // FAKE_DEZE_FAULT in its environment; without it the two cases would not fail again.
  const frame::RunResult again = frame::Run(shell, std::chrono::seconds(120));
  EXPECT_EQ(again.exit_code, kSuiteFailed);
  EXPECT_TRUE(again.stdout_bytes.starts_with("running 2 tests\n")) << again.stdout_bytes;
  // Rerunning the rerun gives the same line, so options and names survive being pasted any number
  // of times.
  EXPECT_EQ(LineAfter(again.stdout_bytes, "rerun: "), rerun);
#endif
}

TEST(RerunLine, AbsentWhenEveryCasePasses) {
  const frame::RunResult run = RunSuite({"pick_spec"}, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stdout_bytes.find("rerun:"), std::string::npos) << run.stdout_bytes;
}

}  // namespace
}  // namespace fault_tests
