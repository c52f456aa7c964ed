// The JUnit XML report of a finished run, for CI systems:
//   <testsuites> with one <testsuite>, and a <testcase> for each selected
//   case; a failed case carries <failure> and its log in <system-out>, an
//   ignored one <skipped/>; a case whose child left processes behind the
//   property left_processes_behind, and one whose sandbox stayed a property
//   sandbox_left ("PATH (WHY)") for each. Cases left out by name or shard do
//   not appear. Of a repeated run, every run of a case is a <testcase> with
//   the property iteration. After an interrupt, the cases that had ended are
//   there as usual and those still running carry <error>; cases not yet
//   started are left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_result.h"
#include "harness/reporter.h"

namespace harness {

// The cases an interrupt caught running, and the signal's name.
struct JunitInterruption {
  std::string_view signal_name;
  std::vector<RunningCase> running;
};

// The testcase elements appear in table order: the selection points into the
// case table, so pointer order is table order.
std::string JunitXml(std::string_view suite_name, std::span<const CaseResult> results,
                     const RunSummary& summary,
                     const std::optional<JunitInterruption>& interruption = std::nullopt);

}  // namespace harness
