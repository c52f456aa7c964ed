#include "harness/text_reporter.h"

#include <string>

#include "harness/duration_text.h"

namespace harness {
namespace {

// Terse output starts a new line after this many characters.
constexpr std::size_t kTerseLineWidth = 88;

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed: return "ok";
    case Verdict::kFailed: return "FAILED";
    case Verdict::kIgnored: return "ignored";
  }
  return "";
}

char VerdictCharacter(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed: return '.';
    case Verdict::kFailed: return 'F';
    case Verdict::kIgnored: return 'i';
  }
  return '?';
}

// Text as lines: a final line feed is added when missing.
std::string AsLines(std::string_view text) {
  std::string lines(text);
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

class TextReporter : public Reporter {
 public:
  TextReporter(const ReportStyle& style, ReportOutput& output) : style_(style), out_(output) {}

  void RunStarted(std::size_t case_count) override {
    out_.Write("running " + std::to_string(case_count) + " tests\n");
    out_.Flush();
  }

  void CaseStarted(const TestCase&) override {}

  void CaseEnded(const CaseResult& result) override {
    if (style_.format == OutputFormat::kTerse) {
      WriteTerse(result);
    } else {
      WritePretty(result);
    }
    out_.Flush();
  }

  void RunEnded(const RunSummary& summary, std::span<const CaseResult> failures) override {
    if (style_.format == OutputFormat::kTerse && terse_column_ > 0) out_.Write("\n");
    if (!failures.empty()) WriteFailures(failures);
    out_.Write("\ntest result: ");
    out_.Write(summary.failed == 0 ? "ok." : "FAILED.");
    out_.Write(" " + std::to_string(summary.passed) + " passed; " +
               std::to_string(summary.failed) + " failed; " + std::to_string(summary.ignored) +
               " ignored; " + std::to_string(summary.filtered_out) + " filtered out; finished in " +
               SecondsText(summary.duration, 2) + "s\n");
    out_.Flush();
  }

  void Interrupted(const Interruption& interruption) override {
    if (style_.format == OutputFormat::kTerse && terse_column_ > 0) out_.Write("\n");
    out_.Write("\ninterrupted by " + std::string(InterruptName(interruption.signal)) + "; ");
    if (interruption.running.empty()) {
      out_.Write("no case was running\n");
    } else {
      out_.Write("cases that did not end:\n");
      for (const TestCase* test_case : interruption.running) {
        out_.Write("    " + std::string(test_case->name) + "\n");
      }
    }
    out_.Flush();
  }

 private:
  void WritePretty(const CaseResult& result) {
    std::string line = "test " + std::string(result.test_case->name) + " ... " +
                       std::string(VerdictWord(result.verdict));
    if (result.verdict == Verdict::kIgnored && !result.message.empty()) {
      line += ", " + result.message;
    }
    if (style_.report_time && result.verdict != Verdict::kIgnored) {
      line += " <" + SecondsText(result.duration, 3) + "s>";
    }
    out_.Write(line + "\n");
    if (style_.nocapture) out_.Write(AsLines(result.log));
  }

  void WriteTerse(const CaseResult& result) {
    out_.Write(std::string(1, VerdictCharacter(result.verdict)));
    if (++terse_column_ == kTerseLineWidth) {
      out_.Write("\n");
      terse_column_ = 0;
    }
  }

  void WriteFailures(std::span<const CaseResult> failures) {
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) {
      out_.Write("\n---- " + std::string(failure.test_case->name) + " ----\n");
      out_.Write(AsLines(failure.message));
      // With --nocapture the log was shown when the case ended.
      if (!style_.nocapture && !failure.log.empty()) {
        out_.Write("case log:\n" + AsLines(failure.log));
      }
    }
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) {
      out_.Write("    " + std::string(failure.test_case->name) + "\n");
    }
  }

  ReportStyle style_;
  ReportOutput& out_;
  std::size_t terse_column_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(const ReportStyle& style, ReportOutput& output) {
  return std::make_unique<TextReporter>(style, output);
}

}  // namespace harness
