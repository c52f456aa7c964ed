#include "harness/reporter.h"

#include "harness/json_reporter.h"
#include "harness/text_reporter.h"

namespace harness {

std::unique_ptr<Reporter> MakeReporter(const ReportStyle& style, ReportOutput& output) {
  if (style.format == OutputFormat::kJson) return MakeJsonReporter(style, output);
  return MakeTextReporter(style, output);
}

}  // namespace harness
