#include "harness/text_reporter.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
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

// A case run that passed only after failed tries.
bool IsFlaky(const CaseResult& result) {
  return result.verdict == Verdict::kPassed && result.attempt > 1;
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
    KeepFlakyTry(result);
    if (style_.format == OutputFormat::kTerse) {
      WriteTerse(result);
    } else {
      WritePretty(result);
    }
    out_.Flush();
  }

  void CaseRetried(const CaseResult& failed_try) override {
    // The first failed try of a run is the one shown should the run pass.
    first_failed_tries_.try_emplace({failed_try.test_case, failed_try.iteration}, failed_try);
    if (style_.format == OutputFormat::kTerse) return;
    out_.Write("test " + std::string(failed_try.test_case->name) +
               IterationText(failed_try.iteration) + " ... " + Paint("FAILED", Color::kRed) +
               ", trying again (try " + std::to_string(failed_try.attempt + 1) + " of " +
               std::to_string(style_.retries + 1) + ")\n");
    // With --nocapture every try's log is shown as it ends, never later.
    if (style_.nocapture) out_.Write(AsLines(FromCase(failed_try.log)));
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
    if (!flaky_tries_.empty()) WriteFlaky();
    if (!failures.empty()) WriteFailures(failures);
    if (!style_.rerun.prefix.empty() && (!failures.empty() || !flaky_tries_.empty())) {
      // A flaky case is named too: its failure is the one to hunt.
      std::vector<CaseResult> to_rerun(failures.begin(), failures.end());
      for (const auto& [failed_try, tries] : flaky_tries_) to_rerun.push_back(failed_try);
      out_.Write("\nrerun: " + FromCase(RerunLine(style_.rerun, to_rerun)) + "\n");
    }
    if (style_.iterations > 1) WriteTallies(summary);
    WriteAdoptedProcesses(summary.adopted_processes_ended);
    if (style_.report_time && slowest_.added() > 1) WriteSlowestCases();
    out_.Write("\ntest result: ");
    out_.Write(summary.failed == 0 ? Paint("ok", Color::kGreen) : Paint("FAILED", Color::kRed));
    out_.Write(". " + std::to_string(summary.passed) + " passed" +
               (summary.flaky > 0 ? " (" + std::to_string(summary.flaky) + " flaky)" : "") + "; " +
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

  // A failure message with the labels of an equality report set apart, and
  // the lines of a unified diff in its colours.
  std::string Message(std::string_view message) const {
    const std::string text = AsLines(FromCase(message));
    if (!style_.color) return text;
    std::string styled;
    std::size_t start = 0;
    bool in_diff = false;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start) + 1;
      std::string_view line = std::string_view(text).substr(start, end - start);
      start = end;
      // A diff starts with its two header lines and goes on while its lines
      // are those of hunks.
      if (!in_diff && line.starts_with("--- ") &&
          std::string_view(text).substr(start).starts_with("+++ ")) {
        in_diff = true;
      } else if (in_diff && !line.starts_with("+++ ") && !line.starts_with("@@") &&
                 !line.starts_with(' ') && !line.starts_with('-') && !line.starts_with('+') &&
                 !line.starts_with('\\')) {
        in_diff = false;
      }
      if (in_diff) {
        styled += DiffLine(line.substr(0, line.size() - 1)) + "\n";
        continue;
      }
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
    }
    return styled;
  }

  // A line of a unified diff: headers bold, hunk ranges yellow, what the
  // golden side had red, what the run wrote green.
  static std::string DiffLine(std::string_view line) {
    if (line.starts_with("--- ") || line.starts_with("+++ ")) return Colored(line, Color::kBold);
    if (line.starts_with("@@")) return Colored(line, Color::kYellow);
    if (line.starts_with('-')) return Colored(line, Color::kRed);
    if (line.starts_with('+')) return Colored(line, Color::kGreen);
    return std::string(line);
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
    std::string line =
        "test " + std::string(result.test_case->name) + IterationText(result.iteration) + " ... ";
    if (IsFlaky(result)) {
      line += Paint("FLAKY", Color::kYellow) + " (passed on try " + std::to_string(result.attempt) +
              " of " + std::to_string(style_.retries + 1) + ")";
    } else {
      line += Paint(VerdictWord(result.verdict), VerdictColor(result.verdict));
      if (result.attempt > 1) line += " (" + std::to_string(result.attempt) + " tries)";
    }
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
    out_.Write(IsFlaky(result) ? Paint("f", Color::kYellow)
                               : Paint(std::string(1, VerdictCharacter(result.verdict)),
                                       VerdictColor(result.verdict)));
    if (++terse_column_ == kTerseLineWidth) {
      out_.Write("\n");
      terse_column_ = 0;
    }
  }

  void WriteFailures(std::span<const CaseResult> failures) {
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) WriteFailureBlock(failure, failure.attempt);
    out_.Write("\nfailures:\n");
    for (const CaseResult& failure : failures) {
      out_.Write("    " + std::string(failure.test_case->name) + "\n");
    }
  }

  // Each flaky case's first failed try, from its first flaky run.
  void WriteFlaky() {
    out_.Write("\nflaky:\n");
    for (const auto& [failed_try, tries] : flaky_tries_) WriteFailureBlock(failed_try, tries);
    out_.Write("\nflaky:\n");
    for (const auto& [failed_try, tries] : flaky_tries_) {
      out_.Write("    " + std::string(failed_try.test_case->name) + " (passed on try " +
                 std::to_string(tries) + ")\n");
    }
  }

  // A failed run's or try's message and log; `tries`: how many the run made.
  void WriteFailureBlock(const CaseResult& failure, int tries) {
    std::string heading =
        "\n---- " + std::string(failure.test_case->name) + IterationText(failure.iteration);
    if (tries > 1) {
      heading += ", try " + std::to_string(failure.attempt) + " of " + std::to_string(tries);
    }
    out_.Write(heading + " ----\n");
    out_.Write(Message(failure.message));
    // With --nocapture the log was shown when the case ended.
    if (!style_.nocapture && !failure.log.empty()) {
      out_.Write("case log:\n" + AsLines(FromCase(failure.log)));
    }
  }

  // Ends what CaseRetried kept of a run; a flaky run's first failed try is
  // kept for the end, once per case.
  void KeepFlakyTry(const CaseResult& result) {
    const auto kept = first_failed_tries_.find({result.test_case, result.iteration});
    if (kept == first_failed_tries_.end()) return;
    if (IsFlaky(result) && flaky_cases_.insert(result.test_case).second) {
      flaky_tries_.emplace_back(std::move(kept->second), result.attempt);
    }
    first_failed_tries_.erase(kept);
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
  // The first failed try of each case run still going on after one.
  std::map<std::pair<const TestCase*, int>, CaseResult> first_failed_tries_;
  std::set<const TestCase*> flaky_cases_;
  // Each flaky case's first failed try of its first flaky run, and the tries
  // that run made, in the order the runs ended.
  std::vector<std::pair<CaseResult, int>> flaky_tries_;
};

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(const ReportStyle& style, ReportOutput& output) {
  return std::make_unique<TextReporter>(style, output);
}

}  // namespace harness
