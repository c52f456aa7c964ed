// The progress line on a terminal, laid around a text reporter: the status
// line is wiped before each piece of the report and drawn again after it,
// so the report reads as it would without it. Only for the pretty report
// on a terminal; pipes, files, JSON and JUnit never see any of it.
#pragma once

#include <cstddef>
#include <memory>

#include "harness/report_output.h"
#include "harness/reporter.h"

namespace harness {

// `iterations`: how many times each case runs (--repeat).
std::unique_ptr<Reporter> WithProgressLine(std::unique_ptr<Reporter> report, ReportOutput& output,
                                           std::size_t width, int iterations);

}  // namespace harness
