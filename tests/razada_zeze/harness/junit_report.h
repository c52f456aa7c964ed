// The JUnit XML report of a finished run, for CI systems:
//   <testsuites> with one <testsuite>, and a <testcase> for each selected
//   case; a failed case carries <failure> and its log in <system-out>, an
//   ignored one <skipped/>; a case whose child left processes behind the
//   property left_processes_behind, and one whose sandbox stayed a property
//   sandbox_left ("PATH (WHY)") for each. Cases left out by name or shard do
//   not appear. Of a repeated run, every run of a case is a <testcase> with
//   the property iteration.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/case_result.h"
#include "harness/reporter.h"

namespace harness {

// `results` in the order the testcase elements are to appear.
std::string JunitXml(std::string_view suite_name, std::span<const CaseResult> results,
                     const RunSummary& summary);

// Writes `xml` to `path`; throws std::runtime_error naming the path and the
// system's description of what went wrong.
void WriteJunitFile(const std::string& path, std::string_view xml);

}  // namespace harness
