// The outcome of one selected case, as the reports show it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {

enum class Verdict { kPassed, kFailed, kIgnored };

struct CaseResult {
  const TestCase* test_case = nullptr;
  int iteration = 1;  // which run of the selection, with --repeat
  Verdict verdict = Verdict::kPassed;
  std::string message;  // why it failed, or the ignore message
  std::string log;      // what the case logged, one line per RunContext::Log
  std::chrono::duration<double> duration{};
  // What the case's run reported beside its verdict, in the order noted.
  std::vector<CaseFact> facts;
  // The suite's state of the run, for Extension::CaseEnded only.
  std::shared_ptr<CaseState> suite_state;
};

}  // namespace harness
