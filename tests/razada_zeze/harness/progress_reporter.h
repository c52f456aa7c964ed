// The progress line on a terminal, laid around a text reporter: the status
// line is wiped before each piece of the report and drawn again after it,
// so the report reads as it would without it. Only for the pretty report
// on a terminal; pipes, files, JSON and JUnit never see any of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "harness/report_output.h"
#include "harness/reporter.h"

namespace harness {

// `iterations`: how many times each case runs (--repeat); `slow_after`: when
// a run gets its note (--slow-after, zero for never). The status line is as
// wide as the terminal is at each moment it is drawn.
std::unique_ptr<Reporter> WithProgressLine(std::unique_ptr<Reporter> report, ReportOutput& output,
                                           int iterations, std::chrono::seconds slow_after);

}  // namespace harness
