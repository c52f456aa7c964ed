// The outcome of one selected case, as the reports show it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "harness/run_context.h"
#include "harness/sandbox_left.h"
#include "harness/test_case.h"

namespace harness {

enum class Verdict { kPassed, kFailed, kIgnored };

struct CaseResult {
  const TestCase* test_case = nullptr;
  int iteration = 1;  // which run of the selection, with --repeat
  Verdict verdict = Verdict::kPassed;
  std::string message;  // why it failed, or the ignore message
  std::string log;      // what the case logged, one line per LogLine
  std::chrono::duration<double> duration{};
  // A child of the case left processes behind that held its output open.
  bool left_processes_behind = false;
  // Sandboxes of the case that could not be removed.
  std::vector<SandboxLeft> sandboxes_left;
  // With --bless, from a case that passed but for its golden comparisons.
  std::vector<GoldenUpdate> golden_updates;
};

}  // namespace harness
