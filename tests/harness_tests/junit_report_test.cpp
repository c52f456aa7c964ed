// The JUnit report of the demo suite, read back by a strict XML parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "demo_run.h"

namespace harness_tests {
namespace {

using nlohmann::json;

const char kFile[] = "tests/harness_tests/demo_suite.cpp";

// The report as junit_summary.py reads it; fails the test when the file does
// not parse.
json ParsedReport(const std::filesystem::path& path) {
  frame::Command command{"python3", {JUNIT_SUMMARY_SCRIPT, path.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(command, std::chrono::seconds(60));
  EXPECT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  return json::parse(parsed.stdout_bytes);
}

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
    EXPECT_EQ(test_case["attributes"]["classname"], "harness_demo_suite");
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

  const json& assert_eq = CaseNamed(report, "fails_by_assert_eq");
  EXPECT_EQ(assert_eq["failure"]["message"],
            "assertion `left == right` failed: exit code mismatch for list_empty");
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

}  // namespace
}  // namespace harness_tests
