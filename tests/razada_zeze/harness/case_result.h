// The outcome of one selected case, as the reports show it.
#pragma once

#include <chrono>
#include <string>

#include "harness/test_case.h"

namespace harness {

enum class Verdict { kPassed, kFailed, kIgnored };

struct CaseResult {
  const TestCase* test_case = nullptr;
  Verdict verdict = Verdict::kPassed;
  std::string message;  // why it failed, or the ignore message
  std::string log;      // what the case logged, one line per LogLine
  std::chrono::duration<double> duration{};
};

}  // namespace harness
