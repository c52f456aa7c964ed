#include "harness/case_call.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "harness/assert.h"
#include "harness/case_log.h"
#include "harness/case_log_capture.h"
#include "harness/sandbox_left.h"

namespace harness {
namespace {

TestCase Case(void (*body)(RunContext&), bool should_fail = false) {
  return {"demo", false, {}, {"demo.cpp", 1, 4, 1, 8}, should_fail, CaseKind::kIntegrationTest,
          body};
}

struct EndingCase {
  std::string label;
  void (*body)(RunContext&);
  bool should_fail;
  Verdict verdict;
  std::string message;
};

class CaseEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(CaseEndingTest, EveryWayOfEndingBecomesAResult) {
  const TestCase test_case = Case(GetParam().body, GetParam().should_fail);
  const CaseResult result = CallCase(test_case, {});
  EXPECT_EQ(result.test_case, &test_case);
  EXPECT_EQ(result.verdict, GetParam().verdict);
  EXPECT_EQ(result.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CaseEndingTest,
    testing::Values(
        EndingCase{"returns", [](RunContext&) {}, false, Verdict::kPassed, ""},
        EndingCase{"fails", [](RunContext&) { Fail("Failed to read x: gone"); }, false,
                   Verdict::kFailed, "Failed to read x: gone"},
        // The message is bytes from a child: a NUL does not end it.
        EndingCase{"fails_with_nul", [](RunContext&) { Fail(std::string("got: a\0b", 8)); }, false,
                   Verdict::kFailed, std::string("got: a\0b", 8)},
        EndingCase{
            "assert_eq", [](RunContext&) { AssertEq(2, 3, "exit code mismatch for x"); }, false,
            Verdict::kFailed,
            "assertion `left == right` failed: exit code mismatch for x\n  left: 2\n right: 3"},
        EndingCase{"runtime_error",
                   [](RunContext&) { throw std::runtime_error("no such directory"); }, false,
                   Verdict::kFailed, "no such directory"},
        EndingCase{"non_exception", [](RunContext&) { throw 42; }, false, Verdict::kFailed,
                   "the case threw an exception that is not a std::exception"},
        EndingCase{"expected_failure", [](RunContext&) { Fail("as planned"); }, true,
                   Verdict::kPassed, ""},
        EndingCase{"missing_failure", [](RunContext&) {}, true, Verdict::kFailed,
                   "the case ended without the failure it expects"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.label; });

TEST(CaseCallTest, CapturesTheLogOfItsOwnCaseOnly) {
  LogLine("before any case");  // nowhere to go: dropped
  const TestCase test_case = Case([](RunContext&) {
    LogLine("command: deze live list");
    LogLine("exit code: 1");
    Fail("failed");
  });
  EXPECT_EQ(CallCase(test_case, {}).log, "command: deze live list\nexit code: 1\n");
  EXPECT_EQ(CallCase(Case([](RunContext&) {}), {}).log, "");
}

TEST(CaseCallTest, AnEndedCaseGivesTheThreadItsPreviousLogBack) {
  CaseLogCapture outer;
  CallCase(Case([](RunContext&) { LogLine("inner"); }), {});
  LogLine("outer");
  EXPECT_EQ(outer.Take(), "outer\n");
}

// A sandbox that stayed is noted beside the verdict, never instead of it; a
// note outside any case goes nowhere.
TEST(CaseCallTest, SandboxesLeftAreNotedBesideTheVerdict) {
  NoteSandboxLeft({"/tmp/.tmpOutside", "cannot remove /tmp/.tmpOutside: busy"});
  const CaseResult passed =
      CallCase(Case([](RunContext&) {
                 NoteSandboxLeft({"/tmp/.tmpA", "cannot remove /tmp/.tmpA/m: busy"});
               }),
               {});
  EXPECT_EQ(passed.verdict, Verdict::kPassed);
  ASSERT_EQ(passed.sandboxes_left.size(), 1u);
  EXPECT_EQ(passed.sandboxes_left[0].path, "/tmp/.tmpA");
  EXPECT_EQ(passed.sandboxes_left[0].why, "cannot remove /tmp/.tmpA/m: busy");
  const CaseResult failed = CallCase(Case([](RunContext&) {
                                       NoteSandboxLeft({"/tmp/.tmpB", "why"});
                                       Fail("checked");
                                     }),
                                     {});
  EXPECT_EQ(failed.verdict, Verdict::kFailed);
  EXPECT_EQ(failed.message, "checked");
  ASSERT_EQ(failed.sandboxes_left.size(), 1u);
  EXPECT_EQ(failed.sandboxes_left[0].path, "/tmp/.tmpB");
  EXPECT_TRUE(CallCase(Case([](RunContext&) {}), {}).sandboxes_left.empty());
}

TEST(CaseCallTest, IgnoredResultCarriesTheIgnoreMessage) {
  TestCase test_case = Case([](RunContext&) {});
  test_case.ignore_message = "needs a network";
  const CaseResult result = IgnoredResult(test_case);
  EXPECT_EQ(result.verdict, Verdict::kIgnored);
  EXPECT_EQ(result.message, "needs a network");
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

// A line naming paths is rendered when the log is taken, so a sandbox moved
// after the line was logged is still shown where its copy is; only paths at
// or beneath the sandbox move, not a sibling whose name merely begins alike.
TEST(CaseLogTest, LinesNamingPathsShowASavedSandboxAsItsCopy) {
  CaseLogCapture log;
  LogLine("before");
  LogLineNamingPaths([](const MovedPaths& moved) {
    return moved("/tmp/.tmpABC") + " " + moved("/tmp/.tmpABC/repo") + " " +
           moved("/tmp/.tmpABCD/repo") + " " + moved("/elsewhere");
  });
  LogLine("after");
  LogSandboxMoved("/tmp/.tmpABC", "/saved/case");
  EXPECT_EQ(log.Take(),
            "before\n/saved/case /saved/case/repo /tmp/.tmpABCD/repo /elsewhere\nafter\n");
  // A log taken afresh moves nothing.
  LogLineNamingPaths([](const MovedPaths& moved) { return moved("/tmp/.tmpABC"); });
  EXPECT_EQ(log.Take(), "/tmp/.tmpABC\n");
}

}  // namespace
}  // namespace harness
