// The outcome of one selected case, as the reports show it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {

enum class Verdict { kPassed, kFailed, kIgnored };

struct CaseResult {
  const TestCase* test_case = nullptr;
  int iteration = 1;  // which run of the selection, with --repeat
  // Which try of that run, counted from 1: a failed try is run again while
  // --retries allows, so a final result with attempt > 1 followed failures.
  int attempt = 1;
  Verdict verdict = Verdict::kPassed;
  std::string message;  // why it failed, or the ignore message
  // What kind of failure it was, a short stable word (assert.h); empty
  // unless it failed.
  std::string_view failure_kind;
  std::string log;  // what the case logged, one line per RunContext::Log
  std::chrono::system_clock::time_point started_at{};  // when its body began, by the wall clock
  std::chrono::duration<double> duration{};
  // What the case's run reported beside its verdict, in the order noted.
  std::vector<CaseFact> facts;
  // The suite's state of the run, for Extension::CaseEnded only.
  std::shared_ptr<CaseState> suite_state;
};

}  // namespace harness
