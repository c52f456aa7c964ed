// The pieces of the JUnit XML report, for CI systems:
//   <testsuites> with one <testsuite>, and a <testcase> for each selected
//   case; a failed case carries <failure> and its log in <system-out>, an
//   ignored one <skipped/>; the facts a case noted (RunContext::Note) are
//   <property> elements. Cases left out by name or shard do not appear. Of a repeated run, every
//   run of a case is a <testcase> with the property iteration. After an interrupt, the cases that
//   had ended are there as usual and those still running carry <error>; cases not yet started are
//   left out.
// The head carries the counts, known only at the end; the testcase elements
// are made one at a time, as the cases end, so that a run need not keep them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "harness/case_result.h"
#include "harness/scheduler.h"

namespace harness {

struct JunitCounts {
  std::size_t tests = 0;
  std::size_t failures = 0;
  std::size_t errors = 0;
  std::size_t skipped = 0;
  std::chrono::duration<double> time{};
};

// The XML declaration and the start tags of <testsuites> and <testsuite>.
std::string JunitHead(std::string_view suite_name, const JunitCounts& counts);

// The longest head of the suite: any counts a run can reach, and a time of
// up to 10^19 seconds.
std::size_t JunitHeadCapacity(std::string_view suite_name);

inline constexpr std::string_view kJunitTail = "  </testsuite>\n</testsuites>\n";

// `repeated`: the run has more than one iteration, so each case names its own.
std::string JunitTestcase(std::string_view suite_name, const CaseResult& result, bool repeated);

// A case an interrupt by `signal_name` caught running: it has no verdict,
// only an error.
std::string JunitInterruptedTestcase(std::string_view suite_name, const RunningCase& running,
                                     std::string_view signal_name, bool repeated);

}  // namespace harness
