// The reports for people: --format pretty (a line per case) and --format
// terse (a character per case). Both end with the failure blocks and the
// summary line.
#pragma once

#include <memory>

#include "harness/reporter.h"

namespace harness {

std::unique_ptr<Reporter> MakeTextReporter(const ReportStyle& style, ReportOutput& output);

}  // namespace harness
