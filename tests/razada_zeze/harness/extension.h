// What a suite adds to the harness beside its cases: options of its own,
// state for each run of a case, a look at each result before any report
// sees it, and a part of the report at the end of a run. The harness calls
// it at those points and knows nothing of what it does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/case_result.h"
#include "harness/options.h"
#include "harness/report_section.h"
#include "harness/run_context.h"
#include "harness/runner_environment.h"

namespace harness {

class Extension {
 public:
  virtual ~Extension() = default;

  // Added to the harness's own options, for parsing and --help.
  virtual std::vector<SuiteOption> Options() { return {}; }

  // Once the command line is read, before any case is listed or runs.
  // Throws UsageError for a setting it cannot take.
  virtual void Configure(const EnvironmentLookup& environment) { (void)environment; }

  // Before the first case of a run starts (not for --list or --help): what
  // will make cases fail that is better said once, each a line for standard
  // error.
  virtual std::vector<std::string> Warnings() { return {}; }

  // On the case's own thread, before its body: what the suite keeps for this
  // run of the case (RunContext::suite_state). Null: nothing. Cases start on
  // several threads at once: it must not change the extension.
  virtual std::unique_ptr<CaseState> StartCase(const CaseRun& run) {
    (void)run;
    return nullptr;
  }

  // On the harness's thread, one result at a time, as each case's result
  // arrives and before it is reported; it may fail the case, with a message.
  // Under --retries only the result of a run's last try comes here.
  virtual void CaseEnded(CaseResult& result) { (void)result; }

  // After the last case of a run that was not interrupted, before the
  // summary.
  virtual std::vector<ReportSection> RunEnded() { return {}; }
};

}  // namespace harness
