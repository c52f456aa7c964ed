#include "harness/suite_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "harness/case_call.h"
#include "harness/cleanup_registry.h"
#include "harness/exit_status.h"
#include "harness/extension.h"
#include "harness/interrupt.h"
#include "harness/junit_stream.h"
#include "harness/scheduler.h"

namespace harness {
namespace {

// Called when the report's reader has gone, with the cases still running;
// ends the process.
using ReaderGone = std::function<void(const std::vector<RunningCase>& running)>;

// Tallies the results as they arrive and hands them to the reporter and the
// JUnit report. What it keeps does not grow with the iterations: per case its
// counts and its first failure, and the cases running. Once the report's
// reader has gone, nothing the run does can be seen: it calls `reader_gone`.
class ResultCollector : public RunObserver {
 public:
  ResultCollector(Reporter& reporter, const ReportOutput& out, RunSummary& summary,
                  JunitStream& junit, Extension* extension, ReaderGone reader_gone)
      : reporter_(reporter),
        out_(out),
        summary_(summary),
        junit_(junit),
        extension_(extension),
        reader_gone_(std::move(reader_gone)) {}

  void CaseStarted(const TestCase& test_case, int iteration) override {
    running_.push_back({&test_case, iteration});
    reporter_.CaseStarted(test_case, iteration);
    junit_.CaseStarted(iteration);
    CheckReader();
  }
  void Waiting() override {
    reporter_.Waiting();
    CheckReader();
  }

  void CaseEnded(CaseResult result) override {
    const auto running = std::find_if(running_.begin(), running_.end(), [&](const RunningCase& r) {
      return r.test_case == result.test_case && r.iteration == result.iteration;
    });
    if (running != running_.end()) running_.erase(running);
    if (extension_ != nullptr) extension_->CaseEnded(result);
    result.suite_state.reset();
    reporter_.CaseEnded(result);
    junit_.CaseEnded(result);
    switch (result.verdict) {
      case Verdict::kPassed:
        ++summary_.passed;
        if (result.attempt > 1) ++summary_.flaky;
        break;
      case Verdict::kFailed:
        ++summary_.failed;
        break;
      case Verdict::kIgnored:
        ++summary_.ignored;
        break;
    }
    tally_.Record(result);
    if (result.verdict == Verdict::kFailed && tally_.cases().at(result.test_case).failures == 1) {
      first_failures_.push_back(std::move(result));
    }
    CheckReader();
  }

  // A failed try is the case's own affair until its run ends: the suite's
  // extension sees only the result that counts.
  void CaseRetried(CaseResult failed_try) override {
    failed_try.suite_state.reset();
    reporter_.CaseRetried(failed_try);
    junit_.CaseRetried(failed_try);
    CheckReader();
  }

  // Each failed case's first failure, in the order they ended.
  const std::vector<CaseResult>& first_failures() const { return first_failures_; }
  const RunTally& tally() const { return tally_; }

 private:
  void CheckReader() {
    if (out_.reader_gone()) reader_gone_(running_);
  }

  Reporter& reporter_;
  const ReportOutput& out_;
  RunSummary& summary_;
  JunitStream& junit_;
  Extension* extension_;
  ReaderGone reader_gone_;
  RunTally tally_;
  std::vector<CaseResult> first_failures_;
  std::vector<RunningCase> running_;  // in the order they started
};

// One line on standard error about what went wrong while the run ended.
void SayWhatFailed(const char* what) noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s: %s\n", what, error.what());
  } catch (...) {
    std::fprintf(stderr, "error: %s\n", what);
  }
}

// Ends the process: cases still running are not waited for, but what they
// started and created is ended and removed first, and the JUnit files get the
// cases that ended and those that were still running. Whatever fails on the
// way is said in one line, and the process exits all the same: returning would
// have the scheduler wait for cases that the teardown holds up for good.
[[noreturn]] void EndInterruptedRun(
    Interruption interruption, Reporter& reporter, ReportOutput& out,
    const std::function<void(const JunitInterruption&)>& write_junit) noexcept {
  const int status = InterruptExitStatus(interruption.signal);
  try {
    interruption.teardown = TearDownRun();
  } catch (...) {
    SayWhatFailed("the teardown of the interrupted run failed");
  }
  try {
    reporter.Interrupted(interruption);
    out.Flush();
    if (out.failed()) {
      std::fprintf(stderr, "error: could not write the report: %s\n",
                   out.ErrorDescription().c_str());
    }
  } catch (...) {
    SayWhatFailed("could not write the report");
  }
  try {
    write_junit(
        {"interrupted by " + std::string(InterruptName(interruption.signal)) + " before it ended",
         interruption.running});
  } catch (...) {
    SayWhatFailed("could not write the JUnit report");
  }
  std::_Exit(status);
}

// Ends the process once standard output's reader has gone (a pipe into
// `head`, say): no case starts that anyone could see the end of, so the run
// stops as at an interrupt, its children ended and its sandboxes removed,
// and fails. One line on standard error says why.
[[noreturn]] void EndRunWithoutReader(
    const ReportOutput& out, const std::vector<RunningCase>& running,
    const std::function<void(const JunitInterruption&)>& write_junit) noexcept {
  try {
    std::string lines =
        "error: could not write the report to standard output: " + out.ErrorDescription() +
        "; the run stopped\n";
    if (std::optional<std::string> line = TeardownLine(TearDownRun())) lines += *line + "\n";
    std::fputs(lines.c_str(), stderr);
  } catch (...) {
    SayWhatFailed("the teardown of the stopped run failed");
  }
  try {
    write_junit(
        {"stopped before it ended: standard output could not be written", running, "stopped"});
  } catch (...) {
    SayWhatFailed("could not write the JUnit report");
  }
  std::_Exit(kExitFailed);
}

}  // namespace

int RunSelectedCases(const Selection& selection, RunSettings settings, ReportOutput& out) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<Reporter> reporter = MakeReporter(settings.style, out);
  RunSummary summary;
  summary.filtered_out = selection.filtered_out;
  summary.iterations = settings.plan.iterations;
  JunitStream junit(settings.junit_suite, settings.plan.iterations > 1, settings.junit_files);
  Extension* const extension = settings.case_settings.extension;
  const auto write_interrupted_junit = [&](const JunitInterruption& interruption) {
    summary.duration = std::chrono::steady_clock::now() - started;
    junit.Finish(summary, interruption);
  };
  ResultCollector collector(*reporter, out, summary, junit, extension,
                            [&](const std::vector<RunningCase>& running) {
                              EndRunWithoutReader(out, running, write_interrupted_junit);
                            });

  reporter->RunStarted(selection.cases.size());
  std::vector<const TestCase*> to_run;
  for (const TestCase* test_case : selection.cases) {
    if (RunsCase(*test_case, settings.ignored)) {
      to_run.push_back(test_case);
    } else {
      collector.CaseEnded(IgnoredResult(*test_case));
    }
  }

  const int threads = settings.test_threads.value_or(DefaultThreadCount(to_run.size()));
  Scheduler scheduler(std::move(to_run), threads, settings.case_settings, settings.plan);
  {
    InterruptRoute route([&scheduler](InterruptSignal signal) { scheduler.Interrupt(signal); });
    if (std::optional<Interruption> interruption = scheduler.Run(collector)) {
      EndInterruptedRun(*std::move(interruption), *reporter, out, write_interrupted_junit);
    }
    summary.adopted_processes_ended = EndAdoptedProcesses();
  }
  // An interrupt that came as the last case ended.
  if (std::optional<InterruptSignal> signal = RoutedInterrupt()) {
    EndInterruptedRun({*signal, {}, {}}, *reporter, out, write_interrupted_junit);
  }
  summary.duration = std::chrono::steady_clock::now() - started;
  summary.not_started = scheduler.NotStarted();
  summary.tallies = collector.tally().cases();
  if (extension != nullptr) {
    for (const ReportSection& section : extension->RunEnded()) reporter->SuiteSection(section);
  }
  reporter->RunEnded(summary, collector.first_failures());
  const bool junit_written = junit.Finish(summary);
  return summary.failed == 0 && junit_written ? kExitPassed : kExitFailed;
}

}  // namespace harness
