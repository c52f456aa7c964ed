// What a surrounding test runner asks of the demo suite: JSON lines,
// sharding, a name filter and marker files.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "demo_run.h"
#include "row_name.h"

namespace harness_tests {
namespace {

using nlohmann::json;

// The demo suite's nine cases in table order. The tests rely on position as well as content: index
// 4 is the ignored case, index 6 is "passes", and shard membership is worked out from the index. A
// case added to the demo table must go in here at the same place, and the literal counts below (9
// started, 3 passed, 5 failed, 1 ignored) change with it.
const std::vector<std::string> kTableOrder = {
    "expected_failure_fails", "fails_by_assert_eq", "fails_by_fail", "fails_with_markup",
    "ignored_case",           "logs_and_passes",    "passes",        "throws_non_exception",
    "throws_runtime_error"};

// json::parse throws on a line that is not a complete JSON value, so stray text in the output ends
// the calling test as a failure instead of being skipped.
std::vector<json> JsonLines(std::string_view text) {
  std::vector<json> objects;
  for (const std::string& line : Lines(text)) objects.push_back(json::parse(line));
  return objects;
}

TEST(JsonFormatTest, OneObjectPerLineFromStartToSummary) {
  const frame::RunResult run = RunDemo({"--format", "json"});
  EXPECT_EQ(run.exit_code, 101);
  const std::vector<json> events = JsonLines(run.stdout_bytes);
  // Guards front() and back(), which are undefined on an empty vector, and makes sure the start
  // and the summary are two separate lines.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), json::parse(R"({"type":"suite","event":"started","test_count":9})"));

  std::map<std::string, std::vector<std::string>> per_case;
  std::map<std::string, json> endings;
  // Walks only what lies between the start and the summary. Writing index + 1 < size() avoids
  // size() - 1, which would wrap around for an empty vector.
  for (std::size_t index = 1; index + 1 < events.size(); ++index) {
    const json& event = events[index];
    ASSERT_EQ(event["type"], "test") << event;
    // Grouping by name keeps the order of events within a case but ignores how cases running at
    // the same time interleave.
    per_case[event["name"]].push_back(event["event"]);
    if (event["event"] != "started") endings[event["name"]] = event;
  }
  // Nine names with exactly two events each means that no case is missing, reported twice or left
  // without an ending.
  ASSERT_EQ(per_case.size(), kTableOrder.size());
  for (const auto& [name, sequence] : per_case) {
    ASSERT_EQ(sequence.size(), 2u) << name;
    EXPECT_EQ(sequence[0], "started") << name;
  }
  // A name missing from the map yields a null value here, so the comparison fails without a crash;
  // get<double>() on a null throws, which also fails the test.
  EXPECT_EQ(endings["passes"]["event"], "ok");
  EXPECT_GE(endings["passes"]["exec_time"].get<double>(), 0.0);
  EXPECT_EQ(endings["ignored_case"]["event"], "ignored");
  EXPECT_EQ(endings["ignored_case"]["message"], "needs a network");
  EXPECT_EQ(endings["fails_by_fail"]["event"], "failed");
  EXPECT_EQ(endings["fails_by_fail"]["message"], "Failed to read golden: gone\nsecond line");
  EXPECT_GE(endings["fails_by_fail"]["exec_time"].get<double>(), 0.0);
  EXPECT_EQ(endings["fails_by_assert_eq"]["log"], "command: deze live list\nstderr: \"oops\"\n");
  // Control bytes as JSON escapes, ill-formed UTF-8 as \xHH: every byte is there.
  EXPECT_EQ(endings["fails_with_markup"]["message"],
            "bad <tag> & \"quote\" 'apostrophe' ]]> \x01 \\xff\r\tend\nsecond line");
  EXPECT_EQ(endings["fails_with_markup"]["log"], "log <b> & ]]> \x02 \\xfe\r end\n");

  // The time differs from run to run, so it is checked on its own and erased from a copy. What
  // remains is compared as a whole object, which also catches an unexpected extra field. The
  // counts add up to the table: 3 + 5 + 1 = 9.
  json summary = events.back();
  EXPECT_GE(summary["exec_time"].get<double>(), 0.0);
  summary.erase("exec_time");
  EXPECT_EQ(summary, json::parse(R"({"type":"suite","event":"failed","passed":3,"failed":5,
                                     "ignored":1,"filtered_out":0})"));
}

// Runs shard `index` of `total` by the option or by one of the variable pairs
// and returns the names of the cases it reported.
std::vector<std::string> ShardRun(std::size_t index, std::size_t total, int mechanism) {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  const std::string index_text = std::to_string(index);
  const std::string total_text = std::to_string(total);
  // 0 is the command-line option, 1 the TEST_ pair and anything else the GTEST_ pair. Exactly one
  // mechanism is used per run, so none can hide that another is ignored.
  switch (mechanism) {
    case 0:
      args = {"--shard", index_text + "/" + total_text};
      break;
    case 1:
      env = {{"TEST_SHARD_INDEX", index_text}, {"TEST_TOTAL_SHARDS", total_text}};
      break;
    default:
      env = {{"GTEST_SHARD_INDEX", index_text}, {"GTEST_TOTAL_SHARDS", total_text}};
      break;
  }
  const frame::RunResult run = RunDemo(args, env);
  // Either code is right for a shard: 101 if one of its cases fails, 0 if its cases pass or it has
  // none. Any other code means that the run itself went wrong.
  EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 101) << run.stderr_bytes;
  std::vector<std::string> names;
  for (const auto& [name, verdict] : ResultLines(run.stdout_bytes)) names.push_back(name);
  return names;
}

// The parameter is the number of shards. The plain TESTs that share this suite name do not use the
// fixture; they are registered without the "Totals/" prefix of the instantiated ones.
class ShardRunTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ShardRunTest, ShardsTogetherRunEachSelectedCaseOnce) {
  const std::size_t total = GetParam();
  for (int mechanism = 0; mechanism < 3; ++mechanism) {
    // A multiset, so that a case run by two shards counts twice and differs from the table, while
    // the order in which shards report does not matter.
    std::multiset<std::string> reported;
    for (std::size_t index = 0; index < total; ++index) {
      for (const std::string& name : ShardRun(index, total, mechanism)) reported.insert(name);
    }
    EXPECT_EQ(reported, std::multiset<std::string>(kTableOrder.begin(), kTableOrder.end()))
        << "mechanism " << mechanism;
  }
}

// One shard must run everything, 2 and 3 split the table, and 14 and 20 exceed its nine cases, so
// at least 5 and 11 shards have nothing to run and must still end normally.
INSTANTIATE_TEST_SUITE_P(Totals, ShardRunTest, testing::Values(1, 2, 3, 14, 20),
                         test_support::NumberName{"shards"});

TEST(ShardRunTest, ShardsTheCasesSelectedByName) {
  // The names containing "fails_" are at positions 0, 1 and 2 of the selection.
  const frame::RunResult run = RunDemo({"--shard", "0/2", "fails_"});
  EXPECT_EQ(ResultLines(run.stdout_bytes),
            (std::map<std::string, std::string>{{"fails_by_assert_eq", "FAILED"},
                                                {"fails_with_markup", "FAILED"}}));
  // The case left to the other shard counts as filtered out too: 9 in the table less 2 run gives
  // 7.
  EXPECT_EQ(SummaryWithoutTime(run.stdout_bytes),
            "test result: FAILED. 0 passed; 2 failed; 0 ignored; 7 filtered out");
  // Without a filter the positions are those of the table: shard 2 of 3 takes 2, 5 and 8. This
  // also covers the spelling with an equals sign.
  EXPECT_EQ(RunDemo({"--list", "--shard=2/3"}).stdout_bytes,
            "fails_by_fail: test\nlogs_and_passes: test\nthrows_runtime_error: test\n");
}

TEST(ShardRunTest, OptionOverridesTheVariables) {
  // Were the variable's total of 2 applied, one shard could list at most five of the nine cases;
  // all nine show that the option's 0/1 won.
  const frame::RunResult run = RunDemo({"--list", "--shard", "0/1"}, {{"TEST_TOTAL_SHARDS", "2"}});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes;
  EXPECT_EQ(Lines(run.stdout_bytes).size(), kTableOrder.size());
}

// Exit code 2 sets a run that could not begin apart from 101, a run with failed cases. Shard
// indices count from 0, so an index equal to the total is already out of range, and a total of 0
// is refused. Nothing may reach stdout, where a runner would read it as results.
TEST(ShardRunTest, BadShardingExitsTwoWithTheCause) {
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>>
      cases = {
          {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, "invalid TEST_TOTAL_SHARDS: 0"},
          {{{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "2"}},
           "invalid GTEST_SHARD_INDEX: 2"},
          {{{"TEST_SHARD_INDEX", "0"}}, "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not"},
      };
  for (const auto& [env, message] : cases) {
    const frame::RunResult run = RunDemo({}, env);
    EXPECT_EQ(run.exit_code, 2) << message;
    EXPECT_EQ(run.stdout_bytes, "");
    EXPECT_NE(run.stderr_bytes.find(message), std::string::npos) << run.stderr_bytes;
  }
  // The option keeps the same range rules as the variables.
  EXPECT_EQ(RunDemo({"--shard", "3/3"}).exit_code, 2);
  EXPECT_EQ(RunDemo({"--shard", "1/0"}).exit_code, 2);
}

TEST(RunnerFilterTest, TestOnlyVariableIsAFilterTheNamesMustMatchToo) {
  EXPECT_EQ(RunDemo({"--list"}, {{"TESTBRIDGE_TEST_ONLY", "throws"}}).stdout_bytes,
            "throws_non_exception: test\nthrows_runtime_error: test\n");
  // --exact applies to the variable as well: as a substring, "passes" would also select
  // "logs_and_passes".
  EXPECT_EQ(RunDemo({"--list", "--exact"}, {{"TESTBRIDGE_TEST_ONLY", "passes"}}).stdout_bytes,
            "passes: test\n");
  // With filters on the command line it narrows, never widens.
  EXPECT_EQ(
      RunDemo({"--list", "fails", "passes"}, {{"TESTBRIDGE_TEST_ONLY", "assert"}}).stdout_bytes,
      "fails_by_assert_eq: test\n");
  EXPECT_EQ(RunDemo({"--list", "passes"}, {{"TESTBRIDGE_TEST_ONLY", "throws"}}).stdout_bytes, "");
}

// What a tool that picks cases to run reads: the selection, one object a
// case, with where each case is declared.
TEST(ListTest, JsonGivesOneObjectPerSelectedCase) {
  const frame::RunResult all = RunDemo({"--list", "--format", "json"});
  EXPECT_EQ(all.exit_code, 0) << all.stderr_bytes;
  const std::vector<json> objects = JsonLines(all.stdout_bytes);
  ASSERT_EQ(objects.size(), kTableOrder.size());
  for (std::size_t index = 0; index < objects.size(); ++index) {
    EXPECT_EQ(objects[index]["name"], kTableOrder[index]);
    EXPECT_EQ(objects[index]["file"], "tests/harness_tests/demo_suite.cpp");
    // Four fields: name, ignored, file and line. The count makes a newly added field fail here.
    EXPECT_EQ(objects[index].size(), 4u) << objects[index];
  }
  // 43 and 45 are where these two cases are declared in the demo suite, so moving them there means
  // updating the numbers here.
  EXPECT_EQ(objects[4], json::parse(R"({"name":"ignored_case","ignored":true,
                                        "file":"tests/harness_tests/demo_suite.cpp","line":43})"));
  EXPECT_EQ(objects[6], json::parse(R"({"name":"passes","ignored":false,
                                        "file":"tests/harness_tests/demo_suite.cpp","line":45})"));

  // The same selection as the text list, which stays as it was.
  const frame::RunResult selected = RunDemo({"--list", "--format=json", "--shard", "2/3"});
  std::vector<std::string> names;
  for (const json& object : JsonLines(selected.stdout_bytes)) names.push_back(object["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"fails_by_fail", "logs_and_passes", "throws_runtime_error"}));
}

// Slowest first, at most five, only when the run had more than one case.
TEST(ReportTimeTest, TheEndNamesTheFiveSlowestCases) {
  const std::vector<std::string> lines = Lines(RunDemo({"--report-time"}).stdout_bytes);
  const auto heading = std::find(lines.begin(), lines.end(), "slowest cases:");
  ASSERT_NE(heading, lines.end());
  // Heading, five rows and an empty line make seven, so heading + 6 can be dereferenced below.
  ASSERT_GE(lines.end() - heading, 7);
  double previous = 1e9;
  std::set<std::string> named;
  for (auto line = heading + 1; line != heading + 6; ++line) {
    ASSERT_TRUE(line->starts_with("    ")) << *line;
    // A row is four spaces, the seconds, "s " and the name. In "    0.012s passes" the unit is
    // found at 9, so the number is the 5 characters from 4 and the name starts at 11. The first "s
    // " is the right one because the number before it contains no letter s.
    const std::size_t unit = line->find("s ");
    ASSERT_NE(unit, std::string::npos) << *line;
    const double seconds = std::stod(line->substr(4, unit - 4));
    EXPECT_LE(seconds, previous) << *line;
    previous = seconds;
    named.insert(line->substr(unit + 2));
  }
  // Five distinct names: no case fills two rows.
  EXPECT_EQ(named.size(), 5u);
  EXPECT_EQ(named.count("ignored_case"), 0u);
  EXPECT_EQ(*(heading + 6), "");

  // One run asks for times but has a single case, the other has two cases but does not ask;
  // neither may print the list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report-time", "--exact", "passes"},
        std::vector<std::string>{"--exact", "passes", "fails_by_fail"}}) {
    EXPECT_EQ(RunDemo(args).stdout_bytes.find("slowest cases:"), std::string::npos);
  }
}

TEST(RunnerFilterTest, OneSelectedCaseIsOneTest) {
  // The newline belongs to the check: it tells "1 test" from "1 tests". A filter that matches
  // nothing still prints its heading, in the plural.
  EXPECT_TRUE(RunDemo({"--exact", "passes"}).stdout_bytes.starts_with("running 1 test\n"));
  EXPECT_TRUE(RunDemo({"--exact", "nothing"}).stdout_bytes.starts_with("running 0 tests\n"));
}

TEST(ColourTest, IgnoredIsYellowAndEveryVerdictHasItsColour) {
  ScratchDirectory scratch;
  const std::filesystem::path junit = scratch.path() / "report.xml";
  // Copies the bytes out of the temporary result, which is gone after this statement.
  const std::string report(RunDemo({"--color", "always", "--junit", junit.string()}).stdout_bytes);
  // The reset comes straight after the verdict, so the reason for ignoring stays uncoloured.
  EXPECT_NE(report.find("test ignored_case ... \x1b[33mignored\x1b[0m, needs a network\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("test passes ... \x1b[32mok\x1b[0m\n"), std::string::npos);
  EXPECT_NE(report.find("test fails_by_fail ... \x1b[31mFAILED\x1b[0m\n"), std::string::npos);
  // The JUnit report never carries colour.
  const std::string xml = ReadFile(junit);
  // Shows that the report has content; an empty file would pass the next check too.
  EXPECT_NE(xml.find("<testcase"), std::string::npos);
  EXPECT_EQ(xml.find('\x1b'), std::string::npos) << xml;
}

TEST(MarkerFileTest, ShardStatusFileIsCreated) {
  for (const char* variable : {"TEST_SHARD_STATUS_FILE", "GTEST_SHARD_STATUS_FILE"}) {
    // A fresh directory for each variable, since the file made for the first would otherwise
    // satisfy the check for the second.
    ScratchDirectory scratch;
    const auto status = scratch.path() / "status";
    EXPECT_EQ(RunDemo({"--exact", "passes"}, {{variable, status.string()}}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::exists(status)) << variable;
  }
}

TEST(MarkerFileTest, PrematureExitFileIsGoneAfterANormalEnd) {
  ScratchDirectory scratch;
  const auto marker = scratch.path() / "premature";
  // A pass, a failure and a listing all count as normal ends. Code 2 is excluded because a run
  // that stopped during setup would prove nothing about removing the marker.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--exact", "passes"}, {"fails_by_fail"}, {"--list"}}) {
    const frame::RunResult run = RunDemo(args, {{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
    EXPECT_NE(run.exit_code, 2) << run.stderr_bytes;
    EXPECT_FALSE(std::filesystem::exists(marker)) << args.front();
  }
  // The parent directory does not exist, so the marker cannot be created. The resulting error also
  // proves that the variable is acted on, which a missing file alone could not show.
  const auto unwritable = scratch.path() / "missing" / "premature";
  const frame::RunResult run = RunDemo({}, {{"TEST_PREMATURE_EXIT_FILE", unwritable.string()}});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.stderr_bytes.find("could not create " + unwritable.string() +
                                  ": No such file or directory\n"),
            std::string::npos)
      << run.stderr_bytes;
}

}  // namespace
}  // namespace harness_tests
