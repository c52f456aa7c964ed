#include "harness/text_reporter.h"

#include <optional>
#include <string>
#include <vector>

#include "harness/duration_text.h"
#include "harness/slowest_cases.h"
#include "harness/terminal_text.h"

namespace harness {
namespace {

// With --report-time, how many of the slowest cases the end of a run names.
constexpr std::size_t kSlowestShown = 5;

// Terse output starts a new line after this many characters.
constexpr std::size_t kTerseLineWidth = 88;

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return "ok";
    case Verdict::kFailed:
      return "FAILED";
    case Verdict::kIgnored:
      return "ignored";
  }
  return "";
}

char VerdictCharacter(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return '.';
    case Verdict::kFailed:
      return 'F';
    case Verdict::kIgnored:
      return 'i';
  }
  return '?';
}

Color VerdictColor(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return Color::kGreen;
    case Verdict::kFailed:
      return Color::kRed;
    case Verdict::kIgnored:
      return Color::kYellow;
  }
  return Color::kBold;
}

// Text as lines: a final line feed is added when missing.
std::string AsLines(std::string_view text) {
  std::string lines(text);
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

// The labels of an equality report, as lines of a message begin with them.
constexpr std::string_view kEqualityLabels[] = {
    "  left: ", " right: ", "  left as text: ", " right as text: "};

class TextReporter : public Reporter {
 public:
  TextReporter(const ReportStyle& style, ReportOutput& output) : style_(style), out_(output) {}

  void RunStarted(std::size_t case_count) override {
    std::string line =
        "running " + std::to_string(case_count) + (case_count == 1 ? " test" : " tests");
    if (style_.iterations > 1) line += ", " + std::to_string(style_.iterations) + " times";
    if (style_.seed) line += ", shuffled with seed " + std::to_string(*style_.seed);
    out_.Write(line + "\n");
    out_.Flush();
  }

  void CaseStarted(const TestCase&, int) override {}

  void CaseEnded(const CaseResult& result) override {
    if (result.verdict != Verdict::kIgnored) slowest_.Add(result.test_case->name, result.duration);
    if (style_.format == OutputFormat::kTerse) {
      WriteTerse(result);
    } else {
      WritePretty(result);
    }
    out_.Flush();
  }

  void SuiteSection(const ReportSection& section) override {
    if (style_.format == OutputFormat::kTerse && terse_column_ > 0) {
      out_.Write("\n");
      terse_column_ = 0;
    }
    out_.Write("\n" + section.heading + "\n");
    for (const std::string& line : section.lines) out_.Write(FromCase(line) + "\n");
    out_.Flush();
  }

  void RunEnded(const RunSummary& summary, std::span<const CaseResult> failures) override {
    if (style_.format == OutputFormat::kTerse && terse_column_ > 0) out_.Write("\n");
    WriteFactLines(terse_fact_lines_);
    if (!failures.empty()) WriteFailures(failures);
    if (style_.iterations > 1) WriteTallies(summary);
    WriteAdoptedProcesses(summary.adopted_processes_ended);
    if (style_.report_time && slowest_.added() > 1) WriteSlowestCases();
    out_.Write("\ntest result: ");
    out_.Write(summary.failed == 0 ? Paint("ok", Color::kGreen) : Paint("FAILED", Color::kRed));
    out_.Write(". " + std::to_string(summary.passed) + " passed; " +
               std::to_string(summary.failed) + " failed; " + std::to_string(summary.ignored) +
               " ignored; " + std::to_string(summary.filtered_out) + " filtered out; " +
               NotStartedText(summary.not_started) + "finished in " +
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
      for (const RunningCase& running : interruption.running) {
        out_.Write("    " + std::string(running.test_case->name) +
                   IterationText(running.iteration) + "\n");
      }
    }
    if (std::optional<std::string> line = TeardownLine(interruption.teardown)) {
      out_.Write(*line + "\n");
    }
    WriteAdoptedProcesses(interruption.teardown.adopted_processes_ended);
    out_.Flush();
  }

 private:
  std::string Paint(std::string_view text, Color color) const {
    return style_.color ? Colored(text, color) : std::string(text);
  }

  // What a case reported, made safe for a terminal when it is one.
  std::string FromCase(std::string_view text) const {
    return style_.escape_controls ? EscapeControls(text) : std::string(text);
  }

  // A failure message with the labels of an equality report set apart.
  std::string Message(std::string_view message) const {
    const std::string text = AsLines(FromCase(message));
    if (!style_.color) return text;
    std::string styled;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start) + 1;
      std::string_view line = std::string_view(text).substr(start, end - start);
      for (std::string_view label : kEqualityLabels) {
        if (!line.starts_with(label)) continue;
        // The label's own spaces stay outside the colour, so columns line up.
        const std::size_t word = label.find_first_not_of(' ');
        styled += label.substr(0, word);
        styled += Colored(label.substr(word, label.size() - word - 1), Color::kBold);
        line.remove_prefix(label.size() - 1);
        break;
      }
      styled += line;
      start = end;
    }
    return styled;
  }

  static std::string NotStartedText(std::size_t count) {
    if (count == 0) return "";
    return std::to_string(count) + (count == 1 ? " run" : " runs") +
           " not started after a failure; ";
  }

  void WriteTallies(const RunSummary& summary) {
    out_.Write("\nruns per case:\n");
    for (const auto& [test_case, tally] : summary.tallies) {
      out_.Write("    " + TallyLine(*test_case, tally, style_.seed) + "\n");
    }
  }

  void WriteAdoptedProcesses(std::size_t count) {
    if (count == 0) return;
    out_.Write("ended " + std::to_string(count) + (count == 1 ? " process" : " processes") +
               " that a tool left running outside its process group\n");
  }

  void WritePretty(const CaseResult& result) {
    std::string line = "test " + std::string(result.test_case->name) +
                       IterationText(result.iteration) + " ... " +
                       Paint(VerdictWord(result.verdict), VerdictColor(result.verdict));
    for (const CaseFact& fact : result.facts) {
      if (!fact.note.empty()) line += " (" + FromCase(fact.note) + ")";
    }
    if (result.verdict == Verdict::kIgnored && !result.message.empty()) {
      line += ", " + FromCase(result.message);
    }
    if (style_.report_time && result.verdict != Verdict::kIgnored) {
      line += " <" + SecondsText(result.duration, 3) + "s>";
    }
    out_.Write(line + "\n");
    WriteFactLines(result.facts);
    if (style_.nocapture) out_.Write(AsLines(FromCase(result.log)));
  }

  void WriteSlowestCases() {
    out_.Write("\nslowest cases:\n");
    for (const auto& [name, duration] : slowest_.slowest()) {
      out_.Write("    " + SecondsText(duration, 3) + "s " + std::string(name) + "\n");
    }
  }

  void WriteFactLines(std::span<const CaseFact> facts) {
    for (const CaseFact& fact : facts) {
      if (!fact.line.empty()) out_.Write("    " + FromCase(fact.line) + "\n");
    }
  }

  void WriteTerse(const CaseResult& result) {
    // Written at the end, so the line of characters stays unbroken.
    for (const CaseFact& fact : result.facts) {
      if (!fact.line.empty()) terse_fact_lines_.push_back(fact);
    }
    out_.Write(
        Paint(std::string(1, VerdictCharacter(result.verdict)), VerdictColor(result.verdict)));
    if (++terse_column_ == kTerseLineWidth) {
      out_.Write("\n");
      terse_column_ = 0;
    }
  }

  void WriteFailures(std::span<const CaseResult> failures) {
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) {
      out_.Write("\n---- " + std::string(failure.test_case->name) +
                 IterationText(failure.iteration) + " ----\n");
      out_.Write(Message(failure.message));
      // With --nocapture the log was shown when the case ended.
      if (!style_.nocapture && !failure.log.empty()) {
        out_.Write("case log:\n" + AsLines(FromCase(failure.log)));
      }
    }
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) {
      out_.Write("    " + std::string(failure.test_case->name) + "\n");
    }
    if (!style_.rerun.prefix.empty()) {
      out_.Write("\nrerun: " + FromCase(RerunLine(style_.rerun, failures)) + "\n");
    }
  }

  // Which run of a repeated selection a case is from.
  std::string IterationText(int iteration) const {
    if (style_.iterations == 1) return "";
    return " (iteration " + std::to_string(iteration) + ")";
  }

  ReportStyle style_;
  ReportOutput& out_;
  std::size_t terse_column_ = 0;
  SlowestCases slowest_{kSlowestShown};
  std::vector<CaseFact> terse_fact_lines_;
};

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(const ReportStyle& style, ReportOutput& output) {
  return std::make_unique<TextReporter>(style, output);
}

}  // namespace harness
