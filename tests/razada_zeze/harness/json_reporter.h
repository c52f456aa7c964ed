// --format json: one JSON object per line, written as the run goes.
//   {"type":"suite","event":"started","test_count":N}
//   {"type":"test","event":"started","name":NAME}
//   {"type":"test","event":"ok"|"failed"|"ignored","name":NAME,...}
//     (with a member for the facts the case noted, RunContext::Note)
//   {"type":TYPE,"event":EVENT,...}  (the suite's own, at the end of a run)
//   {"type":"suite","event":"ok"|"failed","passed":P,"failed":F,"ignored":I,
//    "filtered_out":X,"exec_time":S}
// An interrupted run ends with an "interrupted" object for each case that
// did not end and a suite object with the event "interrupted".
#pragma once

#include <memory>

#include "harness/reporter.h"

namespace harness {

std::unique_ptr<Reporter> MakeJsonReporter(const ReportStyle& style, ReportOutput& output);

}  // namespace harness
