/*
 * Checks the command line that brings a run's failures back, which is made in two stages.
 * MakeRerunCommand turns environment variables, the program, the parsed options and a seed into a
 * prefix; RerunLine then adds what depends on the failures: a repeat count, --include-ignored and
 * the names. Cases and results are built by hand, so no suite runs. The results point into one
 * constant table, whose order decides the order of the names.
 */
#include "harness/rerun_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/options.h"

namespace harness {
namespace {

constexpr TestCase Case(std::string_view name, bool ignored = false) {
  return {.name = name, .ignored = ignored};
}

// In table order: the rerun line sorts by place in the table.
constexpr std::array kTable = {Case("first"), Case("second"), Case("third", true)};

// The result keeps only a pointer, so the case must outlive it; the callers pass elements of
// kTable.
CaseResult Failed(const TestCase& test_case, int iteration = 1) {
  CaseResult result;
  result.test_case = &test_case;
  result.verdict = Verdict::kFailed;
  result.iteration = iteration;
  return result;
}

// The seed is an argument of its own, apart from the options, so one can be given without --seed
// on the command line.
std::string Command(std::vector<std::string_view> args, std::optional<std::uint64_t> seed = {}) {
  return MakeRerunCommand({}, "build/razada_zeze", ParseCommandLine(args), seed).prefix;
}

TEST(RerunCommandTest, KeepsTheOptionsThatShapeACaseRunAndNoOthers) {
  EXPECT_EQ(Command({}), "build/razada_zeze");
  // The value decides, not the presence of the option: 60 is left out here, 1 is kept below.
  EXPECT_EQ(Command({"--timeout", "60", "--max-output", "268435456"}), "build/razada_zeze");
  // The options come out in a fixed order and form, however they were typed.
  EXPECT_EQ(Command({"--timeout", "1", "--test-threads", "2", "--max-output=4096"}),
            "build/razada_zeze --timeout 1 --max-output 4096 --test-threads 2");
  EXPECT_EQ(Command({"--shuffle", "--repeat", "200", "--until-fail"}, 8812),
            "build/razada_zeze --shuffle --seed 8812");
  EXPECT_EQ(
      Command({"golden", "--skip", "list", "--format", "json", "--color", "always", "--nocapture",
               "--report-time", "--junit", "r.xml", "--fail-fast", "--shard", "1/2"}),
      "build/razada_zeze");
  EXPECT_EQ(MakeRerunCommand({}, "my suite", {}, {}).prefix, "'my suite'");
}

TEST(RerunCommandTest, SetsTheVariablesThatAreSet) {
#ifdef _WIN32
  _putenv_s("RERUN_TEST_TOOL", "/opt/a tool");
#else
  setenv("RERUN_TEST_TOOL", "/opt/a tool", 1);
  // A value inherited from the caller's environment would otherwise get into the command.
  unsetenv("RERUN_TEST_UNSET");
#endif
  constexpr std::string_view kVariables[] = {"RERUN_TEST_UNSET", "RERUN_TEST_TOOL"};
  EXPECT_EQ(MakeRerunCommand(kVariables, "suite", {}, {}).prefix,
            "RERUN_TEST_TOOL='/opt/a tool' suite");
}

TEST(RerunLineTest, NamesEachFailedCaseOnceInTableOrder) {
  const RerunCommand command{"suite --timeout 1", false};
  // The second case failed twice and before the first, yet is named once and after it.
  const CaseResult failures[] = {Failed(kTable[1]), Failed(kTable[0]), Failed(kTable[1])};
  EXPECT_EQ(RerunLine(command, failures), "suite --timeout 1 --exact first second");
}

TEST(RerunLineTest, ARepeatedRunRepeatsUpToTheLastFailedIteration) {
  const RerunCommand command{"suite --shuffle --seed 7", true};
  const CaseResult failures[] = {Failed(kTable[0], 17), Failed(kTable[1], 503)};
  // The larger of 17 and 503 reaches both failures.
  EXPECT_EQ(RerunLine(command, failures),
            "suite --shuffle --seed 7 --repeat 503 --exact first second");
  const CaseResult first_iteration[] = {Failed(kTable[0], 1)};
  EXPECT_EQ(RerunLine(command, first_iteration), "suite --shuffle --seed 7 --exact first");
}

TEST(RerunLineTest, AnIgnoredCaseThatFailedIsIncluded) {
  const CaseResult failures[] = {Failed(kTable[2])};
  EXPECT_EQ(RerunLine({"suite", false}, failures), "suite --include-ignored --exact third");
}

}  // namespace
}  // namespace harness
