/*
 * Wraps another reporter: each event is passed on to it, and a case's first failed result also
 * becomes a workflow command on a second output. The command is built from the case's site, its
 * name and the first line of its message, each text escaped for its place. The wrapper owns the
 * inner reporter but only refers to the output, which must outlive it.
 */
#include "harness/github_annotations.h"

#include <set>
#include <utility>

#include "harness/terminal_text.h"

namespace harness {
namespace {

// One pass over the input, so a '%' added here is not escaped again: "50%" and a line feed become
// "50%25%0A".
std::string EscapedData(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Works on text already escaped as data, whose codes hold no ':' or ',', so the two steps don't
// disturb each other: "a:b%" becomes "a%3Ab%25".
std::string EscapedProperty(std::string_view text) {
  std::string out;
  for (char c : EscapedData(text)) {
    if (c == ':') {
      out += "%3A";
    } else if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

class AnnotatingReporter : public Reporter {
 public:
  AnnotatingReporter(std::unique_ptr<Reporter> report, ReportOutput& annotations)
      : report_(std::move(report)), annotations_(annotations) {}

  void RunStarted(std::size_t case_count) override { report_->RunStarted(case_count); }
  void CaseStarted(const TestCase& test_case, int iteration) override {
    report_->CaseStarted(test_case, iteration);
  }
  void CaseEnded(const CaseResult& result) override {
    report_->CaseEnded(result);
    // The insert is reached only by a failed result and yields false for a case already in the
    // set: one failing in iterations 3 and 7 is annotated for 3 alone.
    if (result.verdict != Verdict::kFailed || !annotated_.insert(result.test_case).second) return;
    annotations_.Write(GithubAnnotation(result));
    annotations_.Flush();
  }
  // Only a run whose every try failed is annotated.
  void CaseRetried(const CaseResult& failed_try) override { report_->CaseRetried(failed_try); }
  void SuiteSection(const ReportSection& section) override { report_->SuiteSection(section); }
  void RunEnded(const RunSummary& summary, std::span<const CaseResult> failures) override {
    report_->RunEnded(summary, failures);
  }
  void Interrupted(const Interruption& interruption) override {
    report_->Interrupted(interruption);
  }
  void Waiting() override { report_->Waiting(); }

 private:
  std::unique_ptr<Reporter> report_;
  ReportOutput& annotations_;
  std::set<const TestCase*> annotated_;
};

}  // namespace

std::string GithubAnnotation(const CaseResult& failure) {
  const TestCase& test_case = *failure.test_case;
  std::string line = "::error ";
  if (!test_case.site->file.empty()) {
    line += "file=" + EscapedProperty(test_case.site->file) +
            ",line=" + std::to_string(test_case.site->start_line) + ",";
  }
  line += "title=" + EscapedProperty(test_case.name) + "::";
  // Without a line feed, find gives npos and substr takes the whole message.
  const std::string_view message = failure.message;
  // The tool's bytes reach the runner's log too: no escape sequence of theirs
  // may act on it.
  line += EscapedData(EscapeControls(message.substr(0, message.find('\n'))));
  return line + "\n";
}

std::unique_ptr<Reporter> WithGithubAnnotations(std::unique_ptr<Reporter> report,
                                                ReportOutput& annotations) {
  return std::make_unique<AnnotatingReporter>(std::move(report), annotations);
}

}  // namespace harness
