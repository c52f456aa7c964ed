// Capturing a flooding child the way a case of the suite does: a suite of
// one case, run by the harness, that runs the stream writer through the
// frame's runner, takes the text form of standard error and searches it for
// the end marker. Prints the peak resident memory when the suite passed.
//
//   bench_suite_drain [harness options]
// BENCH_STREAM_MIB and BENCH_STREAM_TEXT pass the size and the kind of text
// on to the writer.
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "cases/case_steps.h"
#include "frame/process.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/run_main.h"
#include "peak_memory.h"
#include "stream_text.h"

namespace {

constexpr int kCaseLine = __LINE__ + 1;
void drain_flooding_child(harness::RunContext& context) {
  frame::Command command;
  command.program = BENCH_STREAM_WRITER;
  const char* mib = std::getenv("BENCH_STREAM_MIB");
  const char* kind = std::getenv("BENCH_STREAM_TEXT");
  command.args.push_back(mib != nullptr ? mib : "256");
  command.args.push_back(kind != nullptr ? kind : "typical");
  frame::RunResult result = frame::RunTool(context, command, "failed to run the stream writer");
  harness::AssertEq(result.exit_code, 0, "the stream writer failed");
  cases::RequireContains(frame::TextForm(std::move(result.stderr_bytes)), bench::kEndMarker,
                         "the end marker is missing from standard error, got: ");
}

constexpr harness::SourceSite kSite{
    .file = "bench/suite_drain.cpp",
    .start_line = kCaseLine,
    .start_column = 6,
    .end_line = kCaseLine,
    .end_column = 6 + static_cast<int>(std::string_view("drain_flooding_child").size())};

constexpr std::array<harness::TestCase, 1> kCases = {{{
    .name = "drain_flooding_child",
    .body = drain_flooding_child,
    .site = &kSite,
}}};

}  // namespace

int main(int argc, char** argv) {
  const int status = harness::RunMain(kCases, argc, argv);
  if (status == 0) bench::ReportPeakResidentMemory();
  return status;
}
