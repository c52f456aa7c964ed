/*
 * Builds the reporter for a run in layers: the format's own reporter, then the progress line, then
 * the GitHub annotations outermost, each wrapper taking over the one inside it.
 */
#include "harness/reporter.h"

#include "harness/github_annotations.h"
#include "harness/json_reporter.h"
#include "harness/progress_reporter.h"
#include "harness/text_reporter.h"

namespace harness {

namespace {

std::unique_ptr<Reporter> MakeFormatReporter(const ReportStyle& style, ReportOutput& output) {
  if (style.format == OutputFormat::kJson) return MakeJsonReporter(style, output);
  // A terse report gets no status line even when progress_line is set.
  if (style.format == OutputFormat::kPretty && style.progress_line) {
    return WithProgressLine(MakeTextReporter(style, output), output, style.iterations,
                            style.slow_after);
  }
  return MakeTextReporter(style, output);
}

}  // namespace

std::unique_ptr<Reporter> MakeReporter(const ReportStyle& style, ReportOutput& output) {
  std::unique_ptr<Reporter> reporter = MakeFormatReporter(style, output);
  if (!style.github_annotations) return reporter;
  // Standard error: the report's own stream may be JSON for a program to read.
  static ReportOutput annotations(stderr);
  // The static stream object outlives this call, so the returned reporter can go on using it.
  return WithGithubAnnotations(std::move(reporter), annotations);
}

}  // namespace harness
