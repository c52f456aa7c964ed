// The report of a run as it goes, in one of the formats of --format. Only the
// thread that runs the harness calls a reporter.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "harness/case_result.h"
#include "harness/case_tally.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/report_section.h"
#include "harness/rerun_line.h"
#include "harness/run_context.h"
#include "harness/scheduler.h"
#include "harness/test_case.h"

namespace harness {

struct RunSummary {
  std::size_t passed = 0;
  std::size_t flaky = 0;  // of the passed: failed first, passed on a retry
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::chrono::duration<double> duration{};
  // Descendants of the cases' children that outlived them, ended at the end.
  std::size_t adopted_processes_ended = 0;
  int iterations = 1;  // --repeat: how many times the selection was to run
  // Case runs that a failure kept from starting (--fail-fast, --until-fail).
  std::size_t not_started = 0;
  // Per case that ran: runs and failures over the iterations.
  std::map<const TestCase*, CaseTally> tallies;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void RunStarted(std::size_t case_count) = 0;
  virtual void CaseStarted(const TestCase& test_case, int iteration) = 0;
  virtual void CaseEnded(const CaseResult& result) = 0;
  // A try that failed and is tried again (--retries); the case's run ends
  // with a later CaseEnded.
  virtual void CaseRetried(const CaseResult& failed_try) = 0;
  // Before RunEnded, for each part the suite adds (Extension::RunEnded).
  virtual void SuiteSection(const ReportSection& section) = 0;
  // `failures`: the failed cases, in the order they ended; of a repeated
  // run, each case's first failure only.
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
  // choose what it tests; the failed cases' names follow it. Empty: no line.
  RerunCommand rerun;
  int iterations = 1;                 // --repeat
  int retries = 0;                    // --retries: the most tries a case run gets, less one
  std::optional<std::uint64_t> seed;  // the order's seed, when shuffled
  // The report goes to a terminal: the pretty report keeps a status line at
  // its bottom, as wide as the terminal is at each moment.
  bool progress_line = false;
  // A case run that goes on longer than this gets a note (the pretty report
  // on a terminal, and JSON); zero: none.
  std::chrono::seconds slow_after{kDefaultSlowAfterSeconds};
  // GitHub Actions runs the suite: each failed case also gets an
  // annotation on standard error, in every format.
  bool github_annotations = false;
};

std::unique_ptr<Reporter> MakeReporter(const ReportStyle& style, ReportOutput& output);

}  // namespace harness
