// --retries: a failed case run is tried again, afresh; a pass after a failure
// is reported as flaky in every format, and only a run whose every try failed
// fails the suite. The demo's cases fail or pass by the files of their
// directory, so each test starts from a fresh one.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "demo_run.h"

namespace harness_tests {
namespace {

using nlohmann::json;

// A run of the retry demo with a directory of its own for the cases' files.
class RetryRun {
 public:
  // The child has ended by the time the constructor returns, so the reports and the cases' files
  // can be read at once. The directory is a member so that they stay readable as long as the
  // object lives.
  explicit RetryRun(std::vector<std::string> args) {
    result_ =
        RunSuite(RETRY_DEMO_SUITE, std::move(args), {{"RETRY_DEMO_DIR", scratch_.path().string()}});
  }

  const frame::RunResult& result() const { return result_; }
  std::string out() const { return std::string(result_.stdout_bytes.view()); }
  // How many tries the case had: its file has a line for each.
  std::size_t Tries(const std::string& name) const {
    return Lines(ReadFile(scratch_.path() / name)).size();
  }
  std::filesystem::path Path(const std::string& name) const { return scratch_.path() / name; }

 private:
  ScratchDirectory scratch_;
  frame::RunResult result_;
};

// Throws on a line that is not JSON, so stray text on standard output fails the calling test.
std::vector<json> JsonEvents(std::string_view out) {
  std::vector<json> events;
  for (const std::string& line : Lines(out)) events.push_back(json::parse(line));
  return events;
}

// Takes events of the case and of the suite alike, in the order they were written; one without an
// "event" key is passed over instead of throwing.
std::vector<json> EventsOf(const std::vector<json>& events, std::string_view kind) {
  std::vector<json> found;
  for (const json& event : events) {
    if (event.value("event", "") == kind) found.push_back(event);
  }
  return found;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

TEST(RetryTest, APassAfterAFailureIsFlakyInTheTextReports) {
  // Two retries allow three tries. The case passes on its second, so the third is not used and its
  // file has two lines.
  RetryRun pretty({"--retries", "2", "--exact", "fails_on_first_try", "passes"});
  EXPECT_EQ(pretty.result().exit_code, 0) << pretty.out() << pretty.result().stderr_bytes;
  EXPECT_EQ(pretty.Tries("fails_on_first_try"), 2u);
  EXPECT_EQ(pretty.Tries("passes"), 1u);
  const std::string out = pretty.out();
  // "of 3" counts the tries allowed, while the heading "try 1 of 2" further down counts the tries
  // made.
  EXPECT_TRUE(Contains(out, "test fails_on_first_try ... FAILED, trying again (try 2 of 3)\n"))
      << out;
  EXPECT_TRUE(Contains(out, "test fails_on_first_try ... FLAKY (passed on try 2 of 3)\n")) << out;
  EXPECT_TRUE(Contains(out, "test passes ... ok\n")) << out;
  // The failed try is shown, so the flake can be hunted, and named in the rerun line.
  EXPECT_TRUE(Contains(out,
                       "\nflaky:\n\n---- fails_on_first_try, try 1 of 2 ----\n"
                       "the first try fails\nsecond line\ncase log:\nthe first try\n"
                       "\nflaky:\n    fails_on_first_try (passed on try 2)\n"))
      << out;
  // The rerun line names the case though the suite passed, and leaves out --retries, as a retry
  // would let the case pass again.
  EXPECT_TRUE(Contains(out, " --exact fails_on_first_try\n")) << out;
  EXPECT_FALSE(Contains(out, "--retries")) << out;
  EXPECT_FALSE(Contains(out, "\nfailures:\n")) << out;
  // The flaky run is one of the 2 passed, not a third: 2 passed and 2 filtered out are the demo's
  // 4 cases.
  EXPECT_EQ(SummaryWithoutTime(out),
            "test result: ok. 2 passed (1 flaky); 0 failed; 0 ignored; 2 filtered out");

  // With --nocapture the failed try's log is shown as the try ends.
  RetryRun nocapture({"--retries", "1", "--nocapture", "--exact", "fails_on_first_try"});
  EXPECT_TRUE(Contains(nocapture.out(),
                       "test fails_on_first_try ... FAILED, trying again (try 2 of 2)\n"
                       "the first try\n"))
      << nocapture.out();

  RetryRun terse({"--retries", "1", "--format", "terse", "--test-threads", "1", "--exact",
                  "fails_on_first_try", "passes"});
  EXPECT_EQ(terse.result().exit_code, 0);
  // One character for each run, not for each try: three tries were made, and "f" stands for the
  // whole flaky run. One thread keeps the two characters in order.
  EXPECT_TRUE(terse.out().starts_with("running 2 tests\nf.\n")) << terse.out();
  EXPECT_EQ(SummaryWithoutTime(terse.out()),
            "test result: ok. 2 passed (1 flaky); 0 failed; 0 ignored; 2 filtered out");
}

TEST(RetryTest, APassAfterAFailureIsFlakyInJsonAndJunit) {
  // The report needs a directory that is there before the run, since the run makes its own only
  // when it is constructed.
  ScratchDirectory scratch;
  const auto report = scratch.path() / "report.xml";
  RetryRun json_run({"--retries", "2", "--format", "json", "--exact", "fails_on_first_try",
                     "--junit", report.string()});
  EXPECT_EQ(json_run.result().exit_code, 0) << json_run.result().stderr_bytes;
  const std::vector<json> events = JsonEvents(json_run.out());
  const std::vector<json> retries = EventsOf(events, "retry");
  // Stops the test before the element is read, as indexing an empty vector is undefined.
  ASSERT_EQ(retries.size(), 1u) << json_run.out();
  EXPECT_EQ(retries[0]["name"], "fails_on_first_try");
  // The number is that of the try about to start, while the message and the log are those of the
  // try that has just failed.
  EXPECT_EQ(retries[0]["try"], 2);
  EXPECT_EQ(retries[0]["message"], "the first try fails\nsecond line");
  EXPECT_EQ(retries[0]["log"], "the first try\n");
  EXPECT_EQ(retries[0]["file"], "tests/harness_tests/retry_demo_suite.cpp");
  const std::vector<json> ok = EventsOf(events, "ok");
  ASSERT_EQ(ok.size(), 2u) << json_run.out();  // the case's, then the suite's
  // In a case's event "flaky" is a truth value; in the suite's event below it is a count.
  EXPECT_EQ(ok[0]["flaky"], true);
  EXPECT_EQ(ok[0]["tries"], 2);
  EXPECT_EQ(ok[1]["type"], "suite");
  EXPECT_EQ(ok[1]["flaky"], 1);
  EXPECT_EQ(ok[1]["failed"], 0);

  const json parsed = ParsedJunitReport(report);
  EXPECT_EQ(parsed["attributes"]["failures"], "0");
  EXPECT_EQ(parsed["attributes"]["tests"], "1");
  const json& testcase = parsed["suites"][0]["cases"][0];
  // The failed try must not show up as a failure of the case, or the report would contradict its
  // own count of 0.
  EXPECT_TRUE(testcase["failure"].is_null());
  ASSERT_EQ(testcase["flaky_failures"].size(), 1u);
  const json& flaky = testcase["flaky_failures"][0];
  // The message is the first line only; the text has the whole of it.
  EXPECT_EQ(flaky["message"], "the first try fails");
  EXPECT_EQ(flaky["type"], "assertion");
  EXPECT_EQ(flaky["text"], "the first try fails\nsecond line");
  EXPECT_EQ(flaky["system_out"], "the first try\n");
  // A failed try is listed under flaky_failures if the run passed in the end and under
  // rerun_failures if it did not, so one of the two lists is empty here.
  EXPECT_TRUE(testcase["rerun_failures"].empty());
}

TEST(RetryTest, ARunThatFailsEveryTryFailsTheSuite) {
  ScratchDirectory scratch;
  const auto report = scratch.path() / "report.xml";
  RetryRun pretty(
      {"--retries", "2", "--exact", "fails_every_try", "passes", "--junit", report.string()});
  EXPECT_EQ(pretty.result().exit_code, 101);
  // One first try and two retries.
  EXPECT_EQ(pretty.Tries("fails_every_try"), 3u);
  const std::string out = pretty.out();
  EXPECT_TRUE(Contains(out, "test fails_every_try ... FAILED, trying again (try 2 of 3)\n")) << out;
  EXPECT_TRUE(Contains(out, "test fails_every_try ... FAILED, trying again (try 3 of 3)\n")) << out;
  // The last try announces no further one; its line gives the number of tries instead.
  EXPECT_TRUE(Contains(out, "test fails_every_try ... FAILED (3 tries)\n")) << out;
  // The failure shown is that of the last try.
  EXPECT_TRUE(Contains(out, "\n---- fails_every_try, try 3 of 3 ----\nfails every time\n")) << out;
  EXPECT_FALSE(Contains(out, "\nflaky:\n")) << out;
  // Three failed tries count as one failed run.
  EXPECT_EQ(SummaryWithoutTime(out),
            "test result: FAILED. 1 passed; 1 failed; 0 ignored; 2 filtered out");

  const json parsed = ParsedJunitReport(report);
  EXPECT_EQ(parsed["attributes"]["failures"], "1");
  const json& testcase = parsed["suites"][0]["cases"][0];
  EXPECT_EQ(testcase["attributes"]["name"], "fails_every_try");
  EXPECT_EQ(testcase["failure"]["message"], "fails every time");
  EXPECT_EQ(testcase["failure"]["type"], "assertion");
  EXPECT_EQ(testcase["system_out"], "a try that fails\n");
  // Of the three tries one is the failure itself, so two are left for this list.
  ASSERT_EQ(testcase["rerun_failures"].size(), 2u);
  for (const json& rerun : testcase["rerun_failures"]) {
    EXPECT_EQ(rerun["message"], "fails every time");
    EXPECT_EQ(rerun["type"], "assertion");
    EXPECT_EQ(rerun["text"], "fails every time\nsecond line");
  }
  EXPECT_TRUE(testcase["flaky_failures"].empty());

  RetryRun json_run({"--retries", "1", "--format", "json", "--exact", "fails_every_try"});
  const std::vector<json> events = JsonEvents(json_run.out());
  // A retry event is written between two tries, so two tries give one event.
  EXPECT_EQ(EventsOf(events, "retry").size(), 1u);
  const std::vector<json> failed = EventsOf(events, "failed");
  ASSERT_EQ(failed.size(), 2u) << json_run.out();  // the case's, then the suite's
  EXPECT_EQ(failed[0]["tries"], 2);
  // The suite's event has no "flaky" key at all when no run was flaky, rather than a 0.
  EXPECT_FALSE(failed[1].contains("flaky"));
}

// Without retries nothing of them shows: one try, no retry event, no rerun
// element, the reports as they were.
TEST(RetryTest, NoRetriesIsOneTryAndTheReportsOfBefore) {
  ScratchDirectory scratch;
  const auto report = scratch.path() / "report.xml";
  // Leaving the option out and giving 0 must come to the same.
  for (const std::vector<std::string>& retries :
       {std::vector<std::string>{}, std::vector<std::string>{"--retries", "0"}}) {
    std::vector<std::string> args = {
        "--format",           "json",    "--exact",      "fails_every_try",
        "fails_on_first_try", "--junit", report.string()};
    args.insert(args.end(), retries.begin(), retries.end());
    // Each turn gets a new directory, so the marker of the first turn is not there and
    // fails_on_first_try fails again in the second. Only the report's path is shared, and it is
    // read before the next turn writes it.
    RetryRun run(args);
    EXPECT_EQ(run.result().exit_code, 101);
    EXPECT_EQ(run.Tries("fails_every_try"), 1u);
    EXPECT_EQ(run.Tries("fails_on_first_try"), 1u);
    for (const json& event : JsonEvents(run.out())) {
      EXPECT_NE(event["event"], "retry") << event;
      EXPECT_FALSE(event.contains("tries")) << event;
      EXPECT_FALSE(event.contains("flaky")) << event;
    }
    const json parsed = ParsedJunitReport(report);
    // Both selected cases fail when they have a single try, so each element must have a failure.
    for (const json& testcase : parsed["suites"][0]["cases"]) {
      EXPECT_TRUE(testcase["rerun_failures"].empty());
      EXPECT_TRUE(testcase["flaky_failures"].empty());
      EXPECT_FALSE(testcase["failure"].is_null());
    }
  }
  RetryRun pretty({"--exact", "fails_every_try"});
  EXPECT_TRUE(Contains(pretty.out(), "test fails_every_try ... FAILED\n")) << pretty.out();
  // "tries" and "trying" are looked for in the whole output, so a count or an announcement
  // anywhere in it fails the test.
  EXPECT_FALSE(Contains(pretty.out(), "tries")) << pretty.out();
  EXPECT_FALSE(Contains(pretty.out(), "trying")) << pretty.out();
}

// --fail-fast stops only at a run that failed every try; under --repeat each
// iteration's run has tries of its own.
TEST(RetryTest, FailFastAndRepeatCountRunsNotTries) {
  // On one thread fails_on_first_try runs before passes. If its failed first try counted for
  // --fail-fast, passes would not start and would have no line in its file.
  RetryRun fail_fast({"--retries", "1", "--fail-fast", "--test-threads", "1", "--exact",
                      "fails_on_first_try", "passes"});
  EXPECT_EQ(fail_fast.result().exit_code, 0) << fail_fast.out();
  EXPECT_EQ(fail_fast.Tries("passes"), 1u);

  RetryRun repeated(
      {"--retries", "1", "--repeat", "3", "--test-threads", "1", "--exact", "fails_on_first_try"});
  EXPECT_EQ(repeated.result().exit_code, 0) << repeated.out();
  // The iterations share one directory and so one marker: the first needs two tries, the second
  // and third find the marker and pass at once, 2 + 1 + 1 = 4.
  EXPECT_EQ(repeated.Tries("fails_on_first_try"), 4u);
  EXPECT_TRUE(Contains(repeated.out(), "    fails_on_first_try: 3 runs, 0 failed, 1 flaky\n"))
      << repeated.out();
  EXPECT_TRUE(Contains(repeated.out(),
                       "test fails_on_first_try (iteration 1) ... FLAKY (passed on try 2 of 2)\n"))
      << repeated.out();
  // A rerun line is written for a flaky run even though no run failed.
  EXPECT_TRUE(Contains(repeated.out(), "\nrerun: ")) << repeated.out();
}

#ifndef _WIN32
// A timeout is a failure like any other: tried again, and its kind is
// "timeout".
TEST(RetryTest, ATimedOutTryIsTriedAgain) {
  ScratchDirectory scratch;
  const auto report = scratch.path() / "report.xml";
  // The bound of 1 s ends the first try long before its 30 s sleep is over. The case writes its
  // marker before it sleeps, so the second try finds it and returns at once.
  RetryRun run({"--retries", "1", "--timeout", "1", "--exact", "times_out_on_first_try", "--junit",
                report.string()});
  EXPECT_EQ(run.result().exit_code, 0) << run.out();
  // The cut-off try is counted too, because the case adds its line before it waits.
  EXPECT_EQ(run.Tries("times_out_on_first_try"), 2u);
  const json parsed = ParsedJunitReport(report);
  const json& testcase = parsed["suites"][0]["cases"][0];
  ASSERT_EQ(testcase["flaky_failures"].size(), 1u);
  // The type sets a timeout apart from a failed check, which is reported as "assertion".
  EXPECT_EQ(testcase["flaky_failures"][0]["type"], "timeout");
  EXPECT_EQ(testcase["flaky_failures"][0]["message"],
            "failed to run sleep 30: timed out after 1 s");
}
#endif

}  // namespace
}  // namespace harness_tests
