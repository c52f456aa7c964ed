// The JUnit report of the demo suite, and of runs made up here, read back by
// a strict XML parser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "demo_run.h"
#include "harness/junit_file.h"
#include "harness/junit_stream.h"
#include "harness/timestamp_text.h"

namespace harness_tests {
namespace {

using nlohmann::json;

const char kFile[] = "tests/harness_tests/demo_suite.cpp";

json ParsedReport(const std::filesystem::path& path) { return ParsedJunitReport(path); }

const json& CaseNamed(const json& report, std::string_view name) {
  for (const json& test_case : report["suites"][0]["cases"]) {
    if (test_case["attributes"]["name"] == name) return test_case;
  }
  static const json kMissing;
  ADD_FAILURE() << "no testcase " << name;
  return kMissing;
}

std::vector<std::string> CaseNames(const json& report) {
  std::vector<std::string> names;
  for (const json& test_case : report["suites"][0]["cases"]) {
    names.push_back(test_case["attributes"]["name"]);
  }
  return names;
}

// "name iteration" of each testcase, in document order.
std::vector<std::string> CaseRuns(const json& report) {
  std::vector<std::string> runs;
  for (const json& test_case : report["suites"][0]["cases"]) {
    runs.push_back(test_case["attributes"]["name"].get<std::string>() + " " +
                   test_case["properties"].value("iteration", "-"));
  }
  return runs;
}

// The document without what differs between two runs of the same cases: the
// times and timestamps, and lines of nothing but spaces.
std::string Structure(const std::string& xml) {
  std::string structure;
  for (const std::string& line : Lines(xml)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    static const std::regex kTimes(" (time|timestamp)=\"[0-9.:TZ-]+\"");
    structure += std::regex_replace(line, kTimes, " $1=\"T\"") + "\n";
  }
  return structure;
}

TEST(JunitReportTest, DescribesEverySelectedCaseInTableOrder) {
  ScratchDirectory scratch;
  const auto option_file = scratch.path() / "option.xml";
  const auto environment_file = scratch.path() / "environment.xml";
  const frame::RunResult run =
      RunDemo({"--junit", option_file.string()}, {{"XML_OUTPUT_FILE", environment_file.string()}});
  ASSERT_EQ(run.exit_code, 101);
  EXPECT_EQ(ReadFile(option_file), ReadFile(environment_file));

  const json report = ParsedReport(option_file);
  EXPECT_EQ(report["tag"], "testsuites");
  ASSERT_EQ(report["suites"].size(), 1u);
  const json& suite = report["suites"][0]["attributes"];
  EXPECT_EQ(suite["name"], "harness_demo_suite");
  EXPECT_EQ(suite["tests"], "9");
  EXPECT_EQ(suite["failures"], "5");
  EXPECT_EQ(suite["skipped"], "1");
  EXPECT_GE(std::stod(suite["time"].get<std::string>()), 0.0);
  EXPECT_EQ(report["attributes"]["tests"], "9");

  EXPECT_EQ(CaseNames(report), (std::vector<std::string>{
                                   "expected_failure_fails", "fails_by_assert_eq", "fails_by_fail",
                                   "fails_with_markup", "ignored_case", "logs_and_passes", "passes",
                                   "throws_non_exception", "throws_runtime_error"}));
  for (const json& test_case : report["suites"][0]["cases"]) {
    // The program and the stem of the case's file, as CI servers group them.
    EXPECT_EQ(test_case["attributes"]["classname"], "harness_demo_suite.demo_suite");
    EXPECT_EQ(test_case["attributes"]["file"], kFile);
    EXPECT_GE(std::stod(test_case["attributes"]["time"].get<std::string>()), 0.0);
  }

  const json& passes = CaseNamed(report, "passes");
  EXPECT_EQ(passes["attributes"]["line"], "45");
  EXPECT_TRUE(passes["failure"].is_null());
  EXPECT_TRUE(passes["skipped"].is_null());
  EXPECT_TRUE(passes["system_out"].is_null());

  const json& ignored = CaseNamed(report, "ignored_case");
  EXPECT_EQ(ignored["skipped"]["message"], "needs a network");
  EXPECT_TRUE(ignored["failure"].is_null());

  // The kind of each failure, as its type.
  EXPECT_EQ(CaseNamed(report, "fails_by_fail")["failure"]["type"], "assertion");
  EXPECT_EQ(CaseNamed(report, "throws_runtime_error")["failure"]["type"], "exception");
  EXPECT_EQ(CaseNamed(report, "throws_non_exception")["failure"]["type"], "exception");

  const json& assert_eq = CaseNamed(report, "fails_by_assert_eq");
  EXPECT_EQ(assert_eq["failure"]["message"],
            "assertion `left == right` failed: exit code mismatch for list_empty");
  EXPECT_EQ(assert_eq["failure"]["type"], "assertion");
  EXPECT_EQ(assert_eq["failure"]["text"],
            "assertion `left == right` failed: exit code mismatch for list_empty\n"
            "  left: 1\n"
            " right: 0");
  EXPECT_EQ(assert_eq["system_out"], "command: deze live list\nstderr: \"oops\"\n");

  const json& plain = CaseNamed(report, "fails_by_fail");
  EXPECT_EQ(plain["failure"]["message"], "Failed to read golden: gone");
  EXPECT_EQ(plain["failure"]["text"], "Failed to read golden: gone\nsecond line");
  EXPECT_TRUE(plain["system_out"].is_null());
}

// Bytes that XML cannot hold arrive as \xHH, a carriage return as itself.
TEST(JunitReportTest, MarkupAndForbiddenCharactersSurviveAStrictParser) {
  ScratchDirectory scratch;
  const auto file = scratch.path() / "report.xml";
  RunDemo({"--junit", file.string(), "--exact", "fails_with_markup"});
  const json report = ParsedReport(file);
  const json& markup = CaseNamed(report, "fails_with_markup");
  const std::string first_line = "bad <tag> & \"quote\" 'apostrophe' ]]> \\x01 \\xff\r\tend";
  EXPECT_EQ(markup["failure"]["message"], first_line);
  EXPECT_EQ(markup["failure"]["text"], first_line + "\nsecond line");
  EXPECT_EQ(markup["system_out"], "log <b> & ]]> \\x02 \\xfe\r end\n");
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", as a time point.
std::chrono::system_clock::time_point FromTimestamp(const std::string& text) {
  static const std::regex kForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(text, kForm)) << text;
  using namespace std::chrono;
  const year_month_day date{year(std::stoi(text.substr(0, 4))),
                            month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                            day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
  return sys_days(date) + hours(std::stoi(text.substr(11, 2))) +
         minutes(std::stoi(text.substr(14, 2))) + seconds(std::stoi(text.substr(17, 2))) +
         milliseconds(std::stoi(text.substr(20, 3)));
}

TEST(UtcTimestampTest, IsIso8601InUtcToTheMillisecond) {
  using namespace std::chrono;
  EXPECT_EQ(harness::UtcTimestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(harness::UtcTimestamp(sys_days(2024y / February / 29) + 23h + 59min + 59s + 999ms),
            "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(harness::UtcTimestamp(sys_days(2026y / December / 1) + 7h + 5min + 3s + 42ms + 999us),
            "2026-12-01T07:05:03.042Z");
}

// Where and when the run was made, on the testsuite; when each case began,
// on its testcase (an ignored case never began).
TEST(JunitReportTest, SaysWhenAndWhereTheRunAndEachCaseWereMade) {
  ScratchDirectory scratch;
  const auto file = scratch.path() / "report.xml";
  const auto before =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  RunDemo({"--junit", file.string()});
  const auto after = std::chrono::system_clock::now();
  const json report = ParsedReport(file);
  const json& suite = report["suites"][0]["attributes"];
  const auto started = FromTimestamp(suite["timestamp"]);
  EXPECT_LE(before, started);
  EXPECT_LE(started, after);
#ifndef _WIN32
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(suite["hostname"], host);
#else
  EXPECT_NE(suite["hostname"], "");
#endif
  for (const json& test_case : report["suites"][0]["cases"]) {
    const json& attributes = test_case["attributes"];
    if (attributes["name"] == "ignored_case") {
      EXPECT_FALSE(attributes.contains("timestamp"));
      continue;
    }
    const auto case_started = FromTimestamp(attributes["timestamp"]);
    EXPECT_LE(started, case_started) << attributes["name"];
    EXPECT_LE(case_started, after) << attributes["name"];
  }
}

// Each shard's testsuite is named for it, so that reports of several shards
// stay apart; the classnames stay those of the whole suite.
TEST(JunitReportTest, AShardNamesItsTestsuite) {
  ScratchDirectory scratch;
  const auto by_option = scratch.path() / "by_option.xml";
  RunDemo({"--junit", by_option.string(), "--shard", "1/4"});
  const auto by_variables = scratch.path() / "by_variables.xml";
  RunDemo({"--junit", by_variables.string()},
          {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}});
  const auto whole = scratch.path() / "whole.xml";
  RunDemo({"--junit", whole.string(), "--exact", "passes"});
  EXPECT_EQ(ParsedReport(by_option)["suites"][0]["attributes"]["name"],
            "harness_demo_suite (shard 1/4)");
  EXPECT_EQ(ParsedReport(by_variables)["suites"][0]["attributes"]["name"],
            "harness_demo_suite (shard 2/3)");
  EXPECT_EQ(ParsedReport(whole)["suites"][0]["attributes"]["name"], "harness_demo_suite");
  EXPECT_EQ(ParsedReport(by_option)["suites"][0]["cases"][0]["attributes"]["classname"],
            "harness_demo_suite.demo_suite");
}

TEST(JunitClassnameTest, IsTheProgramAndTheStemOfTheCasesFile) {
  const harness::JunitSuite suite{.name = "s (shard 0/2)", .program = "s"};
  struct Row {
    std::string_view file;
    std::string classname;
  };
  for (const Row& row :
       {Row{"tests/razada_zeze/cases/empty_state_cases.cpp", "s.empty_state_cases"},
        Row{"cases.cpp", "s.cases"}, Row{"a.b/c.test.cpp", "s.c"}, Row{"", "s"}}) {
    const harness::SourceSite site{.file = row.file};
    const harness::TestCase test_case{.name = "n", .site = &site};
    EXPECT_EQ(harness::JunitClassname(suite, test_case), row.classname) << row.file;
  }
}

TEST(JunitReportTest, CasesLeftOutByNameOrShardDoNotAppear) {
  ScratchDirectory scratch;
  const auto by_name = scratch.path() / "by_name.xml";
  RunDemo({"--junit", by_name.string(), "pass"});
  EXPECT_EQ(CaseNames(ParsedReport(by_name)),
            (std::vector<std::string>{"logs_and_passes", "passes"}));

  const auto by_shard = scratch.path() / "by_shard.xml";
  RunDemo({"--junit", by_shard.string(), "--shard", "1/4"});
  EXPECT_EQ(CaseNames(ParsedReport(by_shard)),
            (std::vector<std::string>{"fails_by_assert_eq", "logs_and_passes"}));
}

// Checked before any case runs: a report that cannot be written is known at
// once, not after a long run that printed "test result: ok.".
TEST(JunitReportTest, APathThatCannotBeCreatedIsAUsageErrorBeforeAnyCaseRuns) {
  ScratchDirectory scratch;
  const auto file_as_directory = scratch.path() / "plain_file";
  base::WriteFileBytes(file_as_directory, "");
  for (const auto& path : {file_as_directory / "report.xml", file_as_directory / "sub" / "r.xml"}) {
    const frame::RunResult run = RunDemo({"--junit", path.string(), "--exact", "passes"});
    EXPECT_EQ(run.exit_code, 2) << path;
    EXPECT_EQ(run.stdout_bytes, "") << path;
    EXPECT_NE(run.stderr_bytes.find(path.string() + ": Not a directory"), std::string::npos)
        << run.stderr_bytes;
  }
  // The runner's variable is checked the same way.
  const frame::RunResult run = RunDemo(
      {"--exact", "passes"}, {{"XML_OUTPUT_FILE", (file_as_directory / "env.xml").string()}});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.stdout_bytes, "");
}

// One file named by the option and by the runner's variable is this run's
// own: written once, not refused as another run's.
TEST(JunitReportTest, AFileNamedTwiceIsWrittenOnce) {
  ScratchDirectory scratch;
  const auto file = scratch.path() / "report.xml";
  const frame::RunResult run =
      RunDemo({"--junit", file.string(), "--exact", "passes"},
              {{"XML_OUTPUT_FILE", (scratch.path() / "." / "report.xml").string()}});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes;
  EXPECT_EQ(CaseNames(ParsedReport(file)), std::vector<std::string>{"passes"});
}

TEST(JunitReportTest, MissingParentDirectoriesAreCreated) {
  ScratchDirectory scratch;
  const auto file = scratch.path() / "missing" / "twice" / "report.xml";
  const frame::RunResult run = RunDemo({"--junit", file.string(), "--exact", "passes"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes;
  EXPECT_EQ(CaseNames(ParsedReport(file)), std::vector<std::string>{"passes"});
}

// A report that is created but cannot be written to the end still fails the run.
TEST(JunitReportTest, AFileThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const frame::RunResult run = RunDemo({"--junit", "/dev/full", "--exact", "passes"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.stderr_bytes.find("could not write the JUnit report to /dev/full: "),
            std::string::npos)
      << run.stderr_bytes;
}

// A FIFO at `path`, read whole by another thread: opening it blocks until
// both ends are open.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << path_ << ": " << std::strerror(errno);
    }
    content_ = std::async(std::launch::async, [this] { return base::ReadFileBytes(path_); });
  }
  ~FifoReader() {
    if (content_.valid()) AwaitReader();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // What was written, once the writer has closed the FIFO.
  std::string Take() {
    AwaitReader();
    return content_.get();
  }

 private:
  // Called once the writer is gone. A writer that never opened the FIFO is
  // stood in for, so that a reader waiting for one ends all the same; to a
  // reader that has its writer's bytes, one more writer adds nothing.
  void AwaitReader() {
    while (content_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }

  std::filesystem::path path_;
  std::future<std::string> content_;
};

// Of a repeated run, the testcase elements come by iteration, then in table
// order, however the threads ended them; the ignored case once, among the
// first iteration's, without an iteration of its own. A regular file gets them as the cases end, a
// FIFO (which cannot seek) at the end: the documents agree.
TEST(JunitReportTest, ARepeatedRunIsOrderedByIterationThenTableInAFileAndAFifo) {
  ScratchDirectory scratch;
  const std::vector<std::string> args = {"--repeat", "3",      "--test-threads", "2",
                                         "--exact",  "passes", "fails_by_fail",  "ignored_case"};
  const auto file = scratch.path() / "report.xml";
  std::vector<std::string> file_args = args;
  file_args.insert(file_args.end(), {"--junit", file.string()});
  const frame::RunResult file_run = RunDemo(file_args);
  EXPECT_EQ(file_run.exit_code, 101) << file_run.stderr_bytes;

  const auto fifo = scratch.path() / "report.fifo";
  FifoReader reader(fifo);
  std::vector<std::string> fifo_args = args;
  fifo_args.insert(fifo_args.end(), {"--junit", fifo.string()});
  const frame::RunResult fifo_run = RunDemo(fifo_args);
  EXPECT_EQ(fifo_run.exit_code, 101) << fifo_run.stderr_bytes;
  const std::string from_fifo = reader.Take();
  base::WriteFileBytes(scratch.path() / "from_fifo.xml", from_fifo);

  const std::string from_file = ReadFile(file);
  EXPECT_TRUE(from_file.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites "))
      << from_file;
  EXPECT_TRUE(from_file.ends_with("  </testsuite>\n</testsuites>\n")) << from_file;
  EXPECT_EQ(Structure(from_file), Structure(from_fifo)) << from_file << from_fifo;
  for (const auto& path : {file, scratch.path() / "from_fifo.xml"}) {
    const json report = ParsedReport(path);
    EXPECT_EQ(CaseRuns(report), (std::vector<std::string>{"fails_by_fail 1", "ignored_case -",
                                                          "passes 1", "fails_by_fail 2", "passes 2",
                                                          "fails_by_fail 3", "passes 3"}))
        << path;
    for (const json& counted : {report["attributes"], report["suites"][0]["attributes"]}) {
      EXPECT_EQ(counted["tests"], "7") << path;
      EXPECT_EQ(counted["failures"], "3") << path;
      EXPECT_EQ(counted["errors"], "0") << path;
      EXPECT_EQ(counted["skipped"], "1") << path;
    }
  }
}

// The stream, driven here as a scheduler would, in an order that threads can
// give: an iteration waits for its slowest case, and an interrupt's cases are
// placed among those that ended.
constexpr harness::SourceSite kSite{
    .file = "t.cpp", .start_line = 1, .start_column = 1, .end_line = 1, .end_column = 1};
constexpr harness::TestCase Case(std::string_view name) {
  return {.name = name, .body = [](harness::RunContext&) {}, .site = &kSite};
}
constexpr std::array kTable = {Case("alpha"), Case("beta")};
const harness::TestCase* const kAlpha = &kTable[0];
const harness::TestCase* const kBeta = &kTable[1];

const harness::JunitSuite kMadeUpSuite{.name = "made_up", .program = "made_up"};

harness::CaseResult Ended(const harness::TestCase* test_case, int iteration,
                          harness::Verdict verdict = harness::Verdict::kPassed,
                          std::string message = {}) {
  harness::CaseResult result;
  result.test_case = test_case;
  result.iteration = iteration;
  result.verdict = verdict;
  result.message = std::move(message);
  return result;
}

TEST(JunitStreamTest, HoldsAnIterationUntilItsSlowestCaseEnds) {
  struct Row {
    const char* what;
    bool interrupted;
    const char* errors;
  };
  for (const Row& row : {Row{"ended", false, "0"}, Row{"interrupted", true, "2"}}) {
    ScratchDirectory scratch;
    const auto path = scratch.path() / "report.xml";
    std::vector<harness::JunitFile> files;
    files.push_back(harness::JunitFile::Create(path.string()));
    harness::JunitStream stream(kMadeUpSuite, true, files);
    // alpha 1 runs on one thread while the other gets through beta 1, then
    // iteration 2.
    stream.CaseStarted(1);
    stream.CaseStarted(1);
    stream.CaseEnded(Ended(kBeta, 1));
    stream.CaseStarted(2);
    stream.CaseEnded(Ended(kAlpha, 2, harness::Verdict::kFailed, "second"));
    stream.CaseStarted(2);
    std::optional<harness::JunitInterruption> interruption;
    if (row.interrupted) {
      interruption = harness::JunitInterruption{"interrupted by SIGINT before it ended",
                                                {{kAlpha, 1}, {kBeta, 2}}};
    } else {
      stream.CaseEnded(Ended(kBeta, 2));
      stream.CaseEnded(Ended(kAlpha, 1, harness::Verdict::kFailed, "first"));
    }
    harness::RunSummary summary;
    summary.failed = row.interrupted ? 1 : 2;
    EXPECT_TRUE(stream.Finish(summary, interruption)) << row.what;

    const json report = ParsedReport(path);
    EXPECT_EQ(CaseRuns(report),
              (std::vector<std::string>{"alpha 1", "beta 1", "alpha 2", "beta 2"}))
        << row.what;
    const json& suite = report["suites"][0]["attributes"];
    EXPECT_EQ(suite["tests"], "4") << row.what;
    EXPECT_EQ(suite["errors"], row.errors) << row.what;
    const json& cases = report["suites"][0]["cases"];
    if (row.interrupted) {
      EXPECT_EQ(cases[0]["error"]["message"], "interrupted by SIGINT before it ended");
      EXPECT_EQ(cases[3]["error"]["message"], "interrupted by SIGINT before it ended");
      EXPECT_EQ(cases[2]["failure"]["message"], "second");
    } else {
      EXPECT_EQ(cases[0]["failure"]["message"], "first");
      EXPECT_EQ(cases[2]["failure"]["message"], "second");
    }
  }
}

// An iteration whose cases have all ended, and after which another started,
// is in the file before the run ends: the run does not keep it.
TEST(JunitStreamTest, WritesAnEndedIterationBeforeTheRunEnds) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "report.xml";
  std::vector<harness::JunitFile> files;
  files.push_back(harness::JunitFile::Create(path.string()));
  harness::JunitStream stream(kMadeUpSuite, true, files);
  const std::string long_message(std::size_t{1} << 20, 'x');
  for (int iteration = 1; iteration <= 3; ++iteration) {
    stream.CaseStarted(iteration);
    stream.CaseEnded(Ended(kAlpha, iteration, harness::Verdict::kFailed, long_message));
  }
  stream.CaseStarted(4);
  // Each ended iteration holds two megabytes (the message twice); the
  // buffer of the C library holds far less.
  EXPECT_GE(std::filesystem::file_size(path), 3 * long_message.size());
  stream.CaseEnded(Ended(kAlpha, 4));
  harness::RunSummary summary;
  summary.failed = 3;
  EXPECT_TRUE(stream.Finish(summary));
  EXPECT_EQ(CaseRuns(ParsedReport(path)),
            (std::vector<std::string>{"alpha 1", "alpha 2", "alpha 3", "alpha 4"}));
}

}  // namespace
}  // namespace harness_tests
