// The harness's entry: reads the command line, selects cases, runs them
// concurrently, prints the report and returns the process exit status
// (0 all passed, 101 a case failed, 2 bad command line).
#pragma once

#include <span>
#include <string_view>

#include "harness/test_case.h"

namespace harness {

// `rerun_variables`: the environment variables that choose what the suite
// tests; the line that reruns the failed cases sets those that are set.
// `environment_help`: lines for --help about the variables the suite itself
// reads.
int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv,
            std::span<const std::string_view> rerun_variables = {},
            std::string_view environment_help = {});

}  // namespace harness
