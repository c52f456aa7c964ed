#include "harness/reporter.h"

#include "harness/json_reporter.h"
#include "harness/progress_reporter.h"
#include "harness/text_reporter.h"

namespace harness {

std::unique_ptr<Reporter> MakeReporter(const ReportStyle& style, ReportOutput& output) {
  if (style.format == OutputFormat::kJson) return MakeJsonReporter(style, output);
  if (style.format == OutputFormat::kPretty && style.progress_width > 0) {
    return WithProgressLine(MakeTextReporter(style, output), output, style.progress_width,
                            style.iterations);
  }
  return MakeTextReporter(style, output);
}

}  // namespace harness
