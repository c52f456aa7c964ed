// The line printed after a run's failures that reruns exactly the failed
// cases as the run ran them: the variables that choose the tool, the program
// as invoked, every option that shapes a case's run, then the cases.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/case_result.h"
#include "harness/options.h"

namespace harness {

// Everything of the rerun line but what depends on which cases failed.
struct RerunCommand {
  std::string prefix;     // "NAME=VALUE ... PROGRAM [OPTIONS]", quoted for a shell
  bool repeated = false;  // the run repeated the selection
};

// `variables` that are set in the environment, `program` as invoked, and
// the options of `options` that shape how a case runs or in which order:
// --timeout, --max-output, --test-threads, --shuffle with its seed
// (`seed`, drawn or given), and the suite's options that say they are kept
// (SuiteOption::kept_in_rerun). Report options are left out.
RerunCommand MakeRerunCommand(std::span<const std::string_view> variables, std::string_view program,
                              const Options& options, std::optional<std::uint64_t> seed);

// The prefix, --repeat up to the last iteration in which one of `failures`
// failed when the run repeated (and that is not the first), --include-ignored when one of them is
// an ignored case, and --exact with the cases' names in table order.
std::string RerunLine(const RerunCommand& command, std::span<const CaseResult> failures);

}  // namespace harness
