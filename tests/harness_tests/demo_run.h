// Running a demo suite as a child and reading its pretty report.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/process.h"
#include "scratch_directory.h"

namespace harness_tests {

using test_support::ScratchDirectory;

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Runs the suite at `program` with `args`. The sharding, filter and report
// variables of a surrounding test runner are blanked so that only `env`
// reaches the suite.
frame::RunResult RunSuite(const std::string& program, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {});

// Runs the demo suite with the six ways of ending a case.
frame::RunResult RunDemo(std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env = {});

// A JUnit report as junit_summary.py reads it with a strict XML parser; fails
// the test when the file does not parse.
nlohmann::json ParsedJunitReport(const std::filesystem::path& path);

// NAME -> verdict word, from the "test NAME ... VERDICT" lines.
std::map<std::string, std::string> ResultLines(std::string_view report);

// The summary line without its duration: "test result: ok. 1 passed; ...".
std::string SummaryWithoutTime(std::string_view report);

// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(std::string_view text);

}  // namespace harness_tests
