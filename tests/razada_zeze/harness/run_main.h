// The harness's entry: reads the command line, selects cases, runs them
// concurrently, prints the report and returns the process exit status
// (0 all passed, 101 a case failed, 2 bad command line).
#pragma once

#include <span>

#include "harness/test_case.h"

namespace harness {

int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv);

// The bound on one run of a child process, from --timeout (0 = none).
int RunTimeoutSeconds();

}  // namespace harness
