#include "harness/progress_reporter.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "harness/progress_line.h"

namespace harness {
namespace {

class ProgressReporter : public Reporter {
 public:
  ProgressReporter(std::unique_ptr<Reporter> report, ReportOutput& output, int iterations,
                   std::chrono::seconds slow_after)
      : report_(std::move(report)),
        out_(output),
        iterations_(iterations),
        slow_after_(slow_after) {}

  void RunStarted(std::size_t case_count) override {
    report_->RunStarted(case_count);
    line_.emplace(case_count * static_cast<std::size_t>(iterations_), ProgressLine::Clock::now(),
                  slow_after_, iterations_ > 1);
  }

  void CaseStarted(const TestCase& test_case, int iteration) override {
    report_->CaseStarted(test_case, iteration);
    if (line_) line_->Started(test_case.name, iteration, ProgressLine::Clock::now());
  }

  void CaseEnded(const CaseResult& result) override {
    Wipe();
    report_->CaseEnded(result);
    if (line_) {
      line_->Ended(result.test_case->name, result.iteration, result.verdict == Verdict::kFailed);
    }
    WriteSlowRuns();
    Draw();
  }

  // The run goes on with its next try: the line counts it as running still.
  void CaseRetried(const CaseResult& failed_try) override {
    Wipe();
    report_->CaseRetried(failed_try);
    Draw();
  }

  void Waiting() override {
    if (!line_) return;
    WriteSlowRuns();
    Draw();
  }

  // The run's end: the status line goes for good.
  void SuiteSection(const ReportSection& section) override {
    Finish();
    report_->SuiteSection(section);
  }
  void RunEnded(const RunSummary& summary, std::span<const CaseResult> failures) override {
    Finish();
    report_->RunEnded(summary, failures);
  }
  void Interrupted(const Interruption& interruption) override {
    Finish();
    report_->Interrupted(interruption);
  }

 private:
  // A busy run may never wait: its ends look for slow runs as well.
  void WriteSlowRuns() {
    if (!line_) return;
    const std::vector<std::string> slow = line_->NewlySlowLines(ProgressLine::Clock::now());
    if (!slow.empty()) Wipe();
    for (const std::string& line : slow) out_.Write(line + "\n");
  }

  // Blanks the status line and leaves the cursor where it began.
  void Wipe() {
    if (shown_.empty()) return;
    out_.Write("\r" + std::string(shown_.size(), ' ') + "\r");
    shown_.clear();
  }

  void Draw() {
    if (!line_) return;
    // The width as it is now: the terminal may have been resized. One column
    // spare: a line that fills the last one would wrap on some terminals.
    const std::size_t width = out_.TerminalColumns() - 1;
    const std::string status = line_->Status(ProgressLine::Clock::now(), width);
    if (status == shown_) {
      out_.Flush();
      return;
    }
    const std::size_t previous = shown_.size();
    out_.Write("\r" + status);
    if (status.size() < previous) {
      out_.Write(std::string(previous - status.size(), ' ') + "\r" + status);
    }
    shown_ = status;
    out_.Flush();
  }

  void Finish() {
    Wipe();
    line_.reset();
  }

  std::unique_ptr<Reporter> report_;
  ReportOutput& out_;
  int iterations_;  // each case runs this many times: the total counts every run
  std::chrono::seconds slow_after_;
  std::optional<ProgressLine> line_;
  std::string shown_;  // the status line on the screen now
};

}  // namespace

std::unique_ptr<Reporter> WithProgressLine(std::unique_ptr<Reporter> report, ReportOutput& output,
                                           int iterations, std::chrono::seconds slow_after) {
  return std::make_unique<ProgressReporter>(std::move(report), output, iterations, slow_after);
}

}  // namespace harness
