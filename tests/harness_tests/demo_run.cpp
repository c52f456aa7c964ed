/*
 * Starts suites as child processes in a controlled environment and picks their reports apart for
 * the tests. RunDemo goes through RunSuite, which blanks the variables listed here before it
 * applies the caller's own. ResultLines and SummaryWithoutTime both split the report with Lines
 * and then select by prefix.
 */
#include "demo_run.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace harness_tests {
namespace {

// Generous: the demo suites end in milliseconds.
constexpr std::chrono::seconds kSuiteTimeout{60};

const char* const kRunnerVariables[] = {
    "TEST_TOTAL_SHARDS",
    "TEST_SHARD_INDEX",
    "GTEST_TOTAL_SHARDS",
    "GTEST_SHARD_INDEX",
    "TEST_SHARD_STATUS_FILE",
    "GTEST_SHARD_STATUS_FILE",
    "TESTBRIDGE_TEST_ONLY",
    "XML_OUTPUT_FILE",
    "TEST_PREMATURE_EXIT_FILE",
    // Not a runner's, but they change the report as much.
    "NO_COLOR",
    "CLICOLOR_FORCE",
    "GITHUB_ACTIONS",
};

}  // namespace

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // When the file could not be opened this inserts nothing, and the result stays empty.
  content << file.rdbuf();
  return content.str();
}

frame::RunResult RunSuite(const std::string& program, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env) {
  frame::Command command;
  command.program = program;
  command.args = std::move(args);
  for (const char* name : kRunnerVariables) command.env_overrides.emplace_back(name, "");
  // Later entries override earlier ones of the same name.
  for (auto& [name, value] : env) {
    // Drops the blank entry first, so that a name occurs once in the list; this has to happen
    // before the name is moved from on the next line.
    std::erase_if(command.env_overrides, [&](const auto& entry) { return entry.first == name; });
    command.env_overrides.emplace_back(std::move(name), std::move(value));
  }
  return frame::Run(command, kSuiteTimeout);
}

frame::RunResult RunDemo(std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env) {
  return RunSuite(HARNESS_DEMO_SUITE, std::move(args), std::move(env));
}

nlohmann::json ParsedJunitReport(const std::filesystem::path& path) {
  frame::Command command{"python3", {JUNIT_SUMMARY_SCRIPT, path.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(command, kSuiteTimeout);
  // Does not stop the helper: if the script printed no valid JSON, the parse below throws and
  // fails the test that way.
  EXPECT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  return nlohmann::json::parse(parsed.stdout_bytes);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream stream{std::string(text)};
  // A line feed at the end adds no empty last line, but empty lines in between are kept.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> ResultLines(std::string_view report) {
  std::map<std::string, std::string> results;
  for (const std::string& line : Lines(report)) {
    // The summary line starts with "test " too and has to be left out by its longer prefix.
    if (!line.starts_with("test ") || line.starts_with("test result:")) continue;
    const std::size_t dots = line.find(" ... ");
    if (dots == std::string::npos) continue;
    // For "test passes ... ok" the dots are found at 11, so the name is the 6 characters from 5
    // and the verdict starts at 16. Notes after the verdict stay in the value, and a repeated name
    // keeps its last line.
    results[line.substr(5, dots - 5)] = line.substr(dots + 5);
  }
  return results;
}

std::string SummaryWithoutTime(std::string_view report) {
  for (const std::string& line : Lines(report)) {
    if (!line.starts_with("test result:")) continue;
    // Without a duration find gives npos, and the whole line is returned.
    return line.substr(0, line.find("; finished in"));
  }
  return "(no summary line)";
}

}  // namespace harness_tests
