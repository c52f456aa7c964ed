// Running the built suite as a child and reading its text report.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/process.h"

namespace fault_tests {

// The build of the suite the tests run: RZ_SUITE_UNDER_TEST when set (the
// copy of the suite with one more case, for the tests that read its table),
// else the one built beside them.
std::string SuiteUnderTest();

// A case as the suite under test lists it (--list --format json).
struct ListedCase {
  std::string name;
  bool ignored = false;
  std::string file;  // relative to the project root
  int line = 0;
};

// Every case of the suite under test, in table order.
std::vector<ListedCase> ListedCases();

// The names of ListedCases().
std::vector<std::string> ListedNames();

// Runs razada_zeze with `args`, against the fake tool with `fault` switched
// on (empty: none) unless `tool_path` names another tool; `env` adds to or
// overrides the environment.
frame::RunResult RunSuite(std::vector<std::string> args, std::string_view fault,
                          std::string_view tool_path = FAKE_DEZE_PATH,
                          std::vector<std::pair<std::string, std::string>> env = {},
                          std::string_view suite_path = SuiteUnderTest());

// The names in `directory`, such as the sandboxes a run left in its TMPDIR.
std::vector<std::string> EntriesOf(const std::filesystem::path& directory);

// The failure block of `case_name` in a report: what follows its
// "---- NAME ----" line, up to the next block or the closing list.
std::string FailureBlock(std::string_view report, std::string_view case_name);

// A failure block split into the failure message and the case log.
struct FailureParts {
  std::string message;  // without its final line feed
  std::string log;
};
FailureParts SplitBlock(std::string_view block);

// The verdict word of every "test NAME ... VERDICT" line, by name.
std::map<std::string, std::string> Verdicts(std::string_view report);

// The last line of `text` that starts with `prefix`, without the prefix.
std::string LineAfter(std::string_view text, std::string_view prefix);

// Whether `text` is `pattern`, where each "{*}" in the pattern stands for any
// run of characters.
bool MatchesPattern(std::string_view text, std::string_view pattern);

}  // namespace fault_tests
