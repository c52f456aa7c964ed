#include "harness/run_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_call.h"
#include "harness/cleanup_registry.h"
#include "harness/interrupt_watch.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/reporter.h"
#include "harness/run_timeout.h"
#include "harness/scheduler.h"
#include "harness/selection.h"

namespace harness {
namespace {

constexpr int kExitPassed = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 101;

std::string ProgramName(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "razada_zeze";
  return std::filesystem::path(argv[0]).filename().string();
}

void WriteError(std::string_view text) {
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
}

// Ends a run whose report did not get out completely.
int Finish(const ReportOutput& out, int status) {
  if (!out.failed()) return status;
  WriteError("could not write the report: " + out.ErrorDescription());
  return kExitFailed;
}

// Tallies the results as they arrive and hands them to the reporter.
class ResultCollector : public RunObserver {
 public:
  ResultCollector(Reporter& reporter, RunSummary& summary) : reporter_(reporter), summary_(summary) {}

  void CaseStarted(const TestCase& test_case) override { reporter_.CaseStarted(test_case); }

  void CaseEnded(CaseResult result) override {
    reporter_.CaseEnded(result);
    switch (result.verdict) {
      case Verdict::kPassed: ++summary_.passed; break;
      case Verdict::kFailed: ++summary_.failed; break;
      case Verdict::kIgnored: ++summary_.ignored; break;
    }
    if (result.verdict == Verdict::kFailed) failures_.push_back(result);
    results_.push_back(std::move(result));
  }

  const std::vector<CaseResult>& failures() const { return failures_; }
  const std::vector<CaseResult>& results() const { return results_; }

 private:
  Reporter& reporter_;
  RunSummary& summary_;
  std::vector<CaseResult> failures_;
  std::vector<CaseResult> results_;
};

int ListCases(const Selection& selection, ReportOutput& out) {
  for (const TestCase* test_case : selection.cases) {
    out.Write(std::string(test_case->name) + ": test\n");
  }
  out.Flush();
  return Finish(out, kExitPassed);
}

// Ends the process: cases still running are not waited for, but what they
// registered for an interrupt is undone first.
[[noreturn]] void EndInterruptedRun(const Interruption& interruption, Reporter& reporter,
                                    ReportOutput& out) {
  ProcessCleanupRegistry().RunAllAndClose();
  reporter.Interrupted(interruption);
  out.Flush();
  std::_Exit(InterruptExitStatus(interruption.signal));
}

int RunCases(const Options& options, const Selection& selection, ReportOutput& out) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<Reporter> reporter =
      MakeReporter({options.format, options.nocapture, options.report_time}, out);
  RunSummary summary;
  summary.filtered_out = selection.filtered_out;
  ResultCollector collector(*reporter, summary);

  reporter->RunStarted(selection.cases.size());
  std::vector<const TestCase*> to_run;
  for (const TestCase* test_case : selection.cases) {
    if (RunsCase(*test_case, options.ignored)) {
      to_run.push_back(test_case);
    } else {
      collector.CaseEnded(IgnoredResult(*test_case));
    }
  }

  const int threads = options.test_threads.value_or(DefaultThreadCount(to_run.size()));
  Scheduler scheduler(std::move(to_run), threads);
  {
    InterruptWatch watch([&scheduler](InterruptSignal signal) { scheduler.Interrupt(signal); });
    if (std::optional<Interruption> interruption = scheduler.Run(collector)) {
      EndInterruptedRun(*interruption, *reporter, out);
    }
  }
  summary.duration = std::chrono::steady_clock::now() - started;
  reporter->RunEnded(summary, collector.failures());
  return Finish(out, summary.failed == 0 ? kExitPassed : kExitFailed);
}

}  // namespace

int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv) {
  const std::string program = ProgramName(argc, argv);
  std::vector<std::string_view> args;
  for (int index = 1; index < argc; ++index) args.emplace_back(argv[index]);

  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& error) {
    WriteError(std::string(error.what()) + "\nRun '" + program + " --help' for the options.");
    return kExitUsage;
  }
  ReportOutput out(stdout);
  if (options.help) {
    out.Write(UsageText(program));
    out.Flush();
    return Finish(out, kExitPassed);
  }
  SetRunTimeoutSeconds(options.timeout_seconds);

  const Selection selection = SelectCases(
      cases, NameRules{options.filters, options.skips, options.exact}, options.ignored);
  if (options.list) return ListCases(selection, out);
  return RunCases(options, selection, out);
}

}  // namespace harness
