// The report of a run as it goes, in one of the formats of --format. Only the
// thread that runs the harness calls a reporter.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "harness/case_result.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/run_context.h"
#include "harness/scheduler.h"
#include "harness/test_case.h"

namespace harness {

struct RunSummary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::chrono::duration<double> duration{};
  // Descendants of the cases' children that outlived them, ended at the end.
  std::size_t adopted_processes_ended = 0;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void RunStarted(std::size_t case_count) = 0;
  virtual void CaseStarted(const TestCase& test_case) = 0;
  virtual void CaseEnded(const CaseResult& result) = 0;
  // With --bless, before RunEnded: the golden files written, in order.
  virtual void GoldenFilesWritten(std::span<const GoldenUpdate> files) = 0;
  // `failures`: the failed cases, in the order they ended.
  virtual void RunEnded(const RunSummary& summary, std::span<const CaseResult> failures) = 0;
  virtual void Interrupted(const Interruption& interruption) = 0;
  // Called now and then while cases run and none starts or ends.
  virtual void Waiting() {}
};

struct ReportStyle {
  OutputFormat format = OutputFormat::kPretty;
  bool nocapture = false;    // show every case's log
  bool report_time = false;  // show each case's duration
  bool color = false;        // verdicts and labels in colour (pretty and terse)
  // The report goes to a terminal: control characters in what cases report
  // are shown escaped (pretty and terse).
  bool escape_controls = false;
  // The command that reruns this suite as invoked, with the variables that
  // choose what it tests; the failed cases' names follow it.
  std::string rerun_command;
  // The report goes to a terminal this wide: the pretty report keeps a
  // status line at its bottom. Zero: no status line.
  std::size_t progress_width = 0;
};

std::unique_ptr<Reporter> MakeReporter(const ReportStyle& style, ReportOutput& output);

}  // namespace harness
