#include "harness/case_call.h"

#include <exception>
#include <optional>
#include <string>

#include "harness/assert.h"
#include "harness/case_log_capture.h"
#include "harness/sandbox_left.h"
#include "harness/sandbox_saving.h"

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

CaseResult CallCase(const TestCase& test_case, const CaseSettings& settings, CaseRun run) {
  CaseResult result;
  result.test_case = &test_case;
  result.iteration = run.iteration;
  CaseLogCapture log;
  SandboxLeftCapture sandboxes_left;
  RunContext context(settings);
  // A case that is meant to fail leaves nothing to look at when it does.
  std::optional<SandboxSavingScope> saving;
  if (settings.save_sandboxes_to && !test_case.should_fail) {
    const std::string name =
        std::string(test_case.name) + (run.repeated ? "-" + std::to_string(run.iteration) : "");
    saving.emplace(*settings.save_sandboxes_to / name);
  }
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::string> failure = CallBody(test_case, context);
  result.duration = std::chrono::steady_clock::now() - started;
  result.log = log.Take();
  result.left_processes_behind = context.left_processes_behind();
  result.sandboxes_left = sandboxes_left.Take();
  // Golden files are blessed only from a case whose other checks all held.
  if (!failure && !test_case.should_fail) result.golden_updates = context.TakeGoldenUpdates();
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
