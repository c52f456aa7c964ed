// One run of the selected cases: the ignored ones reported, the others run
// concurrently, the report and the JUnit files written as they end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/junit_file.h"
#include "harness/junit_report.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/reporter.h"
#include "harness/run_context.h"
#include "harness/selection.h"

namespace harness {

struct RunSettings {
  ReportStyle style;
  CaseSettings case_settings;
  IgnoredCases ignored = IgnoredCases::kReport;
  std::optional<int> test_threads;  // unset: DefaultThreadCount
  RunPlan plan;                     // iterations, order, stop at a failure
  JunitSuite junit_suite;           // what the JUnit report says of the run
  // Written as the cases end, and completed at the end, also of an interrupted run.
  std::vector<JunitFile> junit_files;
};

// The suite's extension, when the case settings name one, sees each result
// before it is reported and adds its sections before the summary. Returns
// the exit status. On SIGINT, SIGTERM or SIGHUP it undoes what the running cases
// registered, reports them and ends the process instead.
int RunSelectedCases(const Selection& selection, RunSettings settings, ReportOutput& out);

}  // namespace harness
