/*
 * Runs a case's body in a fresh RunContext and turns a return or a throw into a CaseResult. The
 * log, facts and suite state are taken after the body has ended either way, so a failed case keeps
 * what it recorded before it threw.
 */
#include "harness/case_call.h"

#include <exception>
#include <optional>
#include <string>

#include "harness/assert.h"

namespace harness {
namespace {

// Owns its message, since the exception it comes from may be gone once the handler ends.
struct BodyFailure {
  std::string message;
  std::string_view kind;
};

// How the body failed, or nothing when it returned.
std::optional<BodyFailure> CallBody(const TestCase& test_case, RunContext& context) {
  // Failure derives from std::exception, so its handler must come first: otherwise a timeout would
  // be reported as a plain exception, and what() would cut the message at a NUL byte.
  try {
    test_case.body(context);
    return std::nullopt;
  } catch (const Failure& failure) {
    return BodyFailure{failure.message(), failure.kind()};
  } catch (const std::exception& exception) {
    return BodyFailure{exception.what(), kExceptionFailure};
  } catch (...) {
    return BodyFailure{"the case threw an exception that is not a std::exception",
                       kExceptionFailure};
  }
}

}  // namespace

CaseResult CallCase(const TestCase& test_case, const CaseSettings& settings,
                    CaseIteration iteration) {
  CaseResult result;
  result.test_case = &test_case;
  result.iteration = iteration.iteration;
  result.attempt = iteration.attempt;
  RunContext context(settings, {.name = test_case.name,
                                .iteration = iteration.iteration,
                                .repeated = iteration.repeated,
                                .expected_to_fail = test_case.should_fail,
                                .attempt = iteration.attempt});
  result.started_at = std::chrono::system_clock::now();
  // The wall clock may be set while the body runs, so the duration is measured on the steady
  // clock.
  const auto started = std::chrono::steady_clock::now();
  std::optional<BodyFailure> failure = CallBody(test_case, context);
  result.duration = std::chrono::steady_clock::now() - started;
  result.log = context.TakeLog();
  result.facts = context.TakeFacts();
  result.suite_state = context.TakeSuiteState();
  // Any failure satisfies the expectation, a timeout or a foreign exception included; its message
  // and kind are not kept in the result.
  if (test_case.should_fail) {
    // Such a case passes only by failing.
    result.verdict = failure ? Verdict::kPassed : Verdict::kFailed;
    if (!failure) {
      result.message = "the case ended without the failure it expects";
      result.failure_kind = kUnexpectedPassFailure;
    }
  } else {
    result.verdict = failure ? Verdict::kFailed : Verdict::kPassed;
    if (failure) {
      result.message = std::move(failure->message);
      result.failure_kind = failure->kind;
    }
  }
  return result;
}

// The iteration and attempt stay 1 and the duration zero, as the body is never called.
CaseResult IgnoredResult(const TestCase& test_case) {
  CaseResult result;
  result.test_case = &test_case;
  result.verdict = Verdict::kIgnored;
  result.message = test_case.ignore_message;
  return result;
}

}  // namespace harness
