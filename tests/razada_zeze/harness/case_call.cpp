#include "harness/case_call.h"

#include <exception>
#include <optional>
#include <string>

#include "harness/assert.h"

namespace harness {
namespace {

// The failure message, or nothing when the body returned.
std::optional<std::string> CallBody(const TestCase& test_case, RunContext& context) {
  try {
    test_case.body(context);
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.message();
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "the case threw an exception that is not a std::exception";
  }
}

}  // namespace

CaseResult CallCase(const TestCase& test_case, const CaseSettings& settings,
                    CaseIteration iteration) {
  CaseResult result;
  result.test_case = &test_case;
  result.iteration = iteration.iteration;
  RunContext context(settings, {.name = test_case.name,
                                .iteration = iteration.iteration,
                                .repeated = iteration.repeated,
                                .expected_to_fail = test_case.should_fail});
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::string> failure = CallBody(test_case, context);
  result.duration = std::chrono::steady_clock::now() - started;
  result.log = context.TakeLog();
  result.facts = context.TakeFacts();
  result.suite_state = context.TakeSuiteState();
  if (test_case.should_fail) {
    // Such a case passes only by failing.
    result.verdict = failure ? Verdict::kPassed : Verdict::kFailed;
    if (!failure) result.message = "the case ended without the failure it expects";
  } else {
    result.verdict = failure ? Verdict::kFailed : Verdict::kPassed;
    if (failure) result.message = std::move(*failure);
  }
  return result;
}

CaseResult IgnoredResult(const TestCase& test_case) {
  CaseResult result;
  result.test_case = &test_case;
  result.verdict = Verdict::kIgnored;
  result.message = test_case.ignore_message;
  return result;
}

}  // namespace harness
