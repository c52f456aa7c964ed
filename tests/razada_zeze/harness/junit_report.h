// The pieces of the JUnit XML report, for CI systems:
//   <testsuites> with one <testsuite>, and a <testcase> for each selected
//   case; a failed case carries <failure> and its log in <system-out>, an
//   ignored one <skipped/>, a case run tried again its failed tries as
//   <flakyFailure> or <rerunFailure>; the facts a case noted (RunContext::Note) are
//   <property> elements. Cases left out by name or shard do not appear. Of a repeated run, every
//   run of a case is a <testcase> with the property iteration. After an interrupt (or a stop
//   once the report's reader had gone), the cases that had ended are there as usual and those
//   still running carry <error>; cases not yet started are left out.
// The head carries the counts, brought up to date as the run goes, in a
// fixed width; the testcase elements are made one at a time, as the cases
// end, so that a run need not keep them.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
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

// What the report says of the run as a whole, the same at every moment.
struct JunitSuite {
  // The <testsuite>'s name: the program, and its shard when the run is one
  // ("razada_zeze (shard 1/4)"), so that the shards' reports stay apart.
  std::string name = {};
  // A case's classname is "<program>.<stem of the file it is defined in>":
  // CI servers group the cases by it, the same in every shard.
  std::string program = {};
  std::string timestamp = {};  // when the run started, ISO 8601 in UTC
  std::string hostname = {};   // empty: not known, left out
};

// The XML declaration and the start tags of <testsuites> and <testsuite>.
std::string JunitHead(const JunitSuite& suite, const JunitCounts& counts);

// The longest head of the suite: any counts a run can reach, and a time of
// up to 10^19 seconds.
std::size_t JunitHeadCapacity(const JunitSuite& suite);

// The classname of `test_case`: "<program>.<file stem>", or the program alone
// for a case defined where no file says.
std::string JunitClassname(const JunitSuite& suite, const TestCase& test_case);

inline constexpr std::string_view kJunitTail = "  </testsuite>\n</testsuites>\n";

// `repeated`: the run has more than one iteration, so each case names its own.
// `failed_tries`: the tries of the run that failed before `result`
// (--retries), in order. A pass after them holds a <flakyFailure> for each; a
// run that failed every try has the first try's <failure> and a
// <rerunFailure> for each later one, `result` last.
std::string JunitTestcase(const JunitSuite& suite, const CaseResult& result, bool repeated,
                          std::span<const CaseResult> failed_tries = {});

// A case caught running when the run was cut short: it has no verdict, only
// an error of type `kind` whose message says `why`.
std::string JunitInterruptedTestcase(const JunitSuite& suite, const RunningCase& running,
                                     std::string_view why, std::string_view kind, bool repeated);

}  // namespace harness
