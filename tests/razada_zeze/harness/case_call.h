// Calling one case on the current thread, with its log captured and every
// way it can end turned into a result.
#pragma once

#include "harness/case_result.h"
#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {

// Which run of a case this is, of a run repeated `--repeat` times.
struct CaseIteration {
  int iteration = 1;
  bool repeated = false;  // more than one iteration
  int attempt = 1;        // which try of this run (--retries), from 1
};

CaseResult CallCase(const TestCase& test_case, const CaseSettings& settings,
                    CaseIteration iteration = {});

// The result of a selected case that is not run.
CaseResult IgnoredResult(const TestCase& test_case);

}  // namespace harness
