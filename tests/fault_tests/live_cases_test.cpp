// The CTest tests of the live cases: the script that ctest runs lists the
// suite and registers one test per case of its table, in its order, each
// labelled live and run against the tool it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "frame/process.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

struct Registered {
  std::vector<std::string> names;       // from add_test, in order
  std::vector<std::string> properties;  // from set_tests_properties, in order
};

// Runs the script as ctest does, with `tool` as the deze to test, and reads
// what it wrote.
Registered RunScript(const fs::path& cases_file, const std::string& tool) {
  frame::Command command;
  command.program = CMAKE_PROGRAM;
  command.args = {"-DLIVE_SUITE=" + SuiteUnderTest(),
                  "-DLIVE_EMULATOR=",
                  "-DLIVE_TOOL=" + tool,
                  "-DLIVE_CASES_FILE=" + cases_file.string(),
                  "-P",
                  LIVE_CASES_SCRIPT};
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;

  Registered registered;
  std::ifstream file(cases_file);
  const std::regex add_test(
      R"(^add_test\(\[==\[live\.([A-Za-z0-9_]+)\]==\] .* --exact ([A-Za-z0-9_]+)\)$)");
  const std::regex properties(
      R"(^set_tests_properties\(\[==\[live\.([A-Za-z0-9_]+)\]==\] PROPERTIES (.*)\)$)");
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_match(line, match, add_test)) {
      EXPECT_EQ(match[1], match[2]) << line;
      registered.names.push_back(match[1]);
    } else if (std::regex_match(line, match, properties)) {
      registered.properties.push_back(match[1].str() + ": " + match[2].str());
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return registered;
}

TEST(LiveCases, NamesAreThoseCtestRegistersInTheSameOrder) {
  const test_support::ScratchDirectory scratch("live_cases_test");
  const Registered registered = RunScript(scratch.path() / "live_cases.cmake", "/opt/deze");

  std::vector<std::string> names;
  std::vector<std::string> properties;
  for (const std::string& name : ListedNames()) {
    names.push_back(name);
    properties.push_back(name + ": LABELS live ENVIRONMENT [==[DEZE_BINARY=/opt/deze]==]");
  }
  EXPECT_EQ(registered.names, names);
  EXPECT_EQ(registered.properties, properties);
}

// The list is made again once the suite is newer than it, never from a stale
// file: a list left by an older suite is replaced.
TEST(LiveCases, AStaleListOfCtestIsMadeAgain) {
  const test_support::ScratchDirectory scratch("live_cases_test");
  const fs::path cases_file = scratch.path() / "live_cases.cmake";
  {
    std::ofstream stale(cases_file);
    stale << "add_test([==[live.gone]==] x --exact gone)\n";
  }
  fs::last_write_time(cases_file, fs::last_write_time(SuiteUnderTest()) - std::chrono::hours(1));
  EXPECT_EQ(RunScript(cases_file, "/opt/deze").names, ListedNames());
}

}  // namespace
}  // namespace fault_tests
