// SIGINT and SIGTERM sent to a running suite: clean-ups run, the running
// cases are named, and the suite exits with 128 plus the signal's number.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bounded_wait.h"
#include "demo_run.h"
#include "process_end.h"
#include "row_name.h"

namespace harness_tests {
namespace {

namespace fs = std::filesystem;

// Generous: the cases are ready within milliseconds.
constexpr auto kReadyTimeout = std::chrono::seconds(20);

// Waits until every file in `names` exists in `directory`.
::testing::AssertionResult WaitForFiles(const fs::path& directory,
                                        const std::vector<std::string>& names) {
  return test_support::WaitUntil(
      "the files of the cases being ready",
      [&] {
        for (const std::string& name : names) {
          if (!fs::exists(directory / name)) return false;
        }
        return true;
      },
      kReadyTimeout);
}

pid_t PidIn(const fs::path& file) { return static_cast<pid_t>(std::stol(ReadFile(file))); }

std::vector<std::string> WorkDirectoriesLeft(const fs::path& scratch) {
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("work_")) left.push_back(name);
  }
  return left;
}

std::future<frame::RunResult> StartSuite(
    const ScratchDirectory& scratch, std::vector<std::string> args,
    std::vector<std::pair<std::string, std::string>> more_env = {}) {
  return std::async(std::launch::async,
                    [&scratch, args = std::move(args), more_env = std::move(more_env)] {
                      std::vector<std::pair<std::string, std::string>> env = {
                          {"INTERRUPT_DEMO_SCRATCH", scratch.path().string()},
                          {"TEST_PREMATURE_EXIT_FILE", (scratch.path() / "premature").string()}};
                      env.insert(env.end(), more_env.begin(), more_env.end());
                      return RunSuite(INTERRUPT_DEMO_SUITE, args, std::move(env));
                    });
}

struct InterruptCase {
  std::string_view name;  // the row's test name
  int signal;
  int exit_status;
  std::string signal_name;
  std::string format;
};

void PrintTo(const InterruptCase& interrupt, std::ostream* out) {
  *out << interrupt.signal_name << ", format " << interrupt.format;
}

class InterruptTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, CleansUpNamesTheRunningCasesAndExits) {
  ScratchDirectory scratch;
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--skip", "cleanup_hangs", "--format", GetParam().format});
  ASSERT_TRUE(
      WaitForFiles(scratch.path(), {"ready_waits_on_child", "ready_waits_on_its_own", "child_pid",
                                    "work_waits_on_child", "work_waits_on_its_own"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_waits_on_child"), GetParam().signal), 0);
  const frame::RunResult result = run.get();

  EXPECT_EQ(result.exit_code, GetParam().exit_status) << result.stderr_bytes;
  EXPECT_EQ(WorkDirectoriesLeft(scratch.path()), std::vector<std::string>{});
  EXPECT_TRUE(
      test_support::WaitUntilProcessEnds(PidIn(scratch.path() / "child_pid"), kReadyTimeout));
  // The run did not end normally, and says so to a surrounding runner.
  EXPECT_TRUE(fs::exists(scratch.path() / "premature"));

  const std::string_view out = result.stdout_bytes;
  if (GetParam().format == "json") {
    std::vector<nlohmann::json> events;
    for (const std::string& line : Lines(out)) events.push_back(nlohmann::json::parse(line));
    for (const char* name : {"waits_on_child", "waits_on_its_own"}) {
      const nlohmann::json interrupted = {
          {"type", "test"}, {"event", "interrupted"}, {"name", name}};
      EXPECT_NE(std::find(events.begin(), events.end(), interrupted), events.end()) << out;
    }
    EXPECT_EQ(events.back(), (nlohmann::json{{"type", "suite"},
                                             {"event", "interrupted"},
                                             {"signal", GetParam().signal_name}}));
  } else {
    EXPECT_NE(
        out.find("\ninterrupted by " + GetParam().signal_name + "; cases that did not end:\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\n    waits_on_child\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    waits_on_its_own\n"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    testing::Values(InterruptCase{"sigint_pretty", SIGINT, 130, "SIGINT", "pretty"},
                    InterruptCase{"sigterm_pretty", SIGTERM, 143, "SIGTERM", "pretty"},
                    InterruptCase{"sigint_json", SIGINT, 130, "SIGINT", "json"}),
    test_support::RowName{});

// CI keeps what finished: the cases that ended with their verdicts, the ones
// still running as errors, the cases not yet started left out.
TEST(InterruptedJunitTest, HoldsTheEndedCasesAndTheInterruptedOnes) {
  ScratchDirectory scratch;
  const fs::path report = scratch.path() / "reports" / "junit.xml";
  // One thread: ends_at_once has ended, and its end has reached the harness,
  // before waits_on_child starts.
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--test-threads", "1", "--junit", report.string(), "--exact",
                           "ends_at_once", "waits_on_child", "waits_on_its_own"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_waits_on_child"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_waits_on_child"), SIGINT), 0);
  const frame::RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;

  frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, report.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(parse, std::chrono::seconds(60));
  ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  const nlohmann::json summary = nlohmann::json::parse(parsed.stdout_bytes);
  const nlohmann::json& suite = summary["suites"][0];
  EXPECT_EQ(suite["attributes"]["tests"], "2");
  EXPECT_EQ(suite["attributes"]["failures"], "1");
  EXPECT_EQ(suite["attributes"]["errors"], "1");
  ASSERT_EQ(suite["cases"].size(), 2u);
  EXPECT_EQ(suite["cases"][0]["attributes"]["name"], "ends_at_once");
  EXPECT_EQ(suite["cases"][0]["failure"]["message"], "a finished case's failure");
  EXPECT_EQ(suite["cases"][1]["attributes"]["name"], "waits_on_child");
  EXPECT_EQ(suite["cases"][1]["error"]["message"], "interrupted by SIGINT before it ended");
  EXPECT_EQ(suite["cases"][1]["error"]["type"], "interrupted");
  EXPECT_TRUE(suite["cases"][1]["failure"].is_null());
}

// Once the report's reader has gone, the run stops as at an interrupt, and
// the JUnit report holds the same: the cases that ended with their verdicts
// and, as stopped, exactly those still running.
TEST(ReaderGoneJunitTest, HoldsTheEndedCasesAndTheStoppedOnes) {
  ScratchDirectory scratch;
  const fs::path report = scratch.path() / "junit.xml";
  // One thread: ends_at_once has ended before waits_on_its_own starts. The
  // reader leaves once it has read that start; the next event of the run,
  // its note of a slow case, finds it gone.
  const frame::RunResult result = RunSuite(
      "bash",
      {"-c",
       R"(set -o pipefail; "$0" "$@" | grep -q -m 1 '"event":"started","name":"waits_on_its_own"')",
       INTERRUPT_DEMO_SUITE, "--test-threads", "1", "--format", "json", "--slow-after", "1",
       "--junit", report.string(), "--exact", "ends_at_once", "waits_on_its_own"},
      {{"INTERRUPT_DEMO_SCRATCH", scratch.path().string()}});
  EXPECT_EQ(result.exit_code, 101) << result.stderr_bytes;
  EXPECT_EQ(result.stderr_bytes,
            "error: could not write the report to standard output: Broken pipe; the run stopped\n");
  EXPECT_EQ(WorkDirectoriesLeft(scratch.path()), std::vector<std::string>{});

  const nlohmann::json summary = ParsedJunitReport(report);
  const nlohmann::json& suite = summary["suites"][0];
  EXPECT_EQ(suite["attributes"]["tests"], "2");
  EXPECT_EQ(suite["attributes"]["failures"], "1");
  EXPECT_EQ(suite["attributes"]["errors"], "1");
  ASSERT_EQ(suite["cases"].size(), 2u) << summary;
  EXPECT_EQ(suite["cases"][0]["attributes"]["name"], "ends_at_once");
  EXPECT_EQ(suite["cases"][0]["failure"]["message"], "a finished case's failure");
  EXPECT_EQ(suite["cases"][1]["attributes"]["name"], "waits_on_its_own");
  EXPECT_EQ(suite["cases"][1]["error"]["message"],
            "stopped before it ended: standard output could not be written");
  EXPECT_EQ(suite["cases"][1]["error"]["type"], "stopped");
}

// In a repeated run, an interrupted case is named with its iteration, as
// every other line of the run names it.
TEST(InterruptedRepeatTest, NamesTheIterationOfTheCaseItCaught) {
  ScratchDirectory scratch;
  const fs::path report = scratch.path() / "junit.xml";
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--repeat", "3", "--test-threads", "1", "--junit", report.string(),
                           "--exact", "waits_on_child"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_waits_on_child"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_waits_on_child"), SIGINT), 0);
  const frame::RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;
  EXPECT_NE(result.stdout_bytes.find("\ninterrupted by SIGINT; cases that did not end:\n"
                                     "    waits_on_child (iteration 1)\n"),
            std::string::npos)
      << result.stdout_bytes;
  const std::string xml = ReadFile(report);
  EXPECT_NE(
      xml.find(
          "<properties><property name=\"iteration\" value=\"1\"/></properties>\n"
          "      <error message=\"interrupted by SIGINT before it ended\" type=\"interrupted\"/>"),
      std::string::npos)
      << xml;
}

// Of a repeated run, the iterations that ended are in the JUnit file before
// the one the interrupt caught, its ended and its running cases in table order.
TEST(InterruptedRepeatTest, TheJunitReportHoldsTheEndedIterationsAndTheCaughtOne) {
  ScratchDirectory scratch;
  const fs::path report = scratch.path() / "junit.xml";
  // One thread: the second iteration's waits_in_its_second_run starts after
  // everything before it has ended.
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--repeat", "3", "--test-threads", "1", "--junit", report.string(),
                           "--exact", "ends_at_once", "waits_in_its_second_run"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_waits_in_its_second_run"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_waits_in_its_second_run"), SIGINT), 0);
  const frame::RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;

  frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, report.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(parse, std::chrono::seconds(60));
  ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  const nlohmann::json summary = nlohmann::json::parse(parsed.stdout_bytes);
  for (const nlohmann::json& counted :
       {summary["attributes"], summary["suites"][0]["attributes"]}) {
    EXPECT_EQ(counted["tests"], "4");
    EXPECT_EQ(counted["failures"], "2");
    EXPECT_EQ(counted["errors"], "1");
    EXPECT_EQ(counted["skipped"], "0");
  }
  const nlohmann::json& cases = summary["suites"][0]["cases"];
  ASSERT_EQ(cases.size(), 4u) << parsed.stdout_bytes;
  const std::vector<std::pair<std::string, std::string>> runs = {{"ends_at_once", "1"},
                                                                 {"waits_in_its_second_run", "1"},
                                                                 {"ends_at_once", "2"},
                                                                 {"waits_in_its_second_run", "2"}};
  for (std::size_t index = 0; index < runs.size(); ++index) {
    EXPECT_EQ(cases[index]["attributes"]["name"], runs[index].first) << index;
    EXPECT_EQ(cases[index]["properties"]["iteration"], runs[index].second) << index;
  }
  EXPECT_EQ(cases[0]["failure"]["message"], "a finished case's failure");
  EXPECT_TRUE(cases[1]["failure"].is_null());
  EXPECT_TRUE(cases[1]["error"].is_null());
  EXPECT_EQ(cases[2]["failure"]["message"], "a finished case's failure");
  EXPECT_EQ(cases[3]["error"]["message"], "interrupted by SIGINT before it ended");
}

// Once every case has ended, an interrupt finds none running: the suite
// ends at once all the same, with the signal's status, says why in one line
// on standard error and leaves the report it had written as it was.
TEST(InterruptAfterTheCasesTest, EndsAtOnceSayingNoCaseWasRunning) {
  ScratchDirectory scratch;
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--exact", "ends_at_once"}, {{"INTERRUPT_DEMO_HOLD_AT_END", "1"}});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_run_ended"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_run_ended"), SIGTERM), 0);
  const frame::RunResult result = run.get();

  EXPECT_EQ(result.exit_code, 143) << result.stderr_bytes;
  EXPECT_EQ(result.stderr_bytes, "interrupted by SIGTERM; no case was running\n");
  EXPECT_EQ(result.stdout_bytes, "running 1 test\ntest ends_at_once ... FAILED\n");
  EXPECT_TRUE(fs::exists(scratch.path() / "premature"));
}

// An owner still removing its own directory when the interrupt comes stays
// its one remover: the teardown waits for it, then finds nothing to name.
TEST(InterruptedRemovalTest, TheTeardownWaitsForAnOwnerRemovingItsOwn) {
  ScratchDirectory scratch;
  std::future<frame::RunResult> run = StartSuite(scratch, {"--exact", "removes_its_own"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_removes_its_own"}));
  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_removes_its_own"), SIGINT), 0);
  const frame::RunResult result = run.get();

  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;
  EXPECT_TRUE(fs::exists(scratch.path() / "owner_done"));
  EXPECT_FALSE(fs::exists(scratch.path() / "removed_under_owner"));
  EXPECT_EQ(WorkDirectoriesLeft(scratch.path()), std::vector<std::string>{});
  EXPECT_EQ(result.stdout_bytes.find("could not remove"), std::string::npos) << result.stdout_bytes;
}

// Two runs never write one report: the second is refused before any case
// starts and leaves the first's file as it was, which ends whole.
TEST(JunitLockTest, ASecondRunWritingTheSameReportIsRefused) {
  ScratchDirectory scratch;
  const fs::path report = scratch.path() / "s.xml";
  std::future<frame::RunResult> first =
      StartSuite(scratch, {"--junit", report.string(), "--exact", "waits_on_its_own"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_waits_on_its_own"}));
  const std::string before = ReadFile(report);
  const frame::RunResult second = RunDemo({"--junit", report.string(), "--exact", "passes"});
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.stdout_bytes, "");
  EXPECT_EQ(second.stderr_bytes, "error: another run is writing " + report.string() + "\n");
  EXPECT_EQ(ReadFile(report), before);

  ASSERT_EQ(::kill(PidIn(scratch.path() / "ready_waits_on_its_own"), SIGINT), 0);
  const frame::RunResult result = first.get();
  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;
  frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, report.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(parse, std::chrono::seconds(60));
  ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  const nlohmann::json cases = nlohmann::json::parse(parsed.stdout_bytes)["suites"][0]["cases"];
  ASSERT_EQ(cases.size(), 1u) << parsed.stdout_bytes;
  EXPECT_EQ(cases[0]["attributes"]["name"], "waits_on_its_own");
  EXPECT_EQ(cases[0]["error"]["message"], "interrupted by SIGINT before it ended");
}

// Whichever removal comes first, the one that hangs is reported and the other
// is still made.
TEST(SecondInterruptTest, EndsAtOnceWhileACleanUpHangs) {
  ScratchDirectory scratch;
  std::future<frame::RunResult> run =
      StartSuite(scratch, {"--exact", "cleanup_hangs", "waits_on_its_own"});
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"ready_cleanup_hangs", "ready_waits_on_its_own"}));
  const pid_t suite = PidIn(scratch.path() / "ready_cleanup_hangs");
  ASSERT_EQ(::kill(suite, SIGINT), 0);
  ASSERT_TRUE(WaitForFiles(scratch.path(), {"cleanup_started"}));
  ASSERT_EQ(::kill(suite, SIGINT), 0);
  // Without the second interrupt the suite would hang until the run's bound.
  const frame::RunResult result = run.get();
  EXPECT_EQ(result.exit_code, 130) << result.stderr_bytes;
  EXPECT_NE(result.stdout_bytes.find("\nsecond interrupt: could not remove " +
                                     (scratch.path() / "hanging").string() + "\n"),
            std::string::npos)
      << result.stdout_bytes;
  EXPECT_EQ(WorkDirectoriesLeft(scratch.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace harness_tests
