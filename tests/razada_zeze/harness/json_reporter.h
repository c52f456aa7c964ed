// --format json: one JSON object per line, written as the run goes.
//   {"type":"suite","event":"started","test_count":N}
//   {"type":"test","event":"started","name":NAME}
//   {"type":"test","event":"ok"|"failed"|"ignored","name":NAME,...}
//     ("left_processes_behind":true when a child of the case left some;
//     "sandboxes_left":[{"path":P,"error":E}] when its sandbox stayed)
//   {"type":"golden","event":"written","file":F,"old":O,"new":N}  (--bless)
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
