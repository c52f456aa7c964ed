// A suite's extension through the harness's entry, as a child: its options,
// its state of each case, its look at each result and its section of the
// report, and the facts the cases note, in each report.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "demo_run.h"

namespace harness_tests {
namespace {

// One thread makes the cases run one after the other, so the tests can compare stretches of output
// that span both cases and the order of the tally.
frame::RunResult RunExtensionDemo(std::vector<std::string> args,
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
  args.insert(args.begin(), {"--test-threads", "1"});
  return RunSuite(EXTENSION_DEMO_SUITE, std::move(args), std::move(env));
}

// The escape byte is expected unchanged here: the text reports print a fact's line as the case
// gave it.
constexpr char kFactLines[] =
    "    kept: /tmp/a (busy)\n"
    "    kept: /tmp/b\x1b[31m (busy)\n";

TEST(ExtensionTest, FactsStandBesideTheVerdictInTheTextReports) {
  const frame::RunResult pretty = RunExtensionDemo({});
  EXPECT_EQ(pretty.exit_code, 0) << pretty.stdout_bytes << pretty.stderr_bytes;
  EXPECT_NE(pretty.stdout_bytes.find(std::string("\ntest notes_facts ... ok (left something)\n") +
                                     kFactLines + "test passes ... ok\n"),
            std::string::npos)
      << pretty.stdout_bytes;

  // The terse form has one dot for each case and leaves out the "left something" note, but still
  // prints the lines of the facts.
  const frame::RunResult terse = RunExtensionDemo({"--format", "terse"});
  EXPECT_EQ(terse.exit_code, 0);
  EXPECT_TRUE(
      terse.stdout_bytes.starts_with(std::string("running 2 tests\n..\n") + kFactLines + "\n"))
      << terse.stdout_bytes;
}

// The JUnit report gives the run the time the summary line gives it, also
// when the suite's end of run takes a while after the last case.
TEST(ExtensionTest, TheJunitReportTimesTheRunAsTheSummaryDoes) {
  const ScratchDirectory scratch("extension_test");
  const std::filesystem::path xml = scratch.path() / "report.xml";
  // The extension sleeps this long in RunEnded. If just one of the two times included it, they
  // would differ by about 1.5 seconds, far beyond the tolerance below.
  const frame::RunResult run =
      RunExtensionDemo({"--junit", xml.string()}, {{"DEMO_END_WORK_MS", "1500"}});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes;
  std::smatch summary;
  // The match keeps iterators into this string, so it must be a named object that lives as long as
  // the match is read.
  const std::string out(run.stdout_bytes);
  ASSERT_TRUE(std::regex_search(out, summary, std::regex("finished in ([0-9.]+)s\n"))) << out;
  const nlohmann::json report = ParsedJunitReport(xml);
  // Two decimals in the summary, three in the report.
  EXPECT_NEAR(std::stod(report["attributes"]["time"].get<std::string>()),
              std::stod(summary[1].str()), 0.0051)
      << out << report;
}

TEST(ExtensionTest, FactsAreMembersOfTheJsonEventAndPropertiesInJunit) {
  const frame::RunResult run = RunExtensionDemo({"--format", "json"});
  EXPECT_EQ(run.exit_code, 0);
  // Guards against a loop that skips every line and so checks nothing.
  bool seen = false;
  for (const std::string& line : Lines(run.stdout_bytes)) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] != "ok" || event.value("name", "") != "notes_facts") continue;
    seen = true;
    // A fact without fields becomes a plain true, while facts with fields are gathered under their
    // shared member as an array, one object for each note, in the order noted.
    EXPECT_EQ(event["left_something"], true);
    EXPECT_EQ(event["kept"], nlohmann::json::parse(R"([{"path":"/tmp/a","why":"busy"},
                                                       {"path":"/tmp/b\u001b[31m","why":"busy"}])"));
    // The note's wording is for the text reports; the event carries the fact only under its
    // json_member.
    EXPECT_FALSE(event.contains("note"));
  }
  EXPECT_TRUE(seen) << run.stdout_bytes;

  const ScratchDirectory scratch("extension_test");
  const std::filesystem::path xml = scratch.path() / "report.xml";
  EXPECT_EQ(RunExtensionDemo({"--junit", xml.string()}).exit_code, 0);
  // JUnit gets one property for each note, so "kept" occurs twice instead of forming a list. XML
  // 1.0 cannot hold the escape byte, so the report spells it as the four characters \x1b.
  EXPECT_NE(ReadFile(xml).find("<properties><property name=\"left_something\" value=\"true\"/>"
                               "<property name=\"kept\" value=\"/tmp/a (busy)\"/>"
                               "<property name=\"kept\" value=\"/tmp/b\\x1b[31m (busy)\"/>"
                               "</properties>"),
            std::string::npos)
      << ReadFile(xml);
}

TEST(ExtensionTest, ItsSectionEndsTheReportBeforeTheSummary) {
  // The heading reaches the extension through the environment, which it reads in Configure.
  const frame::RunResult pretty = RunExtensionDemo({"--tally"}, {{"DEMO_TALLY_HEADING", "tally:"}});
  EXPECT_EQ(pretty.exit_code, 0) << pretty.stderr_bytes;
  EXPECT_NE(pretty.stdout_bytes.find("test passes ... ok\n\ntally:\n    notes_facts passed\n"
                                     "    passes passed\n\ntest result: ok."),
            std::string::npos)
      << pretty.stdout_bytes;

  // Here the format is given as one argument with an equals sign, where other tests use two. Each
  // tally line becomes an event of its own ahead of the suite's closing event, and a field without
  // a value is written as null.
  const frame::RunResult json = RunExtensionDemo({"--tally", "--format=json"});
  EXPECT_NE(json.stdout_bytes.find(
                "\n{\"type\":\"tally\",\"event\":\"seen\",\"case\":\"notes_facts passed\","
                "\"note\":null}\n{\"type\":\"tally\",\"event\":\"seen\",\"case\":\"passes "
                "passed\",\"note\":null}\n{\"type\":\"suite\",\"event\":\"ok\""),
            std::string::npos)
      << json.stdout_bytes;
  // Without its option, the extension adds nothing.
  EXPECT_EQ(RunExtensionDemo({}).stdout_bytes.find("cases seen:"), std::string::npos);
}

TEST(ExtensionTest, ItSeesEachResultBeforeTheReportsAndMayFailTheCase) {
  const frame::RunResult run = RunExtensionDemo({"--fail", "passes", "--tally"});
  // The body of the case passes; the verdict that CaseEnded sets afterwards is what decides the
  // exit code, the result line and the failure details.
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(ResultLines(run.stdout_bytes).at("passes"), "FAILED");
  EXPECT_NE(run.stdout_bytes.find("\n---- passes ----\nfailed by the extension\n"),
            std::string::npos)
      << run.stdout_bytes;
  // Reads as the case named "passes" followed by its verdict. The extension notes it after
  // changing the result, so the tally agrees with the report.
  EXPECT_NE(run.stdout_bytes.find("    passes failed\n"), std::string::npos) << run.stdout_bytes;
}

TEST(ExtensionTest, ItsOptionsAreTheHarnessesAndRefusedLikeThem) {
  const frame::RunResult help = RunExtensionDemo({"--help"});
  EXPECT_NE(help.stdout_bytes.find("\n  --tally                  tally the cases at the end\n"
                                   "  --fail NAME              fail the case NAME after it ended\n"
                                   "  -h, --help"),
            std::string::npos)
      << help.stdout_bytes;
  // --tally is refused beside --list because it is marked whole_runs_only; --fail is refused alone
  // because its value_name makes it take a value.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--tally", "--list"}, "error: --tally cannot be given together with --list\n"},
      {{"--fail"}, "error: missing value for --fail\n"},
  };
  for (const auto& [args, error] : refused) {
    const frame::RunResult run = RunExtensionDemo(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.stderr_bytes.starts_with(error)) << run.stderr_bytes;
  }
  // These values replace the blanks that RunSuite sets, so the child sees itself as shard 0 of 2,
  // which is not a whole run either. A refused command line exits with 2, unlike the 101 of a
  // failed case.
  const frame::RunResult sharded =
      RunExtensionDemo({"--tally"}, {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}});
  EXPECT_EQ(sharded.exit_code, 2);
  EXPECT_TRUE(sharded.stderr_bytes.starts_with(
      "error: --tally cannot be given while the runner's variables shard the suite\n"))
      << sharded.stderr_bytes;
}

}  // namespace
}  // namespace harness_tests
