// The CTest tests of the live cases: the script that ctest runs lists the
// suite and registers one test per case of its table, in its order, each
// labelled live and run against the tool it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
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
    properties.push_back(name + ": LABELS live ENVIRONMENT \"DEZE_BINARY=${LIVE_TESTED_TOOL}\"");
  }
  EXPECT_EQ(registered.names, names);
  EXPECT_EQ(registered.properties, properties);
}

// The tool each test runs, as ctest sees it when it includes the script and
// the list (`outer`: the DEZE_BINARY of ctest's environment, if any): the
// add_test and set_tests_properties that ctest would run print what they get.
std::string ToolsAsCtestSeesThem(const fs::path& cases_file, std::optional<std::string> outer) {
  const fs::path driver = cases_file.parent_path() / "driver.cmake";
  {
    std::ofstream file(driver);
    file << "function(add_test)\nendfunction()\n"
            "function(set_tests_properties)\n  message(\"${ARGV}\")\nendfunction()\n"
            "include([==[" LIVE_CASES_SCRIPT
            "]==])\n"
            "include([==["
         << cases_file.string() << "]==])\n";
  }
  frame::Command command;
  command.program = "/usr/bin/env";
  command.args = {"-u", "DEZE_BINARY"};
  if (outer) command.args.push_back("DEZE_BINARY=" + *outer);
  for (std::string arg :
       {std::string(CMAKE_PROGRAM), "-DLIVE_SUITE=" + SuiteUnderTest(),
        std::string("-DLIVE_EMULATOR="), std::string("-DLIVE_TOOL=/opt/deze"),
        "-DLIVE_CASES_FILE=" + cases_file.string(), std::string("-P"), driver.string()}) {
    command.args.push_back(arg);
  }
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
  return std::string(result.stderr_bytes);
}

// An outer DEZE_BINARY reaches the tests, also through a list made before
// it was set; without one they run the build's deze.
TEST(LiveCases, TheTestsRunAnOuterDezeBinaryElseTheBuiltOne) {
  const test_support::ScratchDirectory scratch("live_cases_test");
  const fs::path cases_file = scratch.path() / "live_cases.cmake";
  ASSERT_FALSE(RunScript(cases_file, "/opt/deze").names.empty());
  const auto count = [](const std::string& text, const std::string& word) {
    std::size_t found = 0;
    for (std::size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1)) ++found;
    return found;
  };
  const std::size_t cases = ListedNames().size();
  const std::string built = ToolsAsCtestSeesThem(cases_file, std::nullopt);
  EXPECT_EQ(count(built, "ENVIRONMENT;DEZE_BINARY=/opt/deze\n"), cases) << built;
  const std::string outer = ToolsAsCtestSeesThem(cases_file, "/nonexistent");
  EXPECT_EQ(count(outer, "ENVIRONMENT;DEZE_BINARY=/nonexistent\n"), cases) << outer;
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
