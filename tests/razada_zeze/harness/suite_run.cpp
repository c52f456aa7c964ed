#include "harness/suite_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>

#include "harness/case_call.h"
#include "harness/cleanup_registry.h"
#include "harness/exit_status.h"
#include "harness/extension.h"
#include "harness/interrupt.h"
#include "harness/junit_stream.h"
#include "harness/scheduler.h"

namespace harness {
namespace {

// Tallies the results as they arrive and hands them to the reporter and the
// JUnit report. What it keeps does not grow with the iterations: per case its
// counts and its first failure.
class ResultCollector : public RunObserver {
 public:
  ResultCollector(Reporter& reporter, RunSummary& summary, JunitStream& junit, Extension* extension)
      : reporter_(reporter), summary_(summary), junit_(junit), extension_(extension) {}

  void CaseStarted(const TestCase& test_case, int iteration) override {
    reporter_.CaseStarted(test_case, iteration);
    junit_.CaseStarted(iteration);
  }
  void Waiting() override { reporter_.Waiting(); }

  void CaseEnded(CaseResult result) override {
    if (extension_ != nullptr) extension_->CaseEnded(result);
    result.suite_state.reset();
    reporter_.CaseEnded(result);
    junit_.CaseEnded(result);
    switch (result.verdict) {
      case Verdict::kPassed:
        ++summary_.passed;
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
  }

  // Each failed case's first failure, in the order they ended.
  const std::vector<CaseResult>& first_failures() const { return first_failures_; }
  const RunTally& tally() const { return tally_; }

 private:
  Reporter& reporter_;
  RunSummary& summary_;
  JunitStream& junit_;
  Extension* extension_;
  RunTally tally_;
  std::vector<CaseResult> first_failures_;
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
    const std::function<void(const Interruption&)>& write_junit) noexcept {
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
    write_junit(interruption);
  } catch (...) {
    SayWhatFailed("could not write the JUnit report");
  }
  std::_Exit(status);
}

}  // namespace

int RunSelectedCases(const Selection& selection, RunSettings settings, ReportOutput& out) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<Reporter> reporter = MakeReporter(settings.style, out);
  RunSummary summary;
  summary.filtered_out = selection.filtered_out;
  summary.iterations = settings.plan.iterations;
  JunitStream junit(settings.suite_name, settings.plan.iterations > 1, settings.junit_files);
  Extension* const extension = settings.case_settings.extension;
  ResultCollector collector(*reporter, summary, junit, extension);
  const auto write_interrupted_junit = [&](const Interruption& interruption) {
    summary.duration = std::chrono::steady_clock::now() - started;
    junit.Finish(summary,
                 JunitInterruption{InterruptName(interruption.signal), interruption.running});
  };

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
