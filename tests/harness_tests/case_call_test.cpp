/*
 * Checks how one run of a test case becomes a result. Most tests wrap a lambda in a TestCase, pass
 * it to CallCase and compare the verdict, message, log, facts or suite state that come back. A
 * table covers the ways a body can end, with and without an expected failure. RecordingExtension
 * shows that the state made before the body is the object the body sees and the result hands on.
 */
#include "harness/case_call.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "harness/assert.h"
#include "harness/extension.h"

namespace harness {
namespace {

// The body is a plain function pointer, so the lambdas passed here must capture nothing; whatever
// they need has to be static or come through the RunContext.
TestCase Case(void (*body)(RunContext&), bool should_fail = false) {
  return {.name = "demo", .body = body, .should_fail = should_fail};
}

struct EndingCase {
  // Becomes part of the generated test's name, so labels must be unique and hold only letters,
  // digits and underscores.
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
  // The result points at the very case it was given, not at a copy, so the case must outlive each
  // use of this pointer.
  EXPECT_EQ(result.test_case, &test_case);
  EXPECT_EQ(result.verdict, GetParam().verdict);
  EXPECT_EQ(result.message, GetParam().message);
}

// With should_fail set the outcome is turned round: Fail("as planned") passes with an empty
// message, while a body that simply returns fails. The row with a NUL gives the length 8 by hand
// (five for "got: ", then a, NUL and b), since a string built from the literal alone would stop
// after 6 bytes.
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

TEST(CaseCallTest, CapturesTheLogOfItsCase) {
  // The body fails after logging, so this also shows that a failure does not lose the log.
  const TestCase test_case = Case([](RunContext& context) {
    context.Log("command: deze live list");
    context.Log("exit code: 1");
    Fail("failed");
  });
  EXPECT_EQ(CallCase(test_case, {}).log, "command: deze live list\nexit code: 1\n");
  EXPECT_EQ(CallCase(Case([](RunContext&) {}), {}).log, "");
}

// A fact is noted beside the verdict, never instead of it, once however
// often it is noted, in the order noted.
TEST(CaseCallTest, FactsAreNotedBesideTheVerdict) {
  // Static, because a lambda without captures can still name it.
  static const CaseFact kLeft{.note = "left processes behind",
                              .json_member = "left_processes_behind"};
  static const CaseFact kStayed{.line = "stayed: /tmp/.tmpA",
                                .json_member = "stayed",
                                .json_fields = {{"path", "/tmp/.tmpA"}}};
  const CaseResult passed = CallCase(Case([](RunContext& context) {
                                       context.Note(kLeft);
                                       context.Note(kStayed);
                                       context.Note(kLeft);
                                     }),
                                     {});
  EXPECT_EQ(passed.verdict, Verdict::kPassed);
  EXPECT_EQ(passed.facts, (std::vector<CaseFact>{kLeft, kStayed}));
  const CaseResult failed = CallCase(Case([](RunContext& context) {
                                       context.Note(kStayed);
                                       Fail("checked");
                                     }),
                                     {});
  EXPECT_EQ(failed.verdict, Verdict::kFailed);
  EXPECT_EQ(failed.message, "checked");
  EXPECT_EQ(failed.facts, std::vector<CaseFact>{kStayed});
  EXPECT_TRUE(CallCase(Case([](RunContext&) {}), {}).facts.empty());
}

// What the suite keeps for a run of a case: made from the case's run before
// its body, reached by the body, and handed on with the result.
class RecordingExtension final : public Extension {
 public:
  struct State final : CaseState {
    CaseRun run;
    bool seen_by_body = false;
  };
  std::unique_ptr<CaseState> StartCase(const CaseRun& run) override {
    auto state = std::make_unique<State>();
    state->run = run;
    return state;
  }
};

TEST(CaseCallTest, TheSuitesStateOfARunComesFromItsExtensionAndGoesWithTheResult) {
  RecordingExtension extension;
  TestCase test_case = Case([](RunContext& context) {
    // Gives null both when there is no state and when it is of another type; Fail then ends the
    // body before the pointer is used.
    auto* state = dynamic_cast<RecordingExtension::State*>(context.suite_state());
    if (state == nullptr) Fail("no state");
    state->seen_by_body = true;
  });
  // Only feeds expected_to_fail in the recorded run: the body returns normally, and the verdict is
  // not checked here.
  test_case.should_fail = true;
  const CaseResult result = CallCase(test_case, {.extension = &extension}, {7, true});
  const auto* state = dynamic_cast<const RecordingExtension::State*>(result.suite_state.get());
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->seen_by_body);
  EXPECT_EQ(state->run.name, "demo");
  EXPECT_EQ(state->run.iteration, 7);
  EXPECT_TRUE(state->run.repeated);
  EXPECT_TRUE(state->run.expected_to_fail);
  // Without an extension no state is made, so the body leaves through Fail and the result holds
  // null.
  EXPECT_EQ(CallCase(test_case, {}).suite_state, nullptr);
}

TEST(CaseCallTest, IgnoredResultCarriesTheIgnoreMessage) {
  TestCase test_case = Case([](RunContext&) {});
  test_case.ignore_message = "needs a network";
  const CaseResult result = IgnoredResult(test_case);
  EXPECT_EQ(result.verdict, Verdict::kIgnored);
  EXPECT_EQ(result.message, "needs a network");
}

// A line made when the log is taken shows what is known by then, in its
// place among the plain lines; a log taken afresh starts empty.
TEST(CaseLogTest, LinesMadeWhenTheLogIsTakenKeepTheirPlace) {
  RunContext context({});
  std::string known = "before it was known";
  context.Log("before");
  // Captures by reference, so the string must live until TakeLog. The callback runs there, after
  // the assignment below, and its text gets a line feed like a plain line.
  context.LogWhenTaken([&known] { return known; });
  context.Log("after");
  known = "known";
  EXPECT_EQ(context.TakeLog(), "before\nknown\nafter\n");
  EXPECT_EQ(context.TakeLog(), "");
}

}  // namespace
}  // namespace harness
