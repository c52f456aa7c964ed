// The harness's entry: reads the command line, selects cases, runs them
// concurrently, prints the report and returns the process exit status
// (0 all passed, 101 a case failed, 2 bad command line).
#pragma once

#include <span>
#include <string_view>

#include "harness/extension.h"
#include "harness/test_case.h"

namespace harness {

// What a suite gives the harness beside its cases.
struct Suite {
  // The environment variables that choose what the suite tests; the line
  // that reruns the failed cases sets those that are set.
  std::span<const std::string_view> rerun_variables = {};
  // Lines for --help about the variables the suite itself reads.
  std::string_view environment_help = {};
  // What the suite adds to the harness; null for nothing.
  Extension* extension = nullptr;
};

int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv,
            const Suite& suite = {});

}  // namespace harness
