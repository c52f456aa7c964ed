// The pretty report as a person reads it, written to a file.
#include "harness/text_reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/test_case.h"

namespace harness {
namespace {

constexpr TestCase kCase{.name = "golden_list", .body = nullptr};

// What the pretty report in `style` says of a run whose one case failed
// with `message`.
std::string ReportOfAFailure(const ReportStyle& style, std::string message) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  if (!file) {
    ADD_FAILURE() << "no temporary file";
    return {};
  }
  ReportOutput out(file.get());
  const std::unique_ptr<Reporter> reporter = MakeTextReporter(style, out);
  reporter->RunStarted(1);
  CaseResult failed;
  failed.test_case = &kCase;
  failed.verdict = Verdict::kFailed;
  failed.message = std::move(message);
  reporter->CaseEnded(failed);
  RunSummary summary;
  summary.failed = 1;
  const std::vector<CaseResult> failures = {failed};
  reporter->RunEnded(summary, failures);
  std::rewind(file.get());
  std::string report;
  char chunk[4096];
  while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get())) {
    report.append(chunk, count);
  }
  return report;
}

// In colour, the lines of a golden file's diff keep their marks: the
// headers bold, hunk ranges yellow, what the golden side had red, what the
// run wrote green, and the context and the note on a missing line feed
// plain, like the line after the diff.
TEST(TextReporterTest, AColouredLineDiffKeepsEveryLine) {
  ReportStyle style;
  style.color = true;
  const std::string report = ReportOfAFailure(style,
                                              "golden file differs\n"
                                              "--- golden\n"
                                              "+++ output\n"
                                              "@@ -1,3 +1,3 @@\n"
                                              " first\n"
                                              "-second\n"
                                              "+2nd\n"
                                              " third\n"
                                              "\\ No newline at end of file\n"
                                              "to accept it: --bless");
  EXPECT_NE(report.find("\n---- golden_list ----\n"
                        "golden file differs\n"
                        "\x1b[1m--- golden\x1b[0m\n"
                        "\x1b[1m+++ output\x1b[0m\n"
                        "\x1b[33m@@ -1,3 +1,3 @@\x1b[0m\n"
                        " first\n"
                        "\x1b[31m-second\x1b[0m\n"
                        "\x1b[32m+2nd\x1b[0m\n"
                        " third\n"
                        "\\ No newline at end of file\n"
                        "to accept it: --bless\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace harness
